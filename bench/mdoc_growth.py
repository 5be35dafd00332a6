#!/usr/bin/env python3
"""Growth of the man reader on pages with the BSD document macros: each
adversarial form at n = 25,000, 50,000 and 100,000, with the time ratio of
the last doubling (about 2 when linear).

    python bench/mdoc_growth.py build/python
"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _velorin
H = ".Dd x\n.Dt A 1\n.Sh D\n"
forms = {
 "nested .Bl": lambda n: H + ".Bl -tag\n.It x\n" * n + "y\n" + ".El\n" * n,
 ".Op chain on a line": lambda n: H + ".Op" + " Op Fl x" * n + " ." * n + "\n",
 "in-line macros on a line": lambda n: H + ".Fl a" + " Ns Ar b Cm c Pq d" * (n // 4) + "\n",
 ".Oo lines": lambda n: H + ".Oo\n.Fl x\n" * n + ".Oc\n" * n,
 "column items": lambda n: H + ".Bl -column a b\n" + ".It a Ta b Ta c\n" * n + ".El\n",
 "Xo terms": lambda n: H + ".Bl -tag\n.It Xo\n" + ".Fl x Ns\n" * n + ".Xc\nbody\n.El\n",
 ".Dl lines": lambda n: H + ".Dl a b\n" * n,
 "unclosed displays": lambda n: H + ".Bd -filled\n.Bl -tag\n.It x\n" * n,
 "unclosed indented displays": lambda n: H + ".Bd -filled -offset indent\n.Bl -tag\n.It x\n" * n,
 "displays in a row": lambda n: H + ".Bd -ragged -offset indent\nx\n.Ed\n" * n,
 "lists in a literal display": lambda n: H + ".Bd -literal\n" + ".Bl -tag\n.It Fl x\ntext\n" * n + ".El\n" * n + ".Ed\n",
 "spacing off lines": lambda n: H + ".Sm off\n" + ".Oo Ar u No @ Oc\n.Ar host\n" * (n // 2) + ".Sm on\n",
 "macros in table blocks": lambda n: H + ".TS\nl l.\n" + "T{\n.Nm a Fl b\nT}\tc\n" * (n // 4) + ".TE\n",
}
for name, make in forms.items():
    ts = []
    for n in (25000, 50000, 100000):
        s = make(n)
        t = time.perf_counter(); _velorin.convert("man", "json", s); ts.append(time.perf_counter() - t)
    print(f"{name:28} {ts[0]*1000:8.1f} {ts[1]*1000:8.1f} {ts[2]*1000:8.1f} ms  x{ts[2]/ts[1]:.2f}")
