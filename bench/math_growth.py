"""Time and peak memory per doubling for formulas and code lines built to be
costly: script chains and sized delimiter pairs in Office Math, bar pairs in
Typst, multiplying macros, and a highlighted line of a token that makes
patterns read far ahead. Each size runs in a fresh interpreter, so the peak
resident size is that of the one conversion.

    PYTHONPATH=build/python python bench/math_growth.py [top] [case words]

`top` (default 32000) is the largest size; the sizes are top/4, top/2, top.
"""
import json
import subprocess
import sys

CASES = {
    "scripts  docx": ("markdown", "docx", "'$x' + '_a^b' * n + '$'", {}),
    "bigl     docx": ("markdown", "docx", "'$' + '\\\\bigl( ' * n + 'x' + ' \\\\bigr)' * n + '$'", {}),
    # Sized pairs nested deeper as the row grows (n/128 levels, at most 250),
    # and n sized bars inside 200 pairs: each level walks only its own atoms.
    "bigldepth odt": ("markdown", "odt", "'$' + '\\\\bigl( ' * min(n // 128, 250) + 'a+' * n + 'b'"
                      " + ' \\\\bigr)' * min(n // 128, 250) + '$'", {}),
    "bigbars  odt": ("markdown", "odt", "'$' + '\\\\bigl( ' * 200 + '\\\\big| a ' * n + ' \\\\bigr)' * 200 + '$'", {}),
    "bigldepth docx": ("markdown", "docx", "'$' + '\\\\bigl( ' * min(n // 128, 250) + 'a+' * n + 'b'"
                       " + ' \\\\bigr)' * min(n // 128, 250) + '$'", {}),
    "bigbars  docx": ("markdown", "docx", "'$' + '\\\\bigl( ' * 200 + '\\\\big| a ' * n + ' \\\\bigr)' * 200 + '$'", {}),
    # Side-less bars of two sizes left open, then bars that close them.
    "sidebars docx": ("markdown", "docx", "'$' + '\\\\big| a \\\\Big| ' * n + '\\\\bigr| b ' * n + 'c$'", {}),
    "sidebars odt": ("markdown", "odt", "'$' + '\\\\big| a \\\\Big| ' * n + '\\\\bigr| b ' * n + 'c$'", {}),
    "bigl     typst": ("markdown", "typst", "'$' + '\\\\bigl( ' * n + 'x' + ' \\\\bigr)' * n + '$'", {}),
    "lVert    typst": ("markdown", "typst", "'$' + '\\\\lVert ' * n + 'x' + ' \\\\rVert' * n + '$'", {}),
    "lVert    docx": ("markdown", "docx", "'$' + '\\\\lVert ' * n + 'x' + ' \\\\rVert' * n + '$'", {}),
    "slashes  typst": ("markdown", "typst", "'$' + '\\\\left/ x \\\\middle\\\\uparrow y \\\\right\\\\backslash ' * n + '$'", {}),
    "slashes  docx": ("markdown", "docx", "'$' + '\\\\left/ x \\\\middle\\\\uparrow y \\\\right\\\\backslash ' * n + '$'", {}),
    "fonts    odt": ("markdown", "odt", "'$' + '\\\\emph{a } \\\\textsl{ b}' * n + '$'", {}),
    "bars     odt": ("markdown", "odt", "'$' + '|a| + \\\\lvert b | ' * n + '\\\\left( x \\\\middle| y \\\\right)$'", {}),
    "lone bar odt": ("markdown", "odt", "'$' + '\\\\lvert a | b + | x \\\\lvert ' * n + '\\\\rvert | ' * n + 'y$'", {}),
    "bars     docx": ("markdown", "docx", "'$' + '\\\\left/ x \\\\middle\\\\uparrow ' * n + 'y \\\\right/ A \\\\setminus \\\\text{ if }$'", {}),
    "signs    docx": ("markdown", "docx", "'$' + '( [ | a / \\\\lvert b ) x^{(} <= y^+ + ' * n + '\\\\left/ a \\\\middle| b \\\\right/$'", {}),
    "signs    odt": ("markdown", "odt", "'$' + '( [ | a / \\\\lvert b ) x^{(} <= y^+ + ' * n + '/ y$'", {}),
    # Middle brackets, each a fence of a pair of its own beside its part.
    "middles  docx": ("markdown", "docx", "'$\\\\left( ' + 'a \\\\middle\\\\{ b \\\\middle) c \\\\middle| ' * n + 'd \\\\right)$'", {}),
    "middles  odt": ("markdown", "odt", "'$\\\\left( ' + 'a \\\\middle\\\\{ b \\\\middle) c \\\\middle| ' * n + 'd \\\\right)$'", {}),
    # A long first row over many short ones: short rows are padded only
    # while that at most doubles the grid.
    "ragged   docx": ("markdown", "docx", "'$\\\\begin{matrix} ' + 'a & ' * n + 'a' + ' \\\\\\\\ b' * n + ' \\\\end{matrix}$'", {}),
    "ragged   odt": ("markdown", "odt", "'$\\\\begin{matrix} ' + 'a & ' * n + 'a' + ' \\\\\\\\ b' * n + ' \\\\end{matrix}$'", {}),
    "fonts    typst": ("markdown", "typst", "'$' + '\\\\emph{a } \\\\textsl{ b}' * n + '$'", {}),
    "macros   plain": ("markdown", "plain",
                       "('$\\\\newcommand{\\\\a}[1]{' + '#1' * 16 + '}\\\\newcommand{\\\\r}{x\\\\r}\\\\r"
                       "\\\\a{\\\\a{\\\\a{xxxxxxxxxxxxxx}}}$\\n\\n') * (n // 1000)", {}),
    "over     odt": ("markdown", "odt", "'$' + '{a \\\\over b} + ' * n + 'c$'", {}),
    "overfence odt": ("markdown", "odt", "'$\\\\left( ' + 'a \\\\over ' * min(n, 20) + 'b + ' * n + 'c \\\\right)$'", {}),
    "overcell docx": ("markdown", "docx", "'$\\\\begin{matrix}' + 'a \\\\over b & ' * n + 'c\\\\end{matrix}$'", {}),
    "bigfence html": ("html", "json", "'<p><math>' + '<mo stretchy=\"true\" minsize=\"120%\" maxsize=\"120%\" form=\"prefix\">(</mo><mi>x</mi>' * n"
                      " + '</math></p>'", {}),
    "fences   html": ("html", "json", "'<p><math>' + '<mrow><mo stretchy=\"true\" form=\"prefix\">(</mo><mi>x</mi>' * n"
                      " + '<mo stretchy=\"true\" form=\"postfix\">)</mo></mrow>' * n + '</math></p>'", {}),
    "row      html": ("html", "json", "'<p><math><mrow><mo stretchy=\"true\" form=\"prefix\">(</mo>' + '<mi>x</mi>' * n"
                      " + '<mo stretchy=\"true\" form=\"postfix\">)</mo></mrow></math></p>'", {}),
    "sqrtidx  typst": ("markdown", "typst", "'$' + '\\\\sqrt[a \\\\over b]{x} + ' * n + 'c$'", {}),
    "longidx  odt": ("markdown", "odt", "'$\\\\sqrt[' + '{a}' * n + ']{x}$'", {}),
    "fracnest typst": ("markdown", "typst", "'$' + '\\\\frac{a}{\\\\frac{b}{c}} + ' * n + 'd$'", {}),
    "matrix   typst": ("markdown", "typst", "'$\\\\begin{matrix}' + 'a & ' * n + 'b\\\\end{matrix}$'", {}),
    "binom    html": ("html", "json", "'<p><math>' + '<mrow><mo stretchy=\"true\" form=\"prefix\">(</mo><mfrac linethickness=\"0\">"
                     "<mi>a</mi><mi>b</mi></mfrac><mo stretchy=\"true\" form=\"postfix\">)</mo></mrow>' * n + '</math></p>'", {}),
    "switches odt": ("markdown", "odt", "'$' + '\\\\displaystyle a \\\\textstyle b ' * n + 'c$'", {}),
    "switches typst": ("markdown", "typst", "'$' + '\\\\displaystyle \\\\sum_i a \\\\scriptstyle b ' * n + 'c$'", {}),
    "switchcell typst": ("markdown", "typst", "'$\\\\begin{matrix}' + '\\\\scriptstyle a & ' * n + 'b\\\\end{matrix}$'", {}),
    # The ODT file is made before the clock starts: only its reading is timed.
    "mstyle   odt": ("odt", "json", "__import__('_velorin').convert('markdown', 'odt',"
                     " '$' + '\\\\displaystyle a \\\\textstyle b ' * n + 'c$')", {}),
    "lrcases  typst": ("markdown", "typst", "'$\\\\left. \\\\begin{cases}' + 'a \\\\\\\\ ' * n + 'c\\\\end{cases}\\\\right|$'", {}),
    "lrarray  typst": ("markdown", "typst", "'$\\\\left\\\\{ \\\\begin{array}{lr}' + 'a & b \\\\\\\\ ' * n + 'c\\\\end{array}\\\\right.$'", {}),
    "lrtable  typst": ("markdown", "typst", "'$\\\\left\\\\{ \\\\begin{aligned}' + 'a &= b \\\\\\\\ ' * n + 'c\\\\end{aligned}\\\\right.$'", {}),
    "brack    typst": ("markdown", "typst", "'$' + '{a \\\\brack b} + ' * n + 'c$'", {}),
    "lrguard  typst": ("markdown", "typst", "'$' + '\\\\left. \\\\{ a \\\\right| + ' * n + 'c$'", {}),
    "normbar  typst": ("markdown", "typst", "'$' + '\\\\|x\\\\| + ' * n + 'c$'", {}),
    "lrbar    typst": ("markdown", "typst", "'$' + '\\\\left. \\\\vert a \\\\right) + ' * n + 'c$'", {}),
    "Vert     typst": ("markdown", "typst", "'$' + '\\\\Vert x \\\\Vert + ' * n + 'c$'", {}),
    "cases    typst": ("markdown", "typst", "'$\\\\begin{cases}' + 'a \\\\\\\\ ' * n + 'c\\\\end{cases}$'", {}),
    "subtable typst": ("markdown", "typst",
                       "'$\\\\begin{matrix}' + '\\\\begin{array}{r} a \\\\\\\\ b \\\\end{array} & ' * n + 'c\\\\end{matrix}$'", {}),
    "colspec  odt": ("markdown", "odt", "'$\\\\begin{array}{' + '|p{1cm}@{x}' * n + '} a \\\\end{array}$'", {}),
    "ruled    typst": ("markdown", "typst", "'$\\\\begin{array}{' + 'c|' * n + '}' + 'a & ' * n + 'b\\\\end{array}$'", {}),
    "repeat   docx": ("markdown", "docx", "'$\\\\begin{array}{' + '*{2}{' * min(n, 60) + 'c' + '}' * min(n, 60) + '}'"
                     " + 'a & ' * n + 'b\\\\end{array}$'", {}),
    "before   odt": ("markdown", "odt", "'$\\\\begin{array}{' + '>{a}' * n + 'c} x \\\\end{array}$'", {}),
    "between  typst": ("markdown", "typst", "'$\\\\begin{array}{' + 'c@{=}' * n + 'c}' + 'a & ' * n + 'b\\\\end{array}$'", {}),
    "textcell odt": ("markdown", "odt", "'$\\\\begin{array}{p{1cm}c}' + 'word ' * n + '& x \\\\end{array}$'", {}),
    "textcmd  odt": ("markdown", "odt", "'$\\\\begin{array}{p{1cm}c}' + '\\\\textbf{w} ' * n + '& x \\\\end{array}$'", {}),
    "mathcell typst": ("markdown", "typst", "'$\\\\begin{array}{p{1cm}c}' + 'word ' * n + 'x^2 & x \\\\end{array}$'", {}),
    "kern     docx": ("markdown", "docx", "'$\\\\begin{array}{' + 'c@{\\\\kern1em}' * n + 'c}' + 'a & ' * n + 'b\\\\end{array}$'", {}),
    # Fifty nested pairs, each with a middle bracket, over a body growing with n
    "nestmid  docx": ("markdown", "docx", "'$' + ('\\\\left( ' + 'a+' * (n // 50) + ' \\\\middle( ') * 50 + 'x'"
                      " + ' \\\\right)' * 50 + '$'", {}),
    "nestmid  odt": ("markdown", "odt", "'$' + ('\\\\left( ' + 'a+' * (n // 50) + ' \\\\middle( ') * 50 + 'x'"
                     " + ' \\\\right)' * 50 + '$'", {}),
    "middle   odt": ("markdown", "odt", "'$\\\\left( ' + 'a \\\\middle/ ' * n + 'b \\\\right)$'", {}),
    "<!--     julia": ("markdown", "html", "'```julia\\n' + '<!--' * n + '\\n```\\n'", {"highlight_style": "kate"}),
}

