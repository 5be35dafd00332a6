"""Grammar-aware hostile input for every text reader.

Random bytes rarely reach deep grammar, so each case here is built from the
reader's own constructs: nested (a construct holding another, many levels
deep), interleaved (constructs left open while others open and close), and
repeated (one small shape many times, the form that finds quadratic work).
Cases of 10-100 KB are converted to JSON in a child process (the harness of
fuzz.py); one slower than --slow seconds, over the memory bound, crashing or
raising a foreign exception is saved as a reproducer.

    python tests/fuzz/grammar.py --seconds 600 --seed 1960
    python tests/fuzz/grammar.py --cases 200 --readers mediawiki,jira
"""
import json
import pathlib
import random
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import fuzz  # noqa: E402


def pick(rng, *options):
    return rng.choice(options)


def word(rng):
    return pick(rng, "a", "word", "x1", "b c", "\u00e9t\u00e9", "\u4e2d", "1.", "--", "&amp;", "http://x.y/z")


# Each grammar gives the ways of making one fragment of its format; `x()`
# makes a fragment one level deeper (a word at the bottom).

def markdown(rng, x):
    return [
        lambda: "*" + x() + "*", lambda: "**" + x() + "**", lambda: "_" + x() + "_ ",
        lambda: "[" + x() + "](" + pick(rng, "u", "<u v>", "u \"t\"", "u (t") + ")",
        lambda: "[" + x() + "][" + pick(rng, "r", "", "R") + "]", lambda: "![" + x() + "](i.png)",
        lambda: "`" * rng.randint(1, 3) + x() + "`" * rng.randint(1, 3),
        lambda: "\n" + "> " * rng.randint(1, 3) + pick(rng, "- ", "1. ", "") + x() + "\n",
        lambda: "\n- " + x().replace("\n", "\n  ") + "\n",
        lambda: "\n| " + x().replace("\n", " ") + " | b |\n|---|:-:|\n| 1 | " + x().replace("\n", " ") + " |\n",
        lambda: "\n<div>\n" + x() + "\n</div>\n", lambda: "<span>" + x() + "</span>",
        lambda: "\n[" + pick(rng, "r", "R", "x") + "]: /u \"t\"\n",
        lambda: "[^" + pick(rng, "1", "n") + "]", lambda: "\n[^" + pick(rng, "1", "n") + "]: " + x() + "\n",
        lambda: "\n```\n" + x() + "\n```\n", lambda: "\n::: {.c}\n" + x() + "\n:::\n",
        lambda: "$" + x() + "$", lambda: "^[" + x() + "]", lambda: "[" + x() + "]{.c k=\"v\"}",
        lambda: pick(rng, "[", "]", "*", "_", "`", "<", "![", "](", "\\", "~~", "[@k", "{"),
        lambda: "\n" + pick(rng, "# ", "## ", "term\n:   ", "    ", "1) ", "* * *\n") + x() + "\n",
    ]


def mediawiki(rng, x):
    return [
        lambda: "{{" + x() + "|" + x() + "|k=" + x() + "}}", lambda: "{{{" + x() + "}}}",
        lambda: "\n{|\n|-\n| " + x() + " || " + x() + "\n|}\n",
        lambda: "\n{| class=\"w\"\n! h\n|-\n|\n" + x() + "\n|}\n",
        lambda: "'" * rng.randint(2, 5) + x() + "'" * rng.randint(2, 5),
        lambda: "[[" + x() + "|" + x() + "]]", lambda: "[http://x.y " + x() + "]",
        lambda: "<ref>" + x() + "</ref>", lambda: "<ref name=\"a\" />",
        lambda: "<" + pick(rng, "sup", "span", "div", "small", "u", "s") + ">" + x() + "</" + pick(rng, "sup", "span", "div") + ">",
        lambda: "<nowiki>" + x() + "</nowiki>", lambda: "<math>" + x() + "</math>",
        lambda: "\n" + pick(rng, "*", "#", ":", ";", "**", "#*", ";:") + " " + x() + "\n",
        lambda: "\n" + "=" * rng.randint(1, 6) + x() + "=" * rng.randint(1, 6) + "\n",
        lambda: "\n<pre>" + x() + "</pre>\n", lambda: "\n " + x() + "\n",
        lambda: "<!--" + x() + "-->", lambda: "\n----\n",
        lambda: pick(rng, "{{", "}}", "[[", "]]", "{|", "|}", "''", "<ref>", "<", "[", "|", "!!"),
        lambda: "<gallery>\n" + x() + "\n</gallery>",
    ]


