"""Markdown to HTML throughput: velorin against cmark-gfm and three Python
markdown libraries, on a generated corpus of realistic documents.

Usage: PYTHONPATH=build/python python bench/markdown_to_html.py [--mb N] [--runs R]

Each converter runs in a child process of its own, so that the peak memory
figure (the child's peak resident set minus its resident set just before
the first conversion) belongs to that converter alone. A converter that is
not installed is skipped with a note.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

WORDS = (
    "the of and to in is that for it as with was on be by this are or from at which an have not "
    "data system value function result process table model user file code output input format "
    "document section parser writer reader tree node block inline list item header link image "
    "performance memory buffer stream option template render convert width column style theme "
    "example simple complex quickly carefully measure compare report record change update build"
).split()

LANGS = ("python", "rust", "c", "javascript", "bash")
CODE = {
    "python": "def {w}(x):\n    if x > 1:\n        return {w}(x - 1) * x\n    return 1\n",
    "rust": "fn {w}(v: &[u32]) -> u32 {{\n    v.iter().map(|x| x * 2).sum()\n}}\n",
    "c": "static int {w}(const char *s) {{\n    int n = 0;\n    while (*s++) n++;\n    return n;\n}}\n",
    "javascript": "function {w}(items) {{\n  return items.filter((x) => x.ok).length;\n}}\n",
    "bash": "for f in *.md; do\n  echo \"$f\" | wc -c\ndone\n",
}


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.notes = 0

    def word(self):
        return self.r.choice(WORDS)

    def phrase(self, lo=2, hi=6):
        return " ".join(self.word() for _ in range(self.r.randint(lo, hi)))

    def inline_piece(self):
        k = self.r.random()
        if k < 0.55:
            return self.phrase(3, 9)
        if k < 0.65:
            return f"*{self.phrase(1, 3)}*"
        if k < 0.73:
            return f"**{self.phrase(1, 3)}**"
        if k < 0.81:
            return f"`{self.word()}_{self.word()}()`"
        if k < 0.89:
            return f"[{self.phrase(1, 3)}](https://example.org/{self.word()}/{self.word()}.html)"
        if k < 0.93:
            return f"~~{self.phrase(1, 2)}~~"
        if k < 0.96:
            self.notes += 1
            return f"{self.word()}[^n{self.notes}]"
        return f"<https://example.com/{self.word()}>"

    def paragraph(self):
        parts = [self.inline_piece() for _ in range(self.r.randint(4, 10))]
        text = " ".join(parts) + "."
        # Hard-wrap like hand-written sources.
        out, line = [], ""
        for w in text.split(" "):
            if len(line) + len(w) > 70:
                out.append(line)
                line = w
            else:
                line = f"{line} {w}" if line else w
        out.append(line)
        return "\n".join(out)

    def bullet_list(self, depth=0):
        items = []
        for _ in range(self.r.randint(2, 5)):
            items.append("  " * depth + "- " + self.phrase(3, 10))
            if depth < 2 and self.r.random() < 0.2:
                items.append(self.bullet_list(depth + 1))
        return "\n".join(items)

    def ordered_list(self):
        return "\n".join(f"{i}. {self.phrase(3, 9)}" for i in range(1, self.r.randint(3, 6)))

    def table(self):
        cols = self.r.randint(2, 5)
        head = "| " + " | ".join(self.word().title() for _ in range(cols)) + " |"
        sep = "|" + "|".join(self.r.choice(["---", ":---", ":---:", "---:"]) for _ in range(cols)) + "|"
        rows = [
            "| " + " | ".join(self.r.choice([self.phrase(1, 3), str(self.r.randint(0, 9999)), f"`{self.word()}`"])
                              for _ in range(cols)) + " |"
            for _ in range(self.r.randint(3, 8))
        ]
        return "\n".join([head, sep] + rows)

    def code(self):
        lang = self.r.choice(LANGS)
        return f"```{lang}\n" + CODE[lang].format(w=self.word()) + "```"

    def quote(self):
        return "> " + self.paragraph().replace("\n", "\n> ")

    def document(self, target):
        out = [f"# {self.phrase(2, 5).title()}", ""]
        size = 0
        while size < target:
            level = self.r.choice([2, 2, 3, 3, 4])
            block = [f"{'#' * level} {self.phrase(2, 6).title()}"]
            for _ in range(self.r.randint(2, 6)):
                k = self.r.random()
                if k < 0.5:
                    block.append(self.paragraph())
                elif k < 0.62:
                    block.append(self.bullet_list())
                elif k < 0.7:
                    block.append(self.ordered_list())
                elif k < 0.8:
                    block.append(self.table())
                elif k < 0.92:
                    block.append(self.code())
                else:
                    block.append(self.quote())
            text = "\n\n".join(block) + "\n\n"
            out.append(text)
            size += len(text)
        notes = "".join(f"[^n{i}]: {self.phrase(4, 12)}\n\n" for i in range(1, self.notes + 1))
        self.notes = 0
        return "\n".join(out) + notes


def corpus(megabytes, seed=7):
    g = Gen(seed)
    docs, total = [], 0
    while total < megabytes * 1_000_000:
        d = g.document(g.r.randint(20_000, 120_000))
        docs.append(d)
        total += len(d.encode())
    return docs


# Code run in the child process for an in-process converter. It prints one
# JSON line: seconds of the best run, peak RSS delta in bytes, output bytes.
CHILD = r"""
import json, sys, time
def rss(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1]) * 1024
    return 0
