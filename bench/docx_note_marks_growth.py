#!/usr/bin/env python3
"""Doubling check of the DOCX writer on one note of n bookmarked tables, each
in a bookmarked Div and followed by a paragraph: prints n, input bytes and
the best of three conversion times. Usage: docx_note_marks_growth.py MODULE_DIR"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _velorin
def T(cell, ident):
    return (f'Table ("{ident}",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault)] (TableHead ("",[],[]) []) '
            f'[TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [Cell ("",[],[]) AlignDefault (RowSpan 1) '
            f'(ColSpan 1) [Plain [Str "{cell}"]]]]] (TableFoot ("",[],[]) [])')
def doc(n):
    # One note of n bookmarked tables, each in a Div, each followed by a paragraph.
    blocks = ", ".join(f'Div ("d{i}",[],[]) [{T("a", f"t{i}")}], Para [Str "z{i}"]' for i in range(n))
    return f'[Para [Str "p", Note [Para [Str "x"], {blocks}]]]'
for n in (2000, 4000, 8000, 16000):
    d = doc(n); best = 1e9
    for _ in range(3):
        t = time.perf_counter(); _velorin.convert("native", "docx", d); best = min(best, time.perf_counter() - t)
    print(n, len(d), f"{best:.3f}s")
