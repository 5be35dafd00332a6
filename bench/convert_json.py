"""json -> json through `convert`, against Python's own json.loads + json.dumps
of the same text, on one large generated document. Prints both times and
their ratio.

    PYTHONPATH=build/python .venv/bin/python bench/convert_json.py [--mb 20] [--runs 5]
"""
import argparse
import json
import random
import time

import _velorin


def words(rng, n):
    out = []
    for i in range(n):
        if i:
            out.append({"t": "Space"})
        w = rng.choice(["lorem", "ipsum", "dolor", "sit", "amet", "café", "naïve", "x\"y"])
        out.append({"t": "Str", "c": w})
    return out


def block(rng, i):
    kind = i % 6
    if kind == 0:
        return {"t": "Header", "c": [1 + i % 3, [f"h{i}", ["c"], [["k", "v"]]], words(rng, 4)]}
    if kind == 1:
        return {"t": "CodeBlock", "c": [["", ["python"], []], "def f(x):\n    return x\n"]}
    if kind == 2:
        return {"t": "BulletList", "c": [[{"t": "Plain", "c": words(rng, 5)}] for _ in range(3)]}
    if kind == 3:
        return {"t": "BlockQuote", "c": [{"t": "Para", "c": [
            {"t": "Emph", "c": words(rng, 3)},
            {"t": "Space"},
            {"t": "Link", "c": [["", [], []], words(rng, 2), ["https://example.org/x", ""]]},
        ]}]}
    return {"t": "Para", "c": words(rng, 40)}


def make_document(target_bytes):
    rng = random.Random(7)
    blocks = []
    size = 0
    i = 0
    while size < target_bytes:
        b = block(rng, i)
        blocks.append(b)
        size += len(json.dumps(b, separators=(",", ":"), ensure_ascii=False)) + 1
        i += 1
    doc = {"verodu-api-version": [1, 23, 1, 2],
           "meta": {"title": {"t": "MetaString", "c": "Benchmark"}}, "blocks": blocks}
    return json.dumps(doc, separators=(",", ":"), ensure_ascii=False)


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mb", type=float, default=20.0, help="document size in MB")
    ap.add_argument("--runs", type=int, default=5, help="runs; the best time counts")
    args = ap.parse_args()

    text = make_document(int(args.mb * 1_000_000))
    mb = len(text.encode()) / 1e6
    out = _velorin.convert("json", "json", text)
    assert out == text, "json -> json is not byte-identical"

    ours = best_of(args.runs, lambda: _velorin.convert("json", "json", text))
    python = best_of(args.runs, lambda: json.dumps(json.loads(text), separators=(",", ":"),
                                                   ensure_ascii=False))
    print(f"document: {mb:.1f} MB")
    print(f"convert json->json:        {ours * 1000:8.1f} ms  {mb / ours:7.1f} MB/s")
    print(f"json.loads + json.dumps:   {python * 1000:8.1f} ms  {mb / python:7.1f} MB/s")
    print(f"ratio (python / convert):  {python / ours:.2f}x")


if __name__ == "__main__":
    main()
