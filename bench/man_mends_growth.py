#!/usr/bin/env python3
"""Growth of the man reader on control-character changes, no-fill items and
expressions: ms per size and the time per doubling.

    python bench/man_mends_growth.py MODULE_DIR [CASE...]
"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _velorin
CASES = {
    "cc page":        lambda n: ".cc #\n" + "#if n #if n #ds s y\n.x\n#de M\nb\n..\n#M\n#ig\n#cc .\n..\n" * n,
    "cc chain":       lambda n: ".cc #\n" + "#if n " * n + "x\n",
    "cc nested call": lambda n: ".de M\n.cc #\n#cc .\n..\n" + ".M\ntext\n" * n,
    "nofill items":   lambda n: ".nf\n" + ".TP\n.\\\" c\n.PD 0\n.XX\ntag\n\nbody\n.IP x 1.9\n.sp 2\ny\n" * n + ".fi\n",
    "tags":           lambda n: ".de XX\n\\\\fI\\\\$1\\\\fR\n..\n" + ".TP\n\n.XX a\nbody\n.TP\n.PD\n.SS s\n.TP\n.SB x\ny\n" * n,
    "tag items":      lambda n: ".de XX\n.TP\n..\n.TP\n" + ".XX\n\n.TP\n" * n + "tag\nbody\n",
    "tags past PD":   lambda n: ".de XX\n\\\\$1\n..\n" + ".TP\n.PD 0\n.SM\nt\nb\n.TP\n.PD 0\n.XX a\nb\n" * n,
    "tag blanks":     lambda n: ".TP\n" + "\n" * (8 * n) + "x\n",
    "tags in rows":   lambda n: ".de XX\n.TP\n\\\\$1\n\\\\$2\n..\n" + ".SH\n.TP\n.TQ\nt\nb\n.XX one\n.XX two\n" * n,
    "table blocks":   lambda n: ".TS\nlB lB.\n" + "T{\n.PP\nOp\nT}\tT{\nb\nT}\n" * n + ".TE\n",
    "ends of tags":   lambda n: ".SH\n.SH R\n.TP\na\n.\\\" c\n\n.TP\nb\n.TP\nc\n\n.SH\n.TQ\nt\nb\n.TQ\nu\n" * n + ".TP\nz\n\n",
    "table items":    lambda n: ".TS\nlB lB.\n" + "T{\n.IP x\nOp\nT}\tT{\n.TQ\nb\nT}\n" * n + ".TE\n",
    "signs":          lambda n: (".if " + "-" * 60 + "1 x\n") * n,
    "bodiless tags":  lambda n: ".de IT\n.TP\n\\\\$1\n..\n" + ".TP\na\n.\\\" c\n.IT b\n" * n + "body\n.TP\nc\n.PP\n",
    "items past RE":  lambda n: ".TP\nt\nb\n.RS\nr\n.RE\nafter\n.IP t 4\nb\n.RE\nx\n" * n,
    "RS after RE":    lambda n: ".de PS\n.sp\n.ns\n..\n.IP a 4\nbody\n" + ".RS 4\nx\n.RE\n\n.sp\n.PS\n.PD 0\n" * n + ".IP b 4\nc\n",
    "spaced items":   lambda n: ".TP\na\nb\n.RS\nr\n.RE\n.sp\n\n.TP\n.B \\-x\n.IP\nBody\n.TP\nt1\n.TP\nt2\n.PP\n" * n,
    "conds after RE": lambda n: ".de Sp\n.if t .sp .5v\n.if n .sp\n..\n.IP a 4\nbody\n" + ".RS 4\nr\n.RE\n.Sp\n.ie n .if n \\{\\\n.sp\n.\\}\n.el .sp\n.IP b 4\nc\n.TP 4\nt\nu\n.IP \"\" 2\nv\n" * n,
    "width nr":       lambda n: ".nr W \\w'" + "a " * n + "'u+1\n.in +\\nWu\n.ti \\w'" + "b " * n + "'u\nx\n",
    "IP paragraphs":  lambda n: ".IP \\(bu 2\nq\n" + ".IP\na\n.IP \"\" 2\nb\n.IP (a) 4\nc\n.IP\nd\n.IP\n" * n + "e\n",
    "spaced past RE": lambda n: ".TP\nt\nb\n" + ".RS 2\n.nf\ncode\n.fi\n.RE\n\n       spaced\n.RE\n  short\n.IP x 4\ny\n" * n,
    "list margin":    lambda n: (".TP\nt\nb\n.RS\nr\n.RE\n       spaced\n.br\n       more\nfilled\n\n\tx\n" + "\\ " * 7
                                 + "y\n   \n" + " " * 7 + "z\n.sp\nplain\n.IP \\(bu 2\n.IP\ntext\n.IP \"\" 4\na\n.IP \"\" 4\nb\n") * n,
    "margin breaks":  lambda n: ".ta 8nR\n" + (".IP a 4\nb\n.RS\nr\n.RE\n    s\n.br\n\n    two\n.in +4\nmore\n.in\n\tright\n"
                                 ".IP a 4\nb\n.RS\nr\n.RE\n\\0\\~\\h'2n'c\n.nf\ncode\n.fi\n.IP \"\" .5i\nx\n.IP \"\" .5i\ny\n") * n,
    "margin moves":   lambda n: ".ta 8nR\n" + (".IP a 4\nb\n.RS\nr\n.RE\n    s\n.in +4\nm\n.in -4\np\n.IP a 4\nb\n.RS\nr\n.RE\n"
                                 "    s\n.in +2\n  m\n.in 0\np\n.IP a 4\nb\n.RS\nr\n.RE\n\t\\fBab\\fP\\(bu\n") * n,
    "right stop text": lambda n: ".ta 8nR\n.IP a 4\nb\n.RS\nr\n.RE\n\t" + "\\fBab\\fP\\(bu" * n + "\n",
    "in past RE":     lambda n: (".IP a 4\nb\n.RS\nr\n.RE\n.in 7n\n.in 11n\nm\n.in 7n\np\n.IP b 4\nc\n.RS\nr\n.RE\n"
                                 ".in 7n\n.RS\nq\n.RE\n.in 11n\n.nf\ncode\n.fi\n.IP a 4\nb\n.RS\nr\n.RE\n" + ".in 7n\n" * 8 + "t\n") * n,
    "in in body":     lambda n: ".de Ex\n.in -4n\n..\n.de UN\n.RE\n.in 7n\n..\n" + (".IP a 4\nb\n.in -2n\nm\n.IP a 4\nb\n"
                                 ".nf\n.in -4n\ncode\n.fi\nm\n.IP a 4\nb\n.Ex\nm\n.IP a 4\nb\n.RS\nr\n.UN\nm\n"
                                 ".IP a 4\nb\n" + ".in -1n\n.in +1n\n" * 8 + "m\n") * n,
    "body in moves":  lambda n: ".IP a 4\nb\n" + ".in -4n\n.in +4n\n.in 0\n.in\n" * n + "m\n",
    "motions":        lambda n: ".nr L \\w'ab'\n" + "a\\h'|\\nLu'b\\h'2n'c\\h'|\\n:u'd " * n + "\n",
    "motions back":   lambda n: ".ds S hello\n.nf\n" + "a\\h'-3n'\\h'6n'b\\h'999n'\\h'-999n'c\\h'1000i'\n\\*S\n" * n + ".fi\n",
    "motion marks":   lambda n: ".IP \\h'1n'\\(bu 4\nbody\n" * n,
}
# Cases named after the module directory run alone: ... MODULE_DIR "IP paragraphs".
if len(sys.argv) > 2:
    CASES = {k: v for k, v in CASES.items() if k in sys.argv[2:]}
for name, make in CASES.items():
    row = []
    for n in (4000, 8000, 16000, 32000):
        text = make(n)
        best = min((lambda: (t := time.perf_counter(), _velorin.convert("man", "json", text), time.perf_counter() - t)[2])() for _ in range(3))
        row.append(best)
    print(f"{name:16} " + " ".join(f"{t*1000:8.1f}ms" for t in row) + "  x/2n " + " ".join(f"{row[i+1]/row[i]:.2f}" for i in range(3)))