def jira(rng, x):
    return [
        lambda: "*" + x() + "*", lambda: "_" + x() + "_", lambda: "+" + x() + "+", lambda: "-" + x() + "-",
        lambda: "^" + x() + "^", lambda: "~" + x() + "~", lambda: "??" + x() + "??", lambda: "{{" + x() + "}}",
        lambda: "[" + x() + "|http://x.y]", lambda: "{color:red}" + x() + "{color}",
        lambda: "{quote}" + x() + "{quote}", lambda: "\n{panel:title=t}\n" + x() + "\n{panel}\n",
        lambda: "\n{code:java}\n" + x() + "\n{code}\n", lambda: "{noformat}" + x() + "{noformat}",
        lambda: "\n" + pick(rng, "*", "#", "**", "#*", "h2.", "bq.") + " " + x() + "\n",
        lambda: "\n||" + x().replace("\n", " ") + "||h||\n|" + x().replace("\n", " ") + "|c|\n",
        lambda: "!" + pick(rng, "i.png", "i.png|thumbnail") + "!",
        lambda: pick(rng, "*", "_", "{", "}", "[", "]", "|", "{quote}", "{panel}", "{color:red}", "\\\\", "\n "),
    ]


def dokuwiki(rng, x):
    return [
        lambda: "**" + x() + "**", lambda: "//" + x() + "//", lambda: "__" + x() + "__", lambda: "''" + x() + "''",
        lambda: "<sub>" + x() + "</sub>", lambda: "<del>" + x() + "</del>",
        lambda: "[[" + pick(rng, "ns:p", "http://x.y", "p#s") + "|" + x() + "]]", lambda: "{{i.png|" + x() + "}}",
        lambda: "((" + x() + "))", lambda: "%%" + x() + "%%", lambda: "<nowiki>" + x() + "</nowiki>",
        lambda: "\n" + "  " * rng.randint(1, 4) + pick(rng, "* ", "- ") + x().replace("\n", " ") + "\n",
        lambda: "\n^ " + x().replace("\n", " ") + " ^ h ^\n| " + x().replace("\n", " ") + " | c |\n",
        lambda: "\n" + "=" * rng.randint(2, 6) + " " + x().replace("\n", " ") + " " + "=" * rng.randint(2, 6) + "\n",
        lambda: "\n<code>\n" + x() + "\n</code>\n", lambda: "\n" + ">" * rng.randint(1, 4) + " " + x() + "\n",
        lambda: x() + "\\\\ " + x(),
        lambda: pick(rng, "**", "//", "__", "[[", "]]", "{{", "((", "))", "|", "^", "<code>", "%%", "''"),
    ]


def rst(rng, x):
    ind = lambda s, n=3: s.replace("\n", "\n" + " " * n)  # noqa: E731
    return [
        lambda: "*" + x() + "*", lambda: "**" + x() + "**", lambda: "``" + x() + "``", lambda: "`" + x() + "`_",
        lambda: "\n\n.. note::\n\n   " + ind(x()) + "\n\n", lambda: "\n\n* " + ind(x(), 2) + "\n\n",
        lambda: "\n\n" + x().replace("\n", " ") + "\n   " + ind(x()) + "\n\n", lambda: "[1]_ ",
        lambda: "\n\n.. [1] " + ind(x()) + "\n\n", lambda: "|s| ", lambda: "\n\n.. |s| replace:: " + x().replace("\n", " ") + "\n\n",
        lambda: "\n\n+---+---+\n| a | b |\n+===+===+\n| c | d |\n+---+---+\n\n", lambda: ":ref:`" + x() + "`",
        lambda: pick(rng, "`", "*", "|", "_", "[", "::", ".. ", "\n\n===\n", "\n\n   "),
    ]


