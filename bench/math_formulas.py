"""Generates TeX formulas of every construct the math parser reads.

`python bench/math_formulas.py [count] [seed]` prints `count` formulas
(default 10,000), one JSON string a line, the same for the same seed.
"""
import json
import random
import sys

LETTERS = "abcdefghijkmnpqrstuvwxyz"
GREEK = ["alpha", "beta", "gamma", "delta", "epsilon", "theta", "lambda", "mu", "pi", "sigma", "phi", "omega",
         "Gamma", "Delta", "Omega"]
RELS = ["=", "<", ">", "\\leq", "\\geq", "\\neq", "\\approx", "\\equiv", "\\sim", "\\subset", "\\in", "\\to"]
BINS = ["+", "-", "\\cdot", "\\times", "\\pm", "\\cup", "\\cap", "\\oplus"]
FUNCS = ["\\sin", "\\cos", "\\log", "\\exp", "\\lim", "\\max", "\\det", "\\ln"]
BIGOPS = ["\\sum", "\\prod", "\\int", "\\oint", "\\bigcup", "\\bigoplus"]
ACCENTS = ["\\hat", "\\bar", "\\vec", "\\tilde", "\\dot", "\\widehat", "\\overline"]
STYLES = ["\\mathbf", "\\mathrm", "\\mathbb", "\\mathcal", "\\mathit", "\\boldsymbol", "\\mathsf"]
MATRICES = ["matrix", "pmatrix", "bmatrix", "Bmatrix", "vmatrix", "Vmatrix"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def pick(self, xs):
        return self.r.choice(xs)

    def atom(self):
        k = self.r.random()
        if k < 0.45:
            return self.pick(LETTERS)
        if k < 0.7:
            return str(self.r.randint(0, 200))
        return "\\" + self.pick(GREEK)

    def scripted(self, depth):
        base = self.atom()
        k = self.r.random()
        if k < 0.25:
            return base + "^" + self.script(depth)
        if k < 0.4:
            return base + "_" + self.script(depth) + "^" + self.script(depth)
        if k < 0.5:
            return base + "'" * self.r.randint(1, 3)
        return base

    def script(self, depth):
        if depth <= 0 or self.r.random() < 0.5:
            return self.atom()
        return "{" + self.expr(depth - 1, 2) + "}"

    def construct(self, depth):
        d = depth - 1
        choices = [
            lambda: "\\frac{%s}{%s}" % (self.expr(d, 3), self.expr(d, 3)),
            lambda: "\\sqrt{%s}" % self.expr(d, 3),
            lambda: "\\sqrt[%s]{%s}" % (self.atom(), self.expr(d, 2)),
            lambda: "%s_{%s}^{%s} %s" % (self.pick(BIGOPS), self.expr(d, 2), self.atom(), self.expr(d, 2)),
            lambda: "%s %s" % (self.pick(FUNCS), self.scripted(d)),
            lambda: "%s{%s}" % (self.pick(ACCENTS), self.atom()),
            lambda: "%s{%s}" % (self.pick(STYLES), self.expr(d, 2)),
            lambda: "\\left( %s \\right)" % self.expr(d, 4),
            lambda: "\\left\\{ %s \\middle| %s \\right\\}" % (self.expr(d, 2), self.expr(d, 2)),
            lambda: "\\binom{%s}{%s}" % (self.atom(), self.atom()),
            lambda: self.matrix(d),
            lambda: "\\begin{cases} %s & %s \\\\ %s & \\text{otherwise} \\end{cases}"
            % (self.expr(d, 2), self.expr(d, 3), self.expr(d, 2)),
            lambda: "\\begin{aligned} %s &= %s \\\\ &= %s \\end{aligned}"
            % (self.expr(d, 2), self.expr(d, 3), self.expr(d, 3)),
            lambda: "\\begin{array}{lcr} %s & %s & %s \\end{array}" % (self.atom(), self.atom(), self.atom()),
            lambda: "\\text{if } %s \\text{ and \\'etude $%s$}" % (self.expr(d, 2), self.atom()),
            lambda: "\\operatorname{arg\\,max}_{%s} %s" % (self.atom(), self.expr(d, 2)),
            lambda: "\\overbrace{%s}^{%s}" % (self.expr(d, 3), self.atom()),
            lambda: "\\underbrace{%s}_{%s}" % (self.expr(d, 3), self.atom()),
            lambda: "\\stackrel{%s}{%s}" % (self.atom(), self.pick(RELS)),
            lambda: "\\xrightarrow[%s]{%s}" % (self.atom(), self.atom()),
            lambda: "\\bigl( %s \\bigr)" % self.expr(d, 3),
            lambda: "\\not%s" % self.pick(["=", "<", "\\in", "\\subset"]),
            lambda: "%s \\pmod{%s}" % (self.atom(), self.atom()),
            lambda: "\\lVert %s \\rVert" % self.expr(d, 2),
            lambda: "\\left| %s \\right|^{%s}" % (self.expr(d, 2), self.atom()),
        ]
        return self.pick(choices)()

    def matrix(self, depth):
        rows = self.r.randint(2, 3)
        cols = self.r.randint(2, 3)
        body = " \\\\ ".join(" & ".join(self.expr(depth, 1) for _ in range(cols)) for _ in range(rows))
        env = self.pick(MATRICES)
        return "\\begin{%s} %s \\end{%s}" % (env, body, env)

    def expr(self, depth, terms):
        parts = []
        for i in range(self.r.randint(1, terms)):
            if i:
                parts.append(self.pick(BINS + RELS))
            if depth > 0 and self.r.random() < 0.4:
                parts.append(self.construct(depth))
            else:
                parts.append(self.scripted(depth))
        return " ".join(parts)

    def formula(self):
        return self.expr(3, 5)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    g = Gen(seed)
    for _ in range(count):
        print(json.dumps(g.formula()))


if __name__ == "__main__":
    main()