CHILD = """
import json, resource, sys, time
import _velorin
src_fmt, dst_fmt, expr, opts, n = json.loads(sys.argv[1])
text = eval(expr, {"n": n})
start = time.perf_counter()
out = _velorin.convert(src_fmt, dst_fmt, text, **opts)
elapsed = time.perf_counter() - start
print(json.dumps([elapsed, len(out), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024]))
"""


def measure(case, n):
    src_fmt, dst_fmt, expr, opts = case
    out = subprocess.run([sys.executable, "-c", CHILD, json.dumps([src_fmt, dst_fmt, expr, opts, n])],
                         capture_output=True, text=True, check=True, timeout=600).stdout
    return json.loads(out)


def main():
    top = int(sys.argv[1]) if len(sys.argv) > 1 else 32000
    sizes = [top // 4, top // 2, top]
    print(f"{'case':<16}" + "".join(f"{'n=' + str(n):>22}" for n in sizes) + f"{'time x2n':>10}{'peak x2n':>10}")
    only = sys.argv[2:]
    for name, case in CASES.items():
        if only and not any(w in name for w in only):
            continue
        rows = [measure(case, n) for n in sizes]
        cells = "".join(f"{t:>9.3f}s {size // 1024:>6}K {rss:>4}M" for t, size, rss in rows)
        growth = rows[-1][0] / rows[-2][0] if rows[-2][0] > 0 else float("nan")
        mem = rows[-1][2] / rows[-2][2] if rows[-2][2] > 0 else float("nan")
        print(f"{name:<16}{cells}{growth:>10.2f}{mem:>10.2f}")


if __name__ == "__main__":
    main()