def org(rng, x):
    return [
        lambda: "*" + x() + "* ", lambda: "/" + x() + "/ ", lambda: "=" + x() + "= ", lambda: "+" + x() + "+ ",
        lambda: "[[" + pick(rng, "http://x", "file:a.org", "#c") + "][" + x() + "]]", lambda: "[fn:" + pick(rng, "1", "a") + "] ",
        lambda: "\n[fn:1] " + x() + "\n", lambda: "\n" + "*" * rng.randint(1, 4) + " " + x().replace("\n", " ") + "\n",
        lambda: "\n" + " " * rng.randint(0, 6) + "- " + x() + "\n", lambda: "\n| " + x().replace("\n", " ") + " | b |\n|---+---|\n",
        lambda: "\n#+begin_quote\n" + x() + "\n#+end_quote\n", lambda: "\n#+BEGIN_SRC c\n" + x() + "\n#+END_SRC\n",
        lambda: "[cite:@k " + x() + "]", lambda: pick(rng, "*", "/", "[[", "]]", "[fn:", "#+", ":PROPERTIES:\n", "\\\\"),
    ]


def man(rng, x):
    return [
        lambda: "\\fB" + x() + "\\fR", lambda: "\\fI" + x() + "\\fP", lambda: "\n.SH " + x().replace("\n", " ") + "\n",
        lambda: "\n.TP\n" + x() + "\n", lambda: "\n.IP \\(bu\n" + x() + "\n", lambda: "\n.RS\n" + x() + "\n.RE\n",
        lambda: "\n.nf\n" + x() + "\n.fi\n", lambda: "\n.if n \\{\\\n" + x() + "\n.\\}\n",
        lambda: "\n.ds s " + x().replace("\n", " ") + "\n\\*s ", lambda: "\n.de M\n" + x() + "\n..\n.M\n",
        lambda: "\n.TS\nl l.\n" + x().replace("\n", " ") + "\tb\n.TE\n", lambda: "\\(em\\-" + x(),
        lambda: "\n.B " + x().replace("\n", " ") + "\n", lambda: pick(rng, "\\", "\\f", ".RS\n", ".RE\n", "\\{", "\\}", "\\*"),
    ]


def latex(rng, x):
    return [
        lambda: "{" + x() + "}", lambda: "\\emph{" + x() + "}", lambda: "\\textbf{" + x() + "}",
        lambda: "\\begin{itemize}\\item " + x() + "\\end{itemize}", lambda: "$" + x() + "^{" + x() + "}$",
        lambda: "\\footnote{" + x() + "}", lambda: "\\section{" + x() + "}\n",
        lambda: "\\begin{tabular}{lc}" + x() + " & " + x() + "\\\\\\end{tabular}",
        lambda: "\\newcommand{\\m}[1]{#1" + x() + "}\\m{" + x() + "}", lambda: "\\href{http://x}{" + x() + "}",
        lambda: "\\begin{quote}" + x() + "\\end{quote}", lambda: "\\verb|" + x().replace("|", "") + "|",
        lambda: "\n\n" + x() + "\n\n", lambda: pick(rng, "{", "}", "\\", "$", "&", "%", "\\begin{x}", "\\end{x}", "#1"),
    ]


def html(rng, x):
    tag = lambda t, s: "<" + t + ">" + s + "</" + t + ">"  # noqa: E731
    return [
        lambda: tag("em", x()), lambda: tag("p", x()), lambda: tag("div", x()), lambda: tag("span", x()),
        lambda: "<table><tr><td>" + x() + "</td><td>" + x() + "</td></tr></table>",
        lambda: "<ul><li>" + x() + "<li>" + x() + "</ul>", lambda: "<a href=\"u\">" + x() + "</a>",
        lambda: tag("blockquote", x()), lambda: tag("pre", x()), lambda: "<dl><dt>" + x() + "<dd>" + x() + "</dl>",
        lambda: "<h2>" + x() + "</h2>", lambda: "<!--" + x() + "-->", lambda: "<math><mi>" + x() + "</mi></math>",
        lambda: pick(rng, "<p>", "</p>", "<td>", "<table>", "<li>", "</div>", "<b>", "</i>", "&", "<", "<br>"),
    ]


