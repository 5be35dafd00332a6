#!/usr/bin/env python3
"""Doubling check of the DOCX writer on bookmarks after tables: prints n,
input bytes and the best of three conversion times for each shape.
  divs  one note of n bookmarked tables, each in a bookmarked Div and
        followed by a paragraph
  pairs one note of n pairs of bookmarked tables, the second in a bookmarked
        Div, then raw markup holding ">" in an attribute
  nest  a table, then n bookmarked Divs nested in each other around a
        paragraph, in the body and in a note
Usage: docx_note_marks_growth.py MODULE_DIR [SHAPE ...]"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _velorin
def T(cell, ident):
    return (f'Table ("{ident}",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault)] (TableHead ("",[],[]) []) '
            f'[TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [Cell ("",[],[]) AlignDefault (RowSpan 1) '
            f'(ColSpan 1) [Plain [Str "{cell}"]]]]] (TableFoot ("",[],[]) [])')
RAW = 'RawBlock (Format "openxml") "<w:p w:rsidR=\\"0>1\\"><w:r><w:t>r</w:t></w:r></w:p>"'
def note(blocks):
    return f'[Para [Str "p", Note [Para [Str "x"], {blocks}]]]'
def divs(n):
    return note(", ".join(f'Div ("d{i}",[],[]) [{T("a", f"t{i}")}], Para [Str "z{i}"]' for i in range(n)))
def pairs(n):
    return note(", ".join(f'{T("a", f"t{i}")}, Div ("e{i}",[],[]) [{T("b", f"u{i}")}], {RAW}' for i in range(n)))
def nest(n):
    inner = 'Para [Str "z"]'
    for i in range(n):
        inner = f'Div ("n{i}",[],[]) [{inner}]'
    blocks = f'{T("a", "t")}, {inner}'
    return f'[{blocks}, Para [Str "y", Note [{blocks}]]]'
SHAPES = {"divs": (divs, (2000, 4000, 8000, 16000)), "pairs": (pairs, (1000, 2000, 4000, 8000)),
          "nest": (nest, (1000, 2000, 4000, 8000))}
for shape in sys.argv[2:] or ["divs"]:
    make, sizes = SHAPES[shape]
    for n in sizes:
        d = make(n); best = 1e9
        for _ in range(3):
            t = time.perf_counter(); _velorin.convert("native", "docx", d); best = min(best, time.perf_counter() - t)
        print(shape, n, len(d), f"{best:.3f}s")
