#!/usr/bin/env python3
"""Growth of the LaTeX reader on loops and environment definitions that name
counters and commands of the document: each row doubles the input."""
import _velorin, time
def run(s):
    t=time.perf_counter(); _velorin.convert("latex","json",s); return time.perf_counter()-t
pre = "\\makeatletter\\newcounter{a}" + "".join("\\newcounter{c%d}[a]"%i for i in range(250))
for n in (2000,4000,8000):
    a = pre + "\\newcommand\\m{" + "\\c@a"*15000 + "}" + "\\whiledo{\\value{a}<2}{\\m}\n"*n
    b = "\\newcommand\\m{" + "\\relax"*9000 + "}" + "\\whiledo{1<2}{\\m}\n"*(n*8)
    c = "\\newcommand\\m{" + "\\relax"*9000 + "}" + "\\newenvironment{e}{\\m}{}\n"*(n*8)
    d = "\\newcounter{x}" + "\\whiledo{1<2}{\\relax x}\n"*(n*8)
    # a definition between loops: the commands they call are looked through anew
    e = "\\newcommand\\m{" + "\\c@a"*15000 + "}" + "\\def\\y{}\\whiledo{1<2}{\\m}\n"*n
    # a command an environment's code calls, defined over and over
    f = "\\newenvironment{e}{\\m\\k}{}" + ("\\renewcommand\\m{" + "\\c@a\\k"*100 + "}\n")*n
    # lengths set in groups, each given back at its end
    g = "\\newlength\\g" + "{\\setlength{\\g}{1pt}\\addtolength{\\g}{1pt}}\n"*(n*8) + "{"*n + "\\setlength{\\g}{2pt}"*n + "}"*n
    # \global before a command that sets a length, in groups; notes' groups
    h = "\\newlength\\g\\newcommand\\m{\\setlength\\g{1pt}}" + "{\\global\\m}\n"*(n*8)
    i = "\\newlength\\g" + "a\\footnote{\\setlength\\g{1pt}}\n"*(n*2)
    # links made again and again under a counter kept code steps
    j = pre + "\\newenvironment{e}{\\stepcounter{a}}{}" + "".join(
        "\\counterwithin{c%d}{c%d}\n" % (k % 250, (k + 1) % 250) for k in range(n * 8))
    # a list grown by \xdef, lengths in \bgroup pairs and unclosed ones,
    # links undone under a held counter, names made by \csname
    k = "\\def\\l{}" + "\\xdef\\l{\\l,x}\n"*(n*8) + "\\l"
    l = "\\newlength\\g" + "\\bgroup\\setlength{\\g}{1pt}\\egroup\n"*(n*8) + "\\bgroup\\setlength{\\g}{2pt}"*n
    m = pre + "\\newenvironment{e}{\\stepcounter{a}}{}" + "".join(
        "\\counterwithin{c%d}{a}\\counterwithout{c%d}{a}\n" % (q % 250, q % 250) for q in range(n * 8))
    o = "".join("\\expandafter\\def\\csname z%s\\endcsname{x}\\z%s\n" % (w, w)
                for w in ("".join(chr(97 + int(c)) for c in str(q)) for q in range(n * 8)))
    # lists grown by \xdef from \let\l\empty, a macro \edef builds on
    # itself from undefined, and definitions doubling their text past the
    # copying budget, with a macro expanding after them
    p = "\\let\\l\\empty" + "\\xdef\\l{\\l,x}\n"*(n*8) + "[\\l]"
    q = "\\edef\\a{\\a z}\n"*(n*8) + "[\\a]"
    r = ("\\def\\a{xy}" + "\\xdef\\a{\\a\\a}"*40 + "\n")*(n//8) + "\\newcommand\\q{Q}\\q"
    # a list grown at its front, and a definition past the copying budget
    # before many short ones
    t = "\\def\\l{}" + "\\xdef\\l{item,\\l}\n"*(n*8) + "[\\l]"
    u = ("\\def\\a{" + "a"*100 + "}\\def\\b{" + "\\a"*10 + "}\\def\\c{" + "\\b"*10 + "}\\edef\\e{" + "\\c"*(n*2) + "}"
         + "\\def\\t{T}\\edef\\T{\\t}\n"*(n*8))
    # \edef of calls with arguments, of names made by \csname inside names
    # (a macro naming itself there) and of registers' values; \egroup
    # closing braces and "}" closing \bgroup
    v = "\\def\\f#1#2{[#1#2]}\\def\\g#1{\\f{#1}{#1}\\f#1#1}" + "\\edef\\b{\\g{ab}\\g x}\n"*(n*8)
    w = "\\def\\a{" + "x"*200 + "}\\def\\c{\\csname\\a\\c\\c\\endcsname}" + "\\edef\\b{\\c}\n"*(n*2)
    x = "\\newcounter{c}\\newlength\\g" + "\\edef\\b{\\the\\value{c}\\the\\g\\number\\g\\thec}\\stepcounter{c}\n"*(n*8)
    y = "\\newlength\\g" + "a {\\bf b \\setlength\\g{1pt}\\egroup c \\bgroup\\setlength\\g{2pt}}\n"*(n*8)
    # counters' names in groups left open inside \edef; comments and
    # parameters between a call's arguments; \bgroup closed by "}" in groups
    z = "\\newcounter{c}\\edef\\a{" + "\\the\\value{"*(n*8) + "\\arabic{"*(n*8) + "}"*(n*16) + "}"
    a2 = "\\def\\f#1#2{[#1#2]}" + "\\edef\\b#1{\\f%\n{#1}%\n#1}\\b{x}\n"*(n*8)
    b2 = "{" + "{\\bgroup a} b\\bgroup\\bf c}\n"*(n*8) + "}"
    print(n, " ".join("%.3f"%run(s) for s in (a,b,c,d,e,f,g,h,i,j,k,l,m,o,p,q,r,t,u,v,w,x,y,z,a2,b2)))