GRAMMARS = {
    "markdown": markdown, "mediawiki": mediawiki, "jira": jira, "dokuwiki": dokuwiki, "rst": rst,
    "org": org, "man": man, "latex": latex, "html": html,
}
READERS = {
    "markdown": "markdown", "commonmark": "markdown", "commonmark_x": "markdown", "gfm": "markdown",
    "markdown_strict": "markdown", "markdown_mmd": "markdown", "markdown_phpextra": "markdown",
    "mediawiki": "mediawiki", "jira": "jira", "dokuwiki": "dokuwiki", "rst": "rst", "org": "org",
    "man": "man", "latex": "latex", "html": "html",
}


def fragment(grammar, rng, depth):
    if depth <= 0:
        return word(rng)
    return rng.choice(grammar(rng, lambda: fragment(grammar, rng, depth - 1)))()


def build(rng, grammar, size):
    """A document of about `size` characters in one of three shapes."""
    g = lambda r, depth: fragment(GRAMMARS[grammar], r, depth)  # noqa: E731
    shape = rng.random()
    if shape < 0.35:  # many fragments, each a small tree
        parts, n = [], 0
        while n < size:
            part = g(rng, rng.randint(1, 6))
            parts.append(part)
            n += len(part) + 1
        return pick(rng, " ", "\n", "", "\n\n").join(parts)
    if shape < 0.7:  # one small shape repeated
        unit = g(rng, rng.randint(1, 4)) + pick(rng, "", " ", "\n", "\n\n")
        if not unit.strip():
            unit = word(rng) + unit
        return unit * max(1, size // len(unit))
    # one shape nested into itself: open halves, a core, closing halves
    probe = "\x00"
    wrapper = ""
    for _ in range(20):
        w = g(rng, rng.randint(1, 3))
        core = g(rng, 0)
        if core in w:
            wrapper = w.replace(core, probe, 1)
            break
    if not wrapper:
        return g(rng, 0) * (size // 4)
    opening, closing = wrapper.split(probe, 1)
    times = max(1, size // max(1, len(opening) + len(closing)))
    if rng.random() < 0.5:
        closing = ""  # left open
    return opening * times + word(rng) + closing * times


def main(argv=None):
    ap = fuzz.run_arguments()
    ap.add_argument("--min-kb", type=int, default=10)
    ap.add_argument("--max-kb", type=int, default=100)
    ap.add_argument("--slow", type=float, default=1.0, help="a case slower than this is saved")
    args = ap.parse_args(argv)
    if not args.cases and not args.seconds:
        args.cases = 200
    readers = args.readers.split(",") if args.readers else list(READERS)
    rng = random.Random(args.seed)
    runner = fuzz.Runner(4 << 30)
    out_dir = pathlib.Path(args.out)
    counts, faults, started, i = {}, [], time.time(), 0
    while not (args.cases and i >= args.cases) and not (args.seconds and time.time() - started > args.seconds):
        i += 1
        reader = readers[i % len(readers)]
        data = build(rng, READERS[reader], rng.randint(args.min_kb, args.max_kb) * 1024)
        if runner.proc is None or not runner.proc.is_alive():
            runner.run(("markdown", "json", "", {}), 60)  # the child's start is not the case's time
        t = time.perf_counter()
        (status, detail), before, after = runner.run((reader, "json", data, {}), args.timeout)
        took = time.perf_counter() - t
        size = len(data.encode("utf-8"))
        if status in ("ok", "error") and (after - before) * 1024 > 64 * size + (64 << 20):
            status, detail = "blowup", f"peak grew {after - before} KiB for {size} bytes"
        elif status in ("ok", "error") and took > args.slow:
            status, detail = "slow", f"{took:.2f} s for {size} bytes"
        counts[status] = counts.get(status, 0) + 1
        if status in ("ok", "error"):
            continue
        out_dir.mkdir(parents=True, exist_ok=True)
        name = f"grammar-{reader}-{args.seed}-{i}"
        (out_dir / (name + ".input")).write_text(data, encoding="utf-8")
        (out_dir / (name + ".json")).write_text(json.dumps({"reader": reader, "status": status, "detail": detail}))
        faults.append(f"{status}: {reader} ({detail}) saved as {out_dir / name}")
        print(faults[-1], flush=True)
    print(f"grammar: {i} cases in {time.time() - started:.0f} s, seed {args.seed}: "
          + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