docs = json.load(open(sys.argv[1]))
runs = int(sys.argv[2])
name = sys.argv[3]
if name == "velorin":
    import _velorin
    conv = lambda t: _velorin.convert("markdown", "html", t)
elif name == "markdown-it-py":
    from markdown_it import MarkdownIt
    md = MarkdownIt("commonmark").enable("table").enable("strikethrough")
    conv = md.render
elif name == "mistune":
    import mistune
    md = mistune.create_markdown(plugins=["table", "footnotes", "strikethrough", "url"])
    conv = md
elif name == "Python-Markdown":
    import markdown
    md = markdown.Markdown(extensions=["tables", "fenced_code", "footnotes"])
    def conv(t):
        md.reset()
        return md.convert(t)
base = rss("VmRSS:")
best = None
out = 0
for _ in range(runs):
    t0 = time.perf_counter()
    out = sum(len(conv(d)) for d in docs)
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
print(json.dumps({"seconds": best, "peak": rss("VmHWM:") - base, "out": out}))
"""

MODULES = {"velorin": "_velorin", "markdown-it-py": "markdown_it", "mistune": "mistune", "Python-Markdown": "markdown"}


def run_python(name, docs_path, runs):
    probe = subprocess.run([sys.executable, "-c", f"import {MODULES[name]}"], capture_output=True)
    if probe.returncode != 0:
        return None, f"{name}: not installed, skipped"
    r = subprocess.run([sys.executable, "-c", CHILD, docs_path, str(runs), name], capture_output=True, text=True)
    if r.returncode != 0:
        return None, f"{name}: failed: {r.stderr.strip().splitlines()[-1] if r.stderr.strip() else r.returncode}"
    return json.loads(r.stdout), None


def run_cmark(path, runs):
    exe = shutil.which("cmark-gfm")
    if not exe:
        return None, "cmark-gfm: not installed, skipped"
    args = [exe, "-e", "table", "-e", "strikethrough", "-e", "autolink"]
    best, peak, out = None, 0, 0
    for _ in range(runs):
        with open(path, "rb") as f:
            t0 = time.perf_counter()
            p = subprocess.Popen(args, stdin=f, stdout=subprocess.PIPE)
            data = p.stdout.read()
            _, status, usage = os.wait4(p.pid, 0)
            dt = time.perf_counter() - t0
        if os.waitstatus_to_exitcode(status) != 0:
            return None, "cmark-gfm: failed"
        out = len(data)
        peak = max(peak, usage.ru_maxrss * 1024)
        best = dt if best is None else min(best, dt)
    return {"seconds": best, "peak": peak, "out": out}, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=8.0, help="corpus size in MB")
    ap.add_argument("--runs", type=int, default=3, help="runs per converter (best is kept)")
    ap.add_argument("--only", nargs="*", help="converters to run")
    a = ap.parse_args()

    docs = corpus(a.mb)
    size = sum(len(d.encode()) for d in docs)
    mb = size / 1e6
    print(f"corpus: {len(docs)} documents, {mb:.2f} MB; best of {a.runs} runs")
    results = {}
    notes = []
    with tempfile.TemporaryDirectory() as tmp:
        docs_path = os.path.join(tmp, "docs.json")
        with open(docs_path, "w") as f:
            json.dump(docs, f)
        # cmark-gfm reads the whole corpus as one input: one process start.
        all_path = os.path.join(tmp, "corpus.md")
        with open(all_path, "w") as f:
            f.write("\n\n".join(docs))
        for name in ["velorin", "cmark-gfm", "markdown-it-py", "mistune", "Python-Markdown"]:
            if a.only and name not in a.only:
                continue
            if name == "cmark-gfm":
                res, note = run_cmark(all_path, a.runs)
            else:
                res, note = run_python(name, docs_path, a.runs)
            if note:
                notes.append(note)
            if res:
                results[name] = res

    print(f"{'converter':<16}{'seconds':>9}{'MB/s':>9}{'peak MB':>10}{'vs velorin':>12}")
    base = results.get("velorin")
    for name, r in results.items():
        speed = mb / r["seconds"]
        ratio = f"{r['seconds'] / base['seconds']:.1f}x" if base else "-"
        print(f"{name:<16}{r['seconds']:>9.3f}{speed:>9.1f}{r['peak'] / 1e6:>10.1f}{ratio:>12}")
    for n in notes:
        print(n)
    print("(vs velorin: the converter's time divided by velorin's; cmark-gfm converts the corpus in one"
          " process, its time includes the process start and its peak is the whole process)")


if __name__ == "__main__":
    main()
