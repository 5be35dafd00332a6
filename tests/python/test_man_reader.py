"""The man reader through convert("man", "json", ...), in the compact form
of mdjson: requests, paragraphs, fonts, escapes, strings, macros, lists,
no-fill blocks, links and tbl tables; then a generated page against groff.
Installed pages are compared with groff in bench/man_pages.py."""
import json
import re
import subprocess

import pytest

import _velorin
from mdjson import blocks
from tools import need_program
from treetext import tree_text


def read(text, **kw):
    return json.loads(_velorin.convert("man", "json", text, **kw))


def compact(text, **kw):
    return blocks(read(text, **kw)["blocks"])


CASES = [
    # lines and paragraphs
    (".SH NAME\nls \\- list\n.SH NAME", '[Header 1{#name} "NAME", Para "ls - list", Header 1{#name-1} "NAME"]'),
    ("one\\\ntwo", '[Para "onetwo"]'),
    ("one\\\\\ntwo", '[Para "one\\ two"]'),
    ("Hello\nworld", '[Para "Hello world"]'),
    ("Hello\n.br\nworld", '[Para "Hello\\\\world"]'),
    ("a\n\nb", '[Para "a", Para "b"]'),
    ("a\n.PP\nb\n.sp\nc\n.ft B\nd\n.RE\ne", '[Para "a", Para "b", Para "c <Strong d>", Para "<Strong e>"]'),
    ('a\n.\\" comment\n.ds x y\n.TH T 1\n.YS\n.\n..\nb', '[Para "a b"]'),
    (".SS Sub", '[Header 2{#sub} "Sub"]'),
    (".SH\n.B Options\n.SS\n.BR ls (1)\n.SH\nplain words", '[Header 1{#options} "<Strong Options>", Header 2{#ls1} "<Strong ls>(1)", Header 1{#plain-words} "plain words"]'),
    ("\\&\n\nx", '[Para "", Para "x"]'),
    (" \n", '[Para ""]'),
    # indented blocks
    (".RS\n.RE", "[BlockQuote []]"),
    # a move back up inside a no-fill block adds no line
    (".nf\na\n.sp -1\nb\n.sp 1v\nc\n.fi", "[CodeBlock 'a\\nb\\n\\nc']"),
    # with no sentence space, the blanks after a sentence's end show as one
    (".ss \\n[.ss] 0\n.nf\nend.   Next \"so!\"  x\na,  b  1.5  c\n.fi", "[CodeBlock 'end. Next \"so!\" x\\na,  b  1.5  c']"),
    # "\&" ends the sentence test, a font change does not; "\ " is no input space
    (".ss 12 0\n.nf\nA.\\&  B.  \\fBC.\\fR  D.\\ \\ E\n.fi", "[CodeBlock 'A.  B. C. D.  E']"),
    # closing marks count right after the end only (perf's "]... ]  ]...")
    (".ss 12 0\n.nf\nx. ]  b\nx.)  b\n]... ]  ]...\n.fi", "[CodeBlock 'x. ]  b\\nx.) b\\n]... ]  ]...']"),
    (".RS\na\n.SH H\nb", '[BlockQuote [Para "a"], Header 1{#h} "H", Para "b"]'),
    (".RS\na\n.RS\nb\n.RE\n.RE\nc", '[BlockQuote [Para "a", BlockQuote [Para "b"]], Para "c"]'),
    # font requests
    ('.B ""', '[Para "<Strong >"]'),
    (".B\n.notarequest", '[Para "<Strong .notarequest>"]'),
    ("x\n.BR ls (1)", '[Para "x <Strong ls>(1)"]'),
    (".IR file .txt", '[Para "<Emph file>.txt"]'),
    ('.BI \\-f " file"\n.BR e " or " q', '[Para "<Strong -f> <Emph file> <Strong e> or <Strong q>"]'),
    (".SY cmd\n.OP \\-f file\n.YS", '[Para "<Strong cmd> [ <Strong -f> <Emph file> ]"]'),
    (".OP", '[Para "[ ]"]'),
    # inline escapes
    ("\\fBbold\\fR and \\fIitalic\\fP text", '[Para "<Strong bold> and <Emph italic> text"]'),
    ("\\fB one two \\fR", '[Para "<Strong one two>"]'),
    ("foo\\fBbar", '[Para "foo<Strong bar>"]'),
    # a font change lasts past its line, to the paragraph's end
    ("\\fBa\nb\n.PP\nc", '[Para "<Strong a> <Strong b>", Para "c"]'),
    ("a\\ b a\\~b", '[Para "a b a\u00a0b"]'),
    ("\\(em\\[em]\\C'em'\\[u00E9]\\(xx\\[bullet]\\(ua", '[Para "———é\ufffd\ufffd\ufffd"]'),
    ("\\(*a\\(*W\\(ts\\(:y\\('C\\(,c\\(bu", '[Para "αΩςÿĆç•"]'),
    ("\\f2text \\f(CWcode\\fR \\f(CBx \\f(BIy \\f3b\\f4bi\\f1r", '[Para "<Emph text> <Code code> <Strong <Code x>> <Emph <Strong y>> <Strong b><Emph <Strong bi>>r"]'),
    ("\\s+2big\\s0 \\s12x \\s123 \\sx", '[Para "big x 3 x"]'),
    ("\\h'1i'x\\o'ab'\\zqy\\nxz\\n[reg]w", '[Para "xyzw"]'),
    # a width counts the cells a terminal gives, two for a wide character
    (".nr w \\w'中文'\n.nr v \\w'ab'u\n\\nw \\nv", '[Para "96 48"]'),
    ('text \\" comment', '[Para "text"]'),
    ("\\-\\-help \\e \\. end\\", '[Para "--help \\ . end"]'),
    ("\\*R\\*(Tm\\*(lqq\\*(rq\\*[none]", '[Para "®™“q”"]'),
    # strings, macros, conditions
    (".ds tm (TM)\n\\*(tm", '[Para "(TM)"]'),
    ('.ds q "quoted\n\\*q', '[Para "quoted"]'),
    ('.ds x value  \\" comment\n[\\*x]', '[Para "[value]"]'),
    # a definition puts in the strings it names; an escaped reference waits
    (".ds x A\\*x\n\\*x", '[Para "A"]'),
    (".ds x A\\\\*x\n\\*x", '[Para "AAAAAAAA"]'),
    (".de Bx\n.B \\\\$1\n..\n.Bx hello", '[Para "<Strong hello>"]'),
    (".de Sx\nsee \\\\$2\n..\n.Sx one", '[Para "see"]'),
    (".de r\nonce\n.r\n..\n.r", '[Para "once"]'),
    (".de xx END\nbody\n.END\n.xx", '[Para "body"]'),
    (".de\nlost\n..\nafter", '[Para "after"]'),
    (".de SH\nnever\n..\n.SH Real", '[Header 1{#real} "Real"]'),
    (".if n .B yes\n.if t .B no\n.if !n .B no\n.if 1 text", '[Para "<Strong yes> text"]'),
    (".ie t A\n.el B", '[Para "B"]'),
    (".if !t A\n.if \\n(.g B\n.if !\\n[.g] C\n.if '\\*(.T'utf8' D\n.if !'x'y' E", '[Para "A B E"]'),
    (".ie n A\n.el B", '[Para "A"]'),
    # block conditions, in the form generated preambles use
    (".if n \\{\\\n.B x", '[Para "<Strong x>"]'),
    (".ie n \\{\\\n.ds -- a\n.\\}\n.el\\{\\\n.ds -- b\n.\\}\nx \\*(-- y", '[Para "x a y"]'),
    (".ie t \\{\\\n.ds -- a\n.\\}\n.el\\{\\\n.ds -- b\n.\\}\nx \\*(-- y", '[Para "x b y"]'),
    (".if t \\{\\\n.if n \\{\\\nhidden\n.\\}\nhidden too\n.\\}\nshown", '[Para "shown"]'),
    (".if t \\{ one \\} line\nshown", '[Para "shown"]'),
    # a comment ends every request line before its arguments are split
    ('.de Sp \\" vertical space\n.sp\n..\n.SH NAME\ntext\n.Sp\nmore', '[Header 1{#name} "NAME", Para "text", Para "more"]'),
    ('.SH Name  \\" c\n.B bold \\" c', '[Header 1{#name} "Name", Para "<Strong bold>"]'),
    # aliases, and no-fill regions opened and closed by macros
    (".de XX\nhi \\\\$1\n..\n.als YY XX\n.YY there\n.ds s str\n.als t s\n\\*t", '[Para "hi there str"]'),
    (".de Vb\n.ft CW\n.nf\n.ne \\\\$1\n..\n.de Ve\n.ft R\n.fi\n..\n.Vb 2\n a  b\n.Ve\nafter",
     "[CodeBlock ' a  b', Para \"after\"]"),
    # character translations, as in ".tr \(*W-" of generated preambles
    (".tr \\(*W-\n.ds -- \\(*W-\na\\*(--b\n.tr ~\na~b\n.tr ~~\nc~d", '[Para "a--b a b c~d"]'),
    # an escaped space starts a new word in the alternating requests
    (".BI \\-\\-faked \\ binary", '[Para "<Strong --faked> <Emph binary>"]'),
    # lists
    (".TP\n.B \\-a\nall entries\n.TP\n.I b\nbee", '[DefinitionList ["<Strong -a>": [[Para "all entries"]], "<Emph b>": [[Para "bee"]]]]'),
    (".TP\na\n.TQ\nb\ntext", '[DefinitionList ["a\\\\b": [[Para "text"]]]]'),
    (".TP\nterm1\n.TP\nterm2\ntext", '[DefinitionList ["term1": [[]], "term2": [[Para "text"]]]]'),
    (".TP\nterm\n.PP\nx", '[Para "term", Para "x"]'),
    (".IP \\(bu 2\na\n.IP \\(bu 2\nb", '[BulletList [[Para "a"], [Para "b"]]]'),
    # a stepped register counts once an item
    (".nr s 1 1\n.IP \\ns\na\n.IP \\n+s\nb\n.IP \\n+s\nc", '[OrderedList(1,Decimal,DefaultDelim) [[Para "a"], [Para "b"], [Para "c"]]]'),
    # a bare number set in a font is a term (an exit status), not a list's
    # number; with its delimiter it numbers a list in any font, and a font
    # request before the first item leaves the list whole
    ('.IP "\\fB0\\fR" 4\nok\n.IP "\\fB1\\fR" 4\nfailed', '[DefinitionList ["<Strong 0>": [[Para "ok"]], "<Strong 1>": [[Para "failed"]]]]'),
    ('.IP "\\fB1.\\fR" 4\none\n.IP "\\fB2.\\fR" 4\ntwo\n.PP\n.IP \\fI(a)\\fP\nx\n.IP \\fI(b)\\fP\ny',
     '[OrderedList(1,Decimal,Period) [[Para "one"], [Para "two"]], OrderedList(1,LowerAlpha,TwoParens) [[Para "x"], [Para "y"]]]'),
    (".B\n.IP 1) 4\none\n.IP 2) 4\ntwo\n.IP 3) 4\nthree",
     '[OrderedList(1,Decimal,OneParen) [[Para "one"], [Para "two"], [Para "three"]]]'),
    # numbers that do not follow start a new list rather than being renumbered
    (".IP 3.\na\n.IP 4.\nb\n.IP 7.\nc\n.IP \\(bu\nd",
     '[OrderedList(3,Decimal,Period) [[Para "a"], [Para "b"]], OrderedList(7,Decimal,Period) [[Para "c"]], BulletList [[Para "d"]]]'),
    # a bare letter is an option's name, not a number; a bare number is one
    (".IP d 4\nx\n.IP \\fBm\\fR\ny\n.IP 2\nz", '[DefinitionList ["d": [[Para "x"]], "<Strong m>": [[Para "y"]]], OrderedList(2,Decimal,DefaultDelim) [[Para "z"]]]'),
    (".IP (a)\nx", '[OrderedList(1,LowerAlpha,TwoParens) [[Para "x"]]]'),
    # a motion beside a mark only moves it
    (".IP \\h'1n'\\(bu 4\nbody\n.IP \"\\(bu\\h'1n'\" 4\nmore", '[BulletList [[Para "body"], [Para "more"]]]'),
    (".IP \\h'1n'1. 4\nbody", '[OrderedList(1,Decimal,Period) [[Para "body"]]]'),
    (".IP iv.\nx", '[OrderedList(4,LowerRoman,Period) [[Para "x"]]]'),
    (".IP C)\nx", '[OrderedList(100,UpperRoman,OneParen) [[Para "x"]]]'),
    (".IP\ntext", '[BlockQuote [Para "text"]]'),
    ('.IP ""\ntext', '[DefinitionList ["": [[Para "text"]]]]'),
    ('.IP "\\fB\\-a\\fR, \\fB\\-\\-all\\fR" 4\nx', '[DefinitionList ["<Strong -a>, <Strong --all>": [[Para "x"]]]]'),
    (".IP foo\n.IP bar\nz", '[DefinitionList ["foo": [[]], "bar": [[Para "z"]]]]'),
    (".TP\nt\nbody\n.RS\nin\n.RE\nmore", '[DefinitionList ["t": [[Para "body", Para "in"]]], Para "more"]'),
    # no-fill blocks
    (".nf\n  a  b\n\n.B bold\n.fi\nafter", "[CodeBlock '  a  b\\n\\nbold', Para \"after\"]"),
    (".EX\n\\fBx\\fR\\ty\n.SH Next", "[CodeBlock 'x\\ty', Header 1{#next} \"Next\"]"),
    # links
    ("see\n.UR target\nthe site\n.UE .", '[Para "see <Link the site target>."]'),
    (".MT someone\nName\n.ME", '[Para "<Link Name mailto:someone>"]'),
    # escapes nested in a motion's argument end inside it; a motion right
    # by a column or more, or to a column a register gives, parts words
    # (one back, or back to a mark, parts nothing)
    ("a\\h'-\\w'\\(bu'u'b \\v'-.3m'c\\v'.3m' d\\h'\\w'\\(de'u'e", '[Para "ab c d e"]'),
    (".nr L1 \\w'/bin/more \\ \\ '\n/bin/more\\h'|\\n(L1u'the pager\\h'|\\n:u'x\\h'.2m'y",
     '[Para "/bin/more the pagerxy"]'),
    # in no-fill text as far as the motion goes
    (".nf\nab\n\\h'4n'code\n\\h'|8n'x\\h'2n'y\\h'-1n'z\n.fi", "[CodeBlock 'ab\\n    code\\n        x  yz']"),
    # (a motion back takes back from the motion after it; spaces motions
    # leave at a line's end are dropped)
    (".nf\nabc\\h'-3n'\\h'6n'b\n\\h'6n'\\h'-3n'c\ncode\\h'4n'\n\\h'4n'\n.fi", "[CodeBlock 'abc   b\\n   c\\ncode\\n']"),
    # (a jump to a column after a motion back still goes as far as that column)
    (".nf\nabc\\h'-3n'\\h'|6n'x\n.fi", "[CodeBlock 'abc   x']"),
    # (and one left of the set text owes the difference to the motion after it)
    (".nf\nabc\\h'-3n'\\h'|1n'\\h'2n'x\nabcdef\\h'-4n'\\h'|3n'\\h'4n'x\nabc\\h'-5n'\\h'|2n'\\h'6n'x\n"
     "abc\\h'5n'\\h'|4n'x\n.fi", "[CodeBlock 'abcx\\nabcdef x\\nabc     x\\nabc x']"),
    # a motion wider than any page still parts the words
    ("foo\\h'1000i'bar", '[Para "foo bar"]'),
    # a label in fonts keeps its link, its target and its paragraph
    (".UR x\n.B bold label\n.UE\nafter", '[Para "<Link <Strong bold label> x> after"]'),
    ("uses\n.UR https://ctan.org/pkg/x\nthe\n.ie t L\\h'-0.36'A\n.el LaTeX\nx package\n.UE .",
     '[Para "uses <Link the LaTeX x package https://ctan.org/pkg/x>."]'),
    ("are\n.UR http://www\\:.uclibc\\:.org/\n.I uClibc\n.UE ,\nand", '[Para "are <Link <Emph uClibc> http://www.uclibc.org/>, and"]'),
    # without a text the address is the link's text, as groff prints it
    ("see\n.UR https://g/i\n.UE .", '[Para "see <Link https://g/i https://g/i>."]'),
    # narrow spaces only space an address out in print (groff's own page)
    (".UR http://\\:www.x.org/\\:\\|\\[ti]f/\\^a\nsite\n.UE .", '[Para "<Link site http://www.x.org/~f/a>."]'),
    (".MT a@\\|b.org\nTed\n.ME ,", '[Para "<Link Ted mailto:a@b.org>,"]'),
    (".MT a@b.c\n.ME", '[Para "<Link a@b.c mailto:a@b.c>"]'),
    # the web macros loaded over the page's own ".URL" (the util-linux pages)
    ('.de URL\n\\fI\\\\$2\\fP <\\\\$1>\\\\$3\n..\n.als MTO URL\n.if \\n[.g] \\{\\\n.  mso www.tmac\n.  am URL\n'
     '.    ad l\n.  .\n.\\}\nfrom \\c\n.URL "https://k.org/u" "Kernel Archive" "."\n'
     '.URL "https://g/i" "" ","\n.MTO "a@b.c" "me"',
     '[Para "from <Link Kernel Archive https://k.org/u>. <Link https://g/i https://g/i>, <Link me mailto:a@b.c>"]'),
    # a text opening with "." is text, and an address with a space stays whole
    ('.mso www.tmac\nsee\n.URL "https://a/" ".bashrc file" "."\nafter\n.URL "https://a/b c"',
     '[Para "see <Link .bashrc file https://a/>. after <Link https://a/b c https://a/b c>"]'),
    ('.de URL\n\\fI\\\\$2\\fP <\\\\$1>\\\\$3\n..\n.URL "https://k.org/u" "Kernel Archive" "."',
     '[Para "<Emph Kernel Archive> <https://k.org/u>."]'),
    # tbl tables
    (".TS\ntab(:);\nl c.\nName:Value\n_\na:b\n.TE", "[Table(Left,Center) head [[[Plain \"Name\"], [Plain \"Value\"]]] body [[[Plain \"a\"], [Plain \"b\"]]] foot []]"),
    (".TS\nl l l.\nx\ta\tb\tc\ny\n\n.TE", '[Table(Left,Left,Left) head [] body [[[Plain "x"], [Plain "a"], [Plain "b"]], [[Plain "y"], [], []], [[], [], []]] foot []]'),
    (".TS\nlw(2i) n.\n\\fBbold\\fR\t\\(em\n.TE", '[Table(Left,Right) head [] body [[[Plain "<Strong bold>"], [Plain "—"]]] foot []]'),
    (".ds v 1.0\n.TS\nl l.\n \\fIplatform\\fP \ta\\ b \\*v\n.TE", '[Table(Left,Left) head [] body [[[Plain "<Emph platform>"], [Plain "a b 1.0"]]] foot []]'),
    (".TS\nl l l.\nx\tT{\nlong\ntext\nT}\ty\n.TE", '[Table(Left,Left,Left) head [] body [[[Plain "x"], [Plain "long text"], [Plain "y"]]] foot []]'),
    # "tab (x)" with a blank, and ".T&" bringing a new format mid-table
    (".TS\nallbox tab (:);\nlB lB.\nName:Value\n.T&\nl l\nl l.\na:b\n.TE", '[Table(Left,Left) head [] body [[[Plain "<Strong Name>"], [Plain "<Strong Value>"]], [[Plain "a"], [Plain "b"]]] foot []]'),
    # the tab character inside a text block is text of that cell
    (".TS\ntab(:);\nl l.\nT{\nhh:mm:ss\nT}:T{\nclock\nT}\n.TE", '[Table(Left,Left) head [] body [[[Plain "hh:mm:ss"], [Plain "clock"]]] foot []]'),
    # consecutive text blocks, with requests inside them
    (".TS\nl l.\nT{\nCommand\nT}\tT{\n.sp\nSource \\fBDir\\fR\n.I it\nT}\n.TE",
     '[Table(Left,Left) head [] body [[[Plain "Command"], [Plain "Source <Strong Dir> <Emph it>"]]] foot []]'),
    (".TS\nl l.\na\tT{\nnever\ncloses", '[Table(Left,Left) head [] body [[[Plain "a"], [Plain "never closes"]]] foot []]'),
    (".TS\nl.\n.SH After", '[Table(Left) head [] body [] foot [], Header 1{#after} "After"]'),
    (".TS\nx y\n.TE\nz", '[Para "z"]'),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_man_structure(text, expected):
    assert compact(text) == expected


# Forms of installed pages that lost or corrupted words; each is also read
# by groff, whose words ours must be.
REAL_FORMS = [
    # a layout request between ".TP" and its term prints nothing
    (".TP 15\n.PD 0\n.B \\-\\-interactive\n.TP\n.PD 1\n.B \\-a\nRun.",
     '[DefinitionList ["<Strong --interactive>": [[]], "<Strong -a>": [[Para "Run."]]]]'),
    # a condition between ".TP" and its term is run
    (".TP\n.if t .TP \\w'\\fIx\\fP'u+3n\n.I \"0 set_char_0\"\nbody",
     '[DefinitionList ["<Emph 0 set_char_0>": [[Para "body"]]]]'),
    # ".B" or ".I" without text before a macro line: the macro runs, and
    # the font waits for the text it sets (its tag, the next line), not
    # past a paragraph or heading
    (".B\n.IP KEY\ntext", '[DefinitionList ["<Strong KEY>": [[Para "text"]]]]'),
    (".B\n.TP\nterm\ntext\n.PP\n.I\n.br\nnext line\nrest", '[DefinitionList ["<Strong term>": [[Para "text"]]], Para "<Emph next line> rest"]'),
    (".B\n.PP\nplain\n.I\n.SH Head\nplain", '[Para "plain", Header 1{#head} "Head", Para "plain"]'),
    (".B c89\n.I\n.RB \"[\\-p]\"", '[Para "<Strong c89> [-p]"]'),
    (".B\n.SM NOTE\n.I\n.nop word\n.PP\n.SM\n.PP\nb", '[Para "NOTE <Emph word>", Para "b"]'),
    # ".ig" up to ".." or the named end is a comment
    ("a\n.ig\nhidden\n..\nb\n.ig XX\n..\nhid\n.XX\nc", '[Para "a b c"]'),
    # lettered items go on past the letters that are also numerals
    (".IP a)\none\n.IP b)\ntwo\n.IP c)\nthree\n.IP d)\nfour",
     '[OrderedList(1,LowerAlpha,OneParen) [[Para "one"], [Para "two"], [Para "three"], [Para "four"]]]'),
    (".IP I.\none\n.IP II.\ntwo", '[OrderedList(1,UpperRoman,Period) [[Para "one"], [Para "two"]]]'),
    # small type keeps its words; "nop" reads the rest of its line
    ("For each\n.SM JPEG\n,\n.SB PNG\nor\n.SM\nsmall words\n.de X\n.  nop Capitalise to use.\n..\n.X",
     '[Para "For each JPEG , <Strong PNG> or small words Capitalise to use."]'),
    # "\c" at a line's end joins the next text without a space
    ("For each\n.SM JPEG\\c\n,\n.B PNG\\c\ns or \\fIx\\fP\\c\n\\fBy\\fP z\\\\c\nw\n.br\na\\c\n.RS\nb\nc\n.RE",
     '[Para "For each JPEG, <Strong PNGs or> <Emph x><Strong y z\\c> w\\\\a", BlockQuote [Para "b c"]]'),
    # ".B", ".I" and small type alone print the next line: its "\\c" joins the line after it
    ("a\n.B\nfoo\\c\nbar b\n.PP\n.I\nital\\c\n.B bold\nrest\n.PP\n.SB\nsmall\\c\ntail",
     '[Para "a <Strong foobar b>", Para "<Emph ital><Strong bold> rest", Para "<Strong smalltail>"]'),
    ("[\\c\n.B \\-L\\ \\c\n.IR file [ .sfd ]\\c\n]", '[Para "[<Strong -L> <Emph file>[<Emph .sfd>]]"]'),
    # a rightward motion before "\c" keeps the gap after a bullet
    (".RS 4\n.ie n \\{\\\n\\h'-04'\\(bu\\h'+03'\\c\n.\\}\n.el \\{\\\n.sp -1\n.IP \\(bu 2.3\n.\\}\na list\n.RE",
     '[BlockQuote [Para "\u2022 a list"]]'),
    # ".BR" without arguments prints nothing: the next line is plain text
    (".TP\nnum_tc\n.BR\nNumber of traffic classes.", '[DefinitionList ["num_tc": [[Para "Number of traffic classes."]]]]'),
    # number registers count list items
    (".nr step 1 1\n.IP \\n[step]. 3\none\n.IP \\n+[step].\ntwo\n.PP\n.nr a 5\n.nr a +2\nv=\\na",
     '[OrderedList(1,Decimal,Period) [[Para "one"], [Para "two"]], Para "v=7"]'),
    # an escaped space after a font change still parts the words
    (".RB [ \\-H \\fI\\ pid\\fB \\fR]", '[Para "[<Strong -H> <Emph pid>]"]'),
    # a font escape inside a font request's text changes the font, as groff
    # sets it: bold, not bold italic
    (".IR idtype \" == \" \\fBP_PID\\fP\n.B a \\fIb\\fP c\n.I\nd \\fRe",
     '[Para "<Emph idtype> == <Strong P_PID> <Strong a> <Emph b> <Strong c> <Emph d> e"]'),
    # a string value: one leading quote dropped, read in copy mode
    ('.ds L" ""\n.ds x "  lead\n.ds k \\\\fBb\\\\fR\n\\*(L"q\\*(L" [\\*x] \\*k', '[Para "\"q\" [ lead] <Strong b>"]'),
    # alternating fonts glue their pieces in no-fill text too
    ('.nf\n.BI "int ioctl(" fd ", RND" request ", " param ");"\n.B a b\n.RI _syscall X ( type )\n.fi',
     "[CodeBlock 'int ioctl(fd, RNDrequest, param);\\na b\\n_syscallX(type)']"),
    # an item's mark inside a no-fill block, its lines indented as groff sets them
    (".nf\na\n.IP \"SC := [ \\fBm1\\fR BPS ]\"\n\\fBm1\\fR : slope\n.IP\nb\n.fi", "[CodeBlock 'a\\n\\nSC := [ m1 BPS ]\\n       m1 : slope\\n\\n       b']"),
    # size changes: one digit after a sign, two only after 1 to 3
    ("\\&\\s-11.0.16\\s0 and \\s+2big\\s-2 \\s10ten\\s0 \\s40forty\\s0 \\s-(12x\\s0 \\s+[3]y\\s0",
     '[Para "1.0.16 and big ten 0forty x y"]'),
    # literal texts compared in a condition
    ("a\n.if 'ps'ps' (Actually, the default.)\n.if 'ps'dvi' not shown\n.if !'a b'a b' not shown\n.if !'ps'dvi' shown\nb",
     '[Para "a (Actually, the default.) shown b"]'),
    # strings defined inside a no-fill block
    (".nf\n.ie n .ds Pi pi\n.el .ds Pi \\\\(*p\nbetween \\-\\*(Pi and \\*(Pi.\n.fi", "[CodeBlock 'between -pi and pi.']"),
    # a paragraph or a space inside a no-fill block is an empty line (the
    # synopses of the C library pages)
    (".nf\n.B #include <a.h>\n.PP\nint f(void);\n.sp\nint g;\n.sp 0\nint h;\n.fi",
     "[CodeBlock '#include <a.h>\\n\\nint f(void);\\n\\nint g;\\nint h;']"),
    # "\c" joins no-fill lines as it joins running text
    (".EX\n$ \\c\n.B cat /x/version\ndriver: 1\n.EE", "[CodeBlock '$ cat /x/version\\ndriver: 1']"),
    # an escape inside a bracketed name keeps its own brackets
    (".ds T> \\\\F[\\n[.fam]]\nlib\\*(T> a \\F[\\n[.fam]]b \\f[\\n[.f]]c \\s[\\n[.s]]d", '[Para "lib a b c d"]'),
    # a special character's \[name] inside a bracketed name does not nest
    ("x \\F[\\[rs]y \\f[\\[B]z w \\*[foo\\[bar] tail", '[Para "x y z w tail"]'),
    # a font left open before a font macro's line ends there (awk's synopsis)
    ("foo \\fBbold\n.I ital\nbaz", '[Para "foo <Strong bold> <Emph ital> baz"]'),
]


@pytest.mark.parametrize("text,expected", REAL_FORMS)
def test_real_page_forms(text, expected):
    assert compact(text) == expected


def groff(page, overstrike=False):
    """groff's terminal rendering of a page, with bold and italic as grotty
    overstrikes them or (by default) without."""
    program = need_program("groff")
    return subprocess.run([program, "-t", "-man", "-Tutf8", "-rHY=0", "-P", "-c" if overstrike else "-cbou"],
                          input=page.encode(), capture_output=True, timeout=60, check=True).stdout.decode()


def groff_words(page):
    body = [line for line in groff(page).split("\n") if line.strip()][1:-1]
    return re.findall(r"[^\W_]+", "\n".join(body))


def test_real_page_forms_words_match_groff():
    page = ".TH T 1\n" + "\n.PP\n".join(text for text, _ in REAL_FORMS) + "\n"
    assert re.findall(r"[^\W_]+", _velorin.convert("man", "plain", page)) == groff_words(page)


def table_grid(text):
    """The one table of a page: column alignments, head rows and body rows,
    a cell as its words with "@rows x columns" when it spans."""
    (table,) = read(text)["blocks"]
    assert table["t"] == "Table"
    _, _, colspecs, head, bodies, _ = table["c"]

    def cell(c):
        words = " ".join(x["c"] for b in c[4] for x in b["c"] if x["t"] == "Str")
        return words if (c[2], c[3]) == (1, 1) else f"{words}@{c[2]}x{c[3]}"

    def rows(rs):
        return [[cell(c) for c in r[1]] for r in rs]
    return ([s[0]["t"].removeprefix("Align") for s in colspecs], rows(head[1]), rows(bodies[0][3]))


# Data entries fill the format's entries other than "s" in order (extra ones
# are dropped, as the formatter drops them); "^" and a "\^" entry continue the
# cell above; rule lines neither take a format row nor end a span.
SPANNED_TABLES = [
    # a heading row spanning every column
    ("tab(;);\nc s\nl l.\nTitle\na;b", ["Left", "Left"], [], [["Title@1x2"], ["a", "b"]]),
    ("tab(;);\nc s s\nl c r.\nThe title\n_\na;b;c", ["Left", "Center", "Right"], [["The title@1x3"]], [["a", "b", "c"]]),
    ("tab(;);\nc s, l l.\nT{\nlong\ntitle\nT}\na;b", ["Left", "Left"], [], [["long title@1x2"], ["a", "b"]]),
    # a span in the middle; the data after it goes to the next column
    ("tab(;);\nl c s r\nl l l l.\na;mid;z;extra\n1;2;3;4", ["Left", "Left", "Left", "Left"], [],
     [["a", "mid@1x2", "z"], ["1", "2", "3", "4"]]),
    # spans in a ".T&" section, whose last row lays out the rows after it
    ("tab(;);\nl l.\na;b\n.T&\nc s\nl l.\nMid\nx;y", ["Left", "Left"], [], [["a", "b"], ["Mid@1x2"], ["x", "y"]]),
    ("tab(;);\nl l.\na;b\n.T&\nc s.\nMid\nx;y", ["Left", "Left"], [], [["a", "b"], ["Mid@1x2"], ["x@1x2"]]),
    # spans wider than the row's data
    ("tab(;);\nc s s\nl l l.\nT\na", ["Left", "Left", "Left"], [], [["T@1x3"], ["a", "", ""]]),
    ("tab(;);\nl s l\n^ s l.\nx;y\na;b\n;e", ["Left", "Default", "Left"], [], [["x@3x2", "y"], ["b"], ["e"]]),
    # row spans from the format and from "\^" data entries, across a rule line
    ("tab(;);\nl l\n^ l.\nx;y\na;b\n;e", ["Left", "Left"], [], [["x@3x1", "y"], ["b"], ["e"]]),
    ("tab(;);\nl l l.\nx;y;z\n1;2;3\n_\n\\^;b;\\^", ["Left", "Left", "Left"], [],
     [["x", "y", "z"], ["1@2x1", "2", "3@2x1"], ["b"]]),
    # nothing above to continue (the head's cells stay in the head): the
    # entry is an ordinary cell
    ("tab(;);\nl l.\nx;y\n_\n\\^;b", ["Left", "Left"], [["x", "y"]], [["", "b"]]),
    ("tab(;);\n^ l.\na;b", ["Default", "Left"], [], [["a", "b"]]),
    # a rule row of the format takes no data; a rule entry drops its data
    ("tab(;);\nc s s\n_ _ _\nl _ l.\nT\nx;y;z", ["Left", "Default", "Left"], [], [["T@1x3"], ["x", "", "z"]]),
]


@pytest.mark.parametrize("region,columns,head,body", SPANNED_TABLES)
def test_spanned_tables_keep_cells(region, columns, head, body):
    assert table_grid(".TS\n" + region + "\n.TE") == (columns, head, body)


def test_spanned_table_words_match_groff():
    page = (".TH X 1\n.SH A\n.TS\ntab(;);\nc s s\nl l l.\nTitle here\n_\na;b;c\n\\^;d;e\n"
            ".T&\nl c s.\nx;mid span;dropped\n.TE\n")
    theirs = groff_words(page)
    ours = re.findall(r"[^\W_]+", _velorin.convert("man", "plain", page))
    assert ours == theirs == "A Title here a b c d e x mid span".split()


def groff_bold_words(page, italic=False):
    """The words groff sets in bold (or italic), from grotty's overstrike."""
    body = [line for line in groff(page, overstrike=True).split("\n") if line.strip()][1:-1]
    pattern = r"_\x08(.)|(.)\x08\2|(?s:.)" if italic else r"(.)\x08\1|_\x08.|(?s:.)"
    styled = ["".join(m.group(1) if m.group(1) else " " for m in re.finditer(pattern, line)) for line in body]
    return re.findall(r"[^\W_]+", " ".join(styled))


def strong_words(blocks_json, kind="Strong"):
    """The words of the tree set in `kind`, each span read as one text."""
    out = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == kind:
                out.extend(re.findall(r"[^\W_]+", tree_text(x.get("c"))))
            else:
                walk(x.get("c"))
        elif isinstance(x, list):
            for y in x:
                walk(y)
    walk(blocks_json)
    return out


# The format's font keys ("b", "i", "fB") set their column's cells in that
# font, per format row (the attribute tables of the C library pages).
@pytest.mark.parametrize("region,expected", [
    ("tab(;);\nlbx lb lfI\nl l l.\nInterface;Attribute;Value\nT{\n.BR strchr ()\nT};Thread safety;MT-Safe",
     '[Table(Left,Left,Left) head [] body [[[Plain "<Strong Interface>"], [Plain "<Strong Attribute>"], '
     '[Plain "<Emph Value>"]], [[Plain "<Strong strchr>()"], [Plain "Thread safety"], [Plain "MT-Safe"]]] foot []]'),
    ("tab(;);\nlB s\nl lfB.\nTitle\na;b\nc;d",
     '[Table(Left,Left) head [] body [[[Plain "<Strong Title>"]], [[Plain "a"], [Plain "<Strong b>"]], '
     '[[Plain "c"], [Plain "<Strong d>"]]] foot []]'),
])
def test_table_format_fonts(region, expected):
    page = ".TS\n" + region + "\n.TE"
    assert compact(page) == expected
    assert strong_words(read(page)["blocks"]) == groff_bold_words(".TH T 1\n" + page + "\n")


# How groff reads a format's font names, and how a cell's font escapes run
# on into the next cells and rows unless the format sets a font.
@pytest.mark.parametrize("region,bold,italic", [
    # two-letter names end without a blank ("fCWl"), digits are positions,
    # "(name)" runs to its parenthesis
    ("tab(;);\nlfCWlfB lf(CB) lf3l.\na;b;c;d;e", ["b", "c", "d"], []),
    ("lf CW lfI.\nx\ty", [], ["y"]),
    # the header row of the terminfo capability tables
    ("l c l\nl l l.\n\\fBSuffix\tMeaning\tExample\\fP\n\\-\\fInn\\fP\tNumber of lines\taaa",
     ["Suffix", "Meaning", "Example"], ["nn"]),
    # a cell with a format font leaves roman behind; a text block neither
    # takes the running font nor changes it
    ("l lb l.\n\\fIa\tb\tc\nd\te\tf", ["b", "e"], ["a"]),
    ("l l l.\n\\fIa\tT{\nb\nT}\tc\nd\te\tf", [], ["a", "c", "d", "e", "f"]),
    # a request among the rows is no row (sysexits.h's ".PP")
    ("l lB.\na\tb\n.PP\nc\td", ["b", "d"], []),
    # ... but a text macro's words print, in its fonts
    ("l lB.\na\tb\n.B hello world\n.sp\n.IR x y\nc\td", ["b", "hello", "world", "d"], ["x"]),
])
def test_table_fonts_as_groff(region, bold, italic):
    page = ".TH T 1\n.TS\n" + region + "\n.TE\n"
    blocks_json = read(page)["blocks"]
    assert strong_words(blocks_json) == groff_bold_words(page) == bold
    assert strong_words(blocks_json, "Emph") == groff_bold_words(page, italic=True) == italic


# A font request alone on its line sets the next line: as a list term too
# (netstat's states, sysfs's entries). A blank line or ".sp" ends the
# paragraph but not the font (gcloud's "[a-z0-9\fI]." ran on).
@pytest.mark.parametrize("page,expected,bold,italic", [
    (".TP\n.I\nESTABLISHED\nThe socket.\n.TP\n.B\nFOO\nbar",
     '[DefinitionList ["<Emph ESTABLISHED>": [[Para "The socket."]], "<Strong FOO>": [[Para "bar"]]]]',
     ["FOO"], ["ESTABLISHED"]),
    ("chars [a\\fI].\n\nThese can\n.sp\nrun on\n.PP\nroman",
     '[Para "chars [a<Emph ].>", Para "<Emph These can>", Para "<Emph run on>", Para "roman"]',
     [], ["These", "can", "run", "on"]),
    # a font request ending in "\c" sets the line it joins in its font too
    (".B Vim\\c\n-doc files.\nnext line\n.PP\n.I it\\c\nalic",
     '[Para "<Strong Vim-doc files.> next line", Para "<Emph italic>"]', ["Vim", "doc", "files"], ["italic"]),
    # ... and every line after it that ends in "\c" too, one word; "\fP"
    # returns to the font before the request; the pending font waits past ".RS" and ".TP"
    (".I a\\c\n\\c\nb c\n.PP\n.B one\\c\ntwo \\fP three",
     '[Para "<Emph ab c>", Para "<Strong onetwo> three"]', ["onetwo"], ["ab", "c"]),
    (".B on\\c\n.RS\nx\n.RE\n.B one\\c\n.TP\nterm\nbody",
     '[Para "<Strong on>", BlockQuote [Para "<Strong x>"], Para "<Strong one>", '
     'DefinitionList ["<Strong term>": [[Para "body"]]]]', ["on", "x", "one", "term"], []),
    # "\fP" in a font request's arguments returns to the font before it
    # (xfontsel's resources)
    ('.B "pattern (\\fPclass\\fB Pattern)"\n.I "a \\fPb"',
     '[Para "<Strong pattern (>class <Strong Pattern)> <Emph a> b"]', ["pattern", "Pattern"], ["a"]),
    # indentation and fill requests keep the font; a ".TP" tag takes the
    # font running before it, its body starts roman
    ("\\fIa\n.in 4\nb\n.ti 2\nc\n.RS\nd\n.RE\n.TP\ne\nf\n.TP\n\\fBg\nh",
     '[Para "<Emph a>", Para "<Emph b>", Para "<Emph c>", BlockQuote [Para "<Emph d>"], '
     'DefinitionList ["<Emph e>": [[Para "f"]], "<Strong g>": [[Para "h"]]]]', ["g"], ["a", "b", "c", "d", "e"]),
    # a comment line after a bare font request is passed over
    ('.B\n.\\" c\ntext', '[Para "<Strong text>"]', ["text"], []),
    # "ft" before a tag sets it
    (".TP\n.ft B\nterm\nbody\n.TP\n.ft I\n.ft P\nt\nb",
     '[DefinitionList ["<Strong term>": [[Para "body"]], "t": [[Para "b"]]]]', ["term"], []),
    # a small-type request sets its tag as in running text, bold for ".SB"
    # (xdvi's editor commands), and a page's own macro prints its tag
    (".TP\n.SB emacsclient --no-wait\nolder\n.TP\n.SM\nsmall\nbody",
     '[DefinitionList ["<Strong emacsclient --no-wait>": [[Para "older"]], "small": [[Para "body"]]]]',
     ["emacsclient", "no", "wait"], []),
    (".de XX\n\\fI\\\\$1\\fR \\\\$2\n..\n.TP\n.XX a b\nbody",
     '[DefinitionList ["<Emph a> b": [[Para "body"]]]]', [], ["a"]),
    # blank lines before a tag only space the item; a heading request
    # there prints its title as the tag, in bold, past ".PD" too (kill's
    # NOTES, gcloud's "1st-gen repository settings" in the running bold)
    (".TP\n\n\n\\fBbold\n\nbody\n.TP\n.PD\n.SH NOTES\ntext",
     '[DefinitionList ["<Strong bold>": [[Para "body"]], "<Strong NOTES>": [[Para "text"]]]]',
     ["bold", "NOTES"], []),
    # another item before the tag replaces this one, after a blank line
    # too, or from a page's macro: its tag is the next line
    (".TP\n\n.TP\nfoo\nbody\n.TP\n.TP\n\\fBbar\nbody",
     '[DefinitionList ["foo": [[Para "body"]], "<Strong bar>": [[Para "body"]]]]', ["bar"], []),
    (".de XX\n.TP\n..\n.TP\n.XX\n\\fItag\nbody", '[DefinitionList ["<Emph tag>": [[Para "body"]]]]', [], ["tag"]),
    # past ".PD 0", small type and a page's own macro still set the tag
    (".TP\n.PD 0\n.SB tag\nbody\n.TP\n.PD 0\n.SM\nsmall\nbody",
     '[DefinitionList ["<Strong tag>": [[Para "body"]], "small": [[Para "body"]]]]', ["tag"], []),
    (".de XX\n\\fI\\\\$1\n..\n.TP\n.PD 0\n.XX it\nbody", '[DefinitionList ["<Emph it>": [[Para "body"]]]]', [], ["it"]),
    # a further tag before any tag adds no line: the tag is the text after it
    (".TP\n.TQ\nfoo\nbody\n.TP\nbar\nmore",
     '[DefinitionList ["foo": [[Para "body"]], "bar": [[Para "more"]]]]', [], []),
    # a blank line after a tag is its body: the next item follows it, also
    # from a page's macro whose second argument is missing
    (".de XX\n.TP\n\\\\$1\n\\\\$2\n..\n.XX one\n.XX two \"body two\"",
     '[DefinitionList ["one": [[]], "two": [[Para "body two"]]]]', [], []),
    (".TP\none\n\n.PP\ntext", '[DefinitionList ["one": [[]]], Para "text"]', [], []),
    # a heading without a title before an item leaves the title empty; the
    # tag keeps the heading's bold
    (".SH\n.TP\nfoo\nbody\n.SH\n.PP\ntext",
     '[Header 1{#section} "", DefinitionList ["<Strong foo>": [[Para "body"]]], Header 1{#section-1} "", Para "text"]',
     ["foo"], []),
    # a paragraph inside a table's text block sets roman again (pgbench's
    # bold header row of ".PP" blocks)
    (".TS\nallbox tab(:);\nlB lB.\nT{\n.PP\nOperator\nT}:T{\nPlain\nT}\n.TE",
     '[Table(Left,Left) head [] body [[[Plain "Operator"], [Plain "<Strong Plain>"]]] foot []]', ["Plain"], []),
    # so does ".IP", whose mark keeps the bold; a tag (".TQ") keeps it all
    (".TS\nallbox tab(:);\nlB lB lB.\nT{\n.TQ\nTag\nT}:T{\n.IP\nOperator\nT}:T{\n.IP x\nPlain\nT}\n.TE",
     '[Table(Left,Left,Left) head [] body [[[Plain "<Strong Tag>"], [Plain "Operator"], [Plain "<Strong x> Plain"]]] foot []]',
     ["Tag", "x"], []),
    # the page's last newline, or a comment after it, is no blank line: a
    # closing tag stays a paragraph (makejvf.1)
    (".TP 5\ntag at end", '[Para "tag at end"]', [], []),
    (".TP 5\ntag at end\n.\\\" c", '[Para "tag at end"]', [], []),
    # a blank line past a comment still makes the item's body
    (".TP\none\n.\\\" c\n\n.TP\ntwo\nbody", '[DefinitionList ["one": [[]], "two": [[Para "body"]]]]', [], []),
    # an untitled heading before ".TQ" leaves a bold tag, and ".TQ" after a
    # body opens the next item
    (".SH\n.TQ\nfoo\nbody", '[Header 1{#section} "", DefinitionList ["<Strong foo>": [[Para "body"]]]]', ["foo"], []),
    (".TP\na\nbody\n.TQ\nb\nbody2", '[DefinitionList ["a": [[Para "body"]], "b": [[Para "body2"]]]]', [], []),
])
def test_fonts_past_requests_as_groff(page, expected, bold, italic):
    page = ".TH T 1\n.SH S\n" + page + "\n"
    assert compact(page).removeprefix('[Header 1{#s} "S", ') == expected.removeprefix("[")
    blocks_json = read(page)["blocks"][1:]
    assert strong_words(blocks_json) == groff_bold_words(page)[1:] == bold
    assert strong_words(blocks_json, "Emph") == groff_bold_words(page, italic=True) == italic


# Where a heading follows: bodiless tags ending in a blank line are set as
# with no blank line, the last a paragraph (add-apt-repository.1), and an untitled
# heading before a heading is dropped. groff's bold words are the titles'.
@pytest.mark.parametrize("page,expected", [
    (".TP\na\n.TP\nb\n.TP\nc\n\n.SH X\nmore",
     '[DefinitionList ["a": [[]], "b": [[]], "c": [[]]], Header 1{#x} "X", Para "more"]'),
    (".SH\n.SH REAL\ntext", '[Header 1{#real} "REAL", Para "text"]'),
    # An empty tag at the page's end prints nothing.
    (".TP\na\nbody\n.TQ", '[DefinitionList ["a": [[Para "body"]]]]'),
    (".TP\na\nbody\n.TQ\n.TQ", '[DefinitionList ["a": [[Para "body"]]]]'),
])
def test_tags_and_untitled_headings_before_headings(page, expected):
    page = ".TH T 1\n.SH S\n" + page + "\n"
    assert compact(page).removeprefix('[Header 1{#s} "S", ') == expected.removeprefix("[")
    blocks_json = read(page)["blocks"][1:]
    titles = [w for b in blocks_json if b["t"] == "Header" for w in re.findall(r"[^\W_]+", tree_text(b["c"][2]))]
    assert titles + strong_words(blocks_json) == groff_bold_words(page)[1:]


# A subsection heading awaited as a tag runs in with the text after it, on
# one line and with no tag's gap ("Sub more"): whether it is a tag cannot be
# told, so only its words and bold are held to.
def test_subsection_heading_as_tag_keeps_words_and_bold():
    page = ".TH T 1\n.SH S\n.TP\n.SS\nSub\nmore\n"
    blocks_json = read(page)["blocks"][1:]
    assert strong_words(blocks_json) == groff_bold_words(page)[1:] == ["Sub"]
    assert re.findall(r"\w+", tree_text(blocks_json, para_gaps=True)) == ["Sub", "more"]


def link_words(x):
    """The words of the tree's link texts."""
    if isinstance(x, dict):
        own = re.findall(r"[^\W_]+", tree_text(x["c"][1])) if x.get("t") == "Link" else []
        return own + link_words(x.get("c"))
    return [w for y in x for w in link_words(y)] if isinstance(x, list) else []


# Where the running font goes past links, spacing, tables, no-fill blocks and
# "\c" chains: the bold and italic words as groff prints them. A link's text
# is set apart as a link, not in a font, so its words are left out.
@pytest.mark.parametrize("page,bold,italic", [
    # the text after ".UE" moves the running font (mount.8)
    (".mso www.tmac\nfrom \\fI\\c\n.URL \"ftp://x\" \"\" \"\\fP.\"\n.RE\n.sp\nnext", [], []),
    # ".sp" keeps a pending "\c" font; a blank line ends it
    (".B z\\c\n.sp 2\nafter3\n.PP\n.B y\\c\n\nafter4", ["z", "after3", "y"], []),
    # a no-fill block's font escapes move the running font; ".EX" keeps it
    ("see \\fIfoo\n.nf\n\\fRline one\n.fi\ntext after", [], ["foo"]),
    ("see \\fIfoo\n.EX\n\\fRline one\n.EE\ntext after", [], ["foo", "text", "after"]),
    # a "\\c" chain runs on in the font each line ends in; "\\fP" returns
    # to the font before it
    (".B a\\fIb\\c\nc\\fPd\\fP e", ["a", "d"], ["bc", "e"]),
    (".B a\\c\n\\fIb\\c\nc\\c\nd", ["a"], ["bcd"]),
    ("\\fIit\n.B x\\c\n\\fPy", ["x"], ["it", "y"]),
])
def test_running_font_as_groff(page, bold, italic):
    page = ".TH T 1\n.SH S\n" + page + "\n"
    blocks_json = read(page)["blocks"][1:]
    links = link_words(blocks_json)
    assert strong_words(blocks_json) == [w for w in groff_bold_words(page)[1:] if w not in links] == bold
    assert strong_words(blocks_json, "Emph") == [w for w in groff_bold_words(page, italic=True)
                                                 if w not in links] == italic

def test_line_ends_and_identifiers():
    page = ".SH Über Straße\n.SH 1 Straße\ntext\r\nmore\r\r\n"
    assert read(page.replace("\r\n", "\n")) != read(page)
    assert read(".SH A\r\nb\r\n") == read(".SH A\nb\n")
    assert compact("a\r\r\nb") == '[Para "a\r b"]'
    assert compact(".SH Über Straße") == '[Header 1{#über-straße} "Über Straße"]'
    assert compact(".SH Über Straße", extensions=["+ascii_identifiers"]) == '[Header 1{#uber-strae} "Über Straße"]'
    assert compact(".SH 1 Über", extensions=["+ascii_identifiers"]) == '[Header 1{#uber} "1 Über"]'
    assert compact(".SH A b", extensions=["+gfm_auto_identifiers"]) == '[Header 1{#a-b} "A b"]'
    assert blocks(json.loads(_velorin.convert("man-auto_identifiers", "json", ".SH A b"))["blocks"]) == \
        '[Header 1 "A b"]'


def test_title_metadata():
    meta = read('.TH TOOL 1 2024-01-01 Footer Header\n.TH X ""')["meta"]
    text = {k: "".join(i.get("c", " ") for i in v["c"]) for k, v in meta.items()}
    assert text == {"title": "X", "section": "1", "date": "2024-01-01", "footer": "Footer", "header": "Header"}
    # A title given as one string, set by a condition: its arguments split
    # once the string is in (the header groff prints is "rpcgen(1)").
    meta = read('.nr X\n.if \\nX=0 .ds x} rpcgen 1 "" "\\&"\n.TH \\*(x}\n')["meta"]
    assert {k: "".join(i.get("c", " ") for i in v["c"]) for k, v in meta.items() if v["c"]} == \
        {"title": "rpcgen", "section": "1"}


# A request's line has its strings and registers put in before its
# arguments are split, as groff reads it; each line when it is reached.
@pytest.mark.parametrize("page, expected", [
    ('.ds a one two\n.BR \\*a', '[Para "<Strong one>two"]'),
    ('.ds o "\\-f "the file"\n.OP \\*o', '[Para "[ <Strong -f> <Emph the file> ]"]'),
    ('.nr n 4\n.ds m \\nn.\n.IP \\*m\nitem', '[OrderedList(4,Decimal,Period) [[Para "item"]]]'),
    ('.ds v foo\n.if \'\\*v\'foo\' yes\n.if \'\\*v\'bar\' no', '[Para "yes"]'),
    # a definition made by a macro counts for the lines after it
    ('.ds v early\n.de M\n.ds v late\n.B \\\\*v\n..\n.M', '[Para "<Strong late>"]'),
    ('.de M\n.B \\\\$1\n..\n.ds w "a b"\n.M \\*w', '[Para "<Strong a>"]'),
    # escaped backslashes, glyph names and formatter registers stay as written
    ('.B \\\\*x \\(*a \\n(.l', '[Para "<Strong \\*x α>"]'),
    # a stepped register steps once in a string's value and a macro's
    # argument; a macro's body takes strings as it is defined; a comment
    # that a string brings in ends the line
    ('.nr c 0 1\n.ds s \\n+c\n.B \\*s \\*s\n.de M\n.I \\\\$1 \\\\$1\n..\n.M \\n+c',
     '[Para "<Strong 1 1> <Emph 2 2>"]'),
    ('.ds x early\n.de M\n.B \\*x\n..\n.ds x late\n.M', '[Para "<Strong early>"]'),
    ('.ds c \\\\"\n.B x \\*c y', '[Para "<Strong x>"]'),
])
def test_request_lines_interpolated(page, expected):
    assert compact(page) == expected


def test_request_interpolation_is_charged():
    # A long line of references to a long string stops putting them in
    # once the page's allowance is spent.
    page = ".ds x " + "y" * 1000 + "\n.B " + "\\*x" * 100_000 + "\n"
    out = _velorin.convert("man", "json", page)
    assert len(out) < 20_000_000


@pytest.mark.parametrize("motions", [
    ".nf\n" + "\\h'999n'x\n" * 300 + ".fi\n",
    "a\\h'300n'b\n" * 1000,
])
def test_motions_leave_strings_their_allowance(motions):
    # Spaces of wide motions are paid from an allowance of their own: the
    # strings after them are all put in.
    out = _velorin.convert("man", "plain", ".ds S hello\n" + motions + "w \\*S\n" * 300)
    assert out.count("hello") == 300


@pytest.mark.parametrize("page", [
    ".RS\n" * 1_000_000,
    "\\\\\\\n" * 100_000,
    "\\fB\\fI" * 200_000 + "x",
    ".TP\nterm\n" * 50_000,
    ".de a\n.b\n.b\n..\n.de b\n.c\n.c\n..\n.de c\n.a\nline\n..\n.a\n" + ".a\n" * 1000,
    ".ds x \\*x\\*x\\*x\\*x\\*x\\*x\\*x\\*x\\*x\\*x\n" + "\\*x\n" * 10,
    ".TS\n" + "l" * 100_000 + ".\n" + "a\n" * 100_000 + ".TE\n",
    # tab stops by the thousand and far away; no-fill tags that never come
    ".nf\n.ta " + "+1n " * 100_000 + "\n" + "a\t" * 100_000 + "\n.ta 99999i T 99999i\n" + "\t" * 100_000,
    ".TP\n.nf\n" * 50_000 + ".HP 99\nx\ny\n" * 10_000,
    # a tab on each of many joined lines
    ".nf\n.ta 1\n" + "a\t\\c\n" * 200_000,
    # conditions with nothing to test
    ".if", ".if !", ".ie\n.el x", ".if '", ".if !''",
])
def test_hostile_pages_convert(page):
    _velorin.convert("man", "json", page)


@pytest.mark.parametrize("fmt,rows,first", [
    ("l" + "s" * 99_999 + ".", 100_000, (1, 100_000)),
    ("l" * 100_000 + "\n" + "^" * 100_000 + ".", 100_000, (100_000, 1)),
])
def test_wide_spanned_formats_stay_bounded(fmt, rows, first):
    # Columns that no data entry fills are paid from the filler allowance;
    # once it is spent rows keep the columns their data fills.
    out = _velorin.convert("man", "json", ".TS\n" + fmt + "\n" + "a\n" * rows + ".TE\n")
    assert len(out) < 20_000_000
    (table,) = json.loads(out)["blocks"]
    body = table["c"][4][0][3]
    assert len(body) == rows
    assert tuple(body[0][1][0][2:4]) == first
    assert sum(len(r[1]) for r in body) < 300_000


@pytest.mark.parametrize("page,lines", [
    (".nf\n.ta 99i\n" + "\tx\n" * 100_000 + ".fi\n", 100_000),
    (".nf\n.HP 99\n" + "x\n" * 1_000_000 + ".fi\n", 1_000_000),
])
def test_made_up_spaces_stay_bounded(page, lines):
    # Tab padding and item indentation are paid from the filler allowance;
    # once it is spent each stands as one space, and no word is lost.
    out = _velorin.convert("man", "json", page)
    assert len(out) < 40_000_000
    (code,) = json.loads(out)["blocks"]
    text = code["c"][1].split("\n")
    assert len(text) == lines and all(x.strip() == "x" for x in text)
    assert text[-1] == " x"


def test_macro_budget_stops_expansion():
    macros = "".join(f".de m{i}\n.m{i + 1}\n.m{i + 1}\n..\n" for i in range(20)) + ".de m20\nword\n..\n"
    doc = read(macros + ".m0\n.SH After\nrest")
    words = doc["blocks"][0]["c"]
    assert 0 < sum(1 for w in words if w["t"] == "Str") < 100_000
    assert compact(macros + ".m0\n.SH After\nrest").endswith('Header 1{#after} "After", Para "rest"]')


# A page in the form generated preambles use (own macros with comments on
# their definition lines, block conditions, a no-fill region opened and
# closed by macros, a table with escapes, bold list terms): our words are
# the words groff prints, header and footer aside.
GENERATED_PAGE = r""".de Sp \" Vertical space (when we can't use .PP)
.if t .sp .5v
.if n .sp
..
.de Vb \" Begin verbatim text
.ft CW
.nf
.ne \\$1
..
.de Ve \" End verbatim text
.ft R
.fi
..
.ie n \{\
.    ds -- \(*W-
.    ds C` ""
.\}
.el\{\
.    ds -- \|\(em\|
.\}
.if \nF>0 \{\
.    de IX
.    tm Index:\\$1\t\\n%\t"\\$2"
..
.\}
.als Vx Vb
.TH TOOL 1 "2024-01-01" "tool 1.0" "User Commands"
.SH NAME
tool \- do things \*(-- well
.SH SYNOPSIS
\fBtool\fR [\fB\-a\fR] \fIfile\fR
.SH OPTIONS
.IP "\fB\-a\fR, \fB\-\-all\fR" 4
.IX Item "-a, --all"
Show all entries.
.Sp
Even hidden ones.
.SH EXAMPLE
.Vx 2
\&  tool \-a file
\&  tool file
.Ve
.SH PLATFORMS
.TS
tab(:);
l l.
\fIplatform\fP:support
linux:full
.TE
"""


def test_generated_page_words_match_groff():
    theirs = groff_words(GENERATED_PAGE)
    ours = re.findall(r"[^\W_]+", _velorin.convert("man", "plain", GENERATED_PAGE))
    assert ours == theirs


def test_font_escapes_bold_as_groff():
    # inside font requests, past a line's end, by mounting position
    page = (".TH T 1\n.IR idtype \" == \" \\fBP_PID\\fP\n.B a \\fIb\\fP c\n.BR x [ =\\fIWHEN\\fP ]\n"
            ".PP\n\\fBThis is\nonce added.\\fR\n.PP\nafter \\f3three\\f1\n")
    assert strong_words(read(page)["blocks"]) == groff_bold_words(page) == \
        ["P", "PID", "a", "c", "x", "This", "is", "once", "added", "three"]


def groff_lines(page):
    """groff's terminal lines of a page, overstrike removed."""
    return [x.rstrip() for x in groff(page).splitlines()]


def stands_in(lines, code):
    """Whether the code's lines are consecutive lines of `lines`, each at
    the same indentation relative to the first."""
    want = code.split("\n")
    for i in range(len(lines) - len(want) + 1):
        base = len(lines[i]) - len(want[0])
        if base >= 0 and all(lines[i + k][:base].strip() == "" and lines[i + k][base:] == w
                             for k, w in enumerate(want)):
            return True
    return False


# Layout inside no-fill text as groff sets it: tab stops set with "ta"
# (the library pages' prototypes and structures), items' marks and
# indentation, and a list tag that is the first line of a no-fill block.
def first_code(node):
    """The text of the first code block in the tree, at any depth."""
    if isinstance(node, dict):
        if node.get("t") == "CodeBlock":
            return node["c"][1]
        node = node.get("c")
    if isinstance(node, list):
        for x in node:
            if (found := first_code(x)) is not None:
                return found
    return None


@pytest.mark.parametrize("body, code", [
    (".nf\n.ta 1.0i 3.0i\na\tb\tc\n\tx\n.ta 4n +6n T 3n\na\tb\tc\td\te\n.ta 8 12R\nk\tv\t42\n.fi",
     "a         b                   c\n          x\na   b     c  d  e\nk       v 42"),
    (".nf\n.ie n .ta 0.8i\n.el .ta 0.5i\nint\t x;\n.fi", "int      x;"),
    (".nf\n.ta .5i +\\w'unsigned char\\0\\0'u\n\tint32_t\ttt_utoff;\n\tunsigned char\ttt_isdst;\n.fi",
     "     int32_t        tt_utoff;\n     unsigned char  tt_isdst;"),
    # past the last stop a tab moves nothing
    (".nf\n.ta 4\nab\tc\td\n.fi", "ab  cd"),
    (".nf\n.IP\nFor sys:\nA    a.cnf\n.IP\nFor user:\nB    b.cnf\n.fi",
     "For sys:\nA    a.cnf\n\nFor user:\nB    b.cnf"),
    (".nf\nhead\n.IP 1. 4\nmarked\nnext\n.IP 10000. 4\nlong\n.PP\nback\n.fi",
     "head\n\n1.  marked\n    next\n\n10000.\n    long\n\nback"),
    (".nf\ntypedef x;\n.HP\nint f (int a,\nint b);\n.HP 3\nvoid g (void\n);\n.fi",
     "typedef x;\n\nint f (int a,\n       int b);\n\nvoid g (void\n   );"),
    # under an item the stops count from its indentation, which an item
    # without one keeps
    (".nf\n.ta 10\n.IP 1. 4\na\tb\n.IP 2.\nc\td\n.fi", "1.  a         b\n\n2.  c         d"),
    # stops rounded in basic units; one not right of the last is dropped
    (".nf\n.ta 1.3c 2.7c\na\tb\tc\n.ta 8 4\na\tb\tc\n.fi", "a    b     c\na       bc"),
    # indented blocks, indentation and temporary indentation move the lines
    (".nf\na\n.RS\nb\n.RS 3\nc\n.RE\nd\n.RE\ne\n.fi", "a\n       b\n          c\n       d\ne"),
    (".nf\na\n.in +4m\nb\n.in -2\nc\n.in\nd\n.ti +3\ne\nf\n.fi", "a\n    b\n  c\n    d\n       e\n    f"),
    # a bare number is measured from the page's edge, the margin seven in
    (".nf\na\n.in 10\nb\n.ti 9\nc\n.fi", "a\n   b\n  c"),
    # also left of the margin, in an indented block and in an item
    (".nf\nd\n.in 4\ne\n.in 10\nf\n.fi", "   d\ne\n      f"),
    (".RS\n.nf\na\n.in 4\nb\n.in 10\nc\n.fi\n.RE", "          a\nb\n      c"),
    (".TP\ntag\n.nf\ng\n.in 4\nh\n.in 20\ni\n.fi", "          g\nh\n                i"),
    # an item's tag is the line after ".TP"; a paragraph drops ".in"
    (".nf\na\n.TP\ntag\nbody1\nbody2\n.TP 4\nlongtag\nbody3\n.in +2\nbody4\n.PP\nz\n.fi",
     "a\n\ntag    body1\n       body2\n\nlongtag\n    body3\n      body4\n\nz"),
    # after a paragraph's or an item's space no other space is made until a line is set
    (".nf\na\n.PP\n.IP x\nb\n.PP\n\nc\n.PP\n.sp\nd\n.fi", "a\n\nx      b\n\nc\n\nd"),
    # spaces rounded to whole lines as a terminal rounds them
    (".nf\na\n.sp .5\nb\n.sp .7\nc\n.sp 1.5\nd\n.sp 2\ne\n.sp 1.7\nf\n.fi", "a\nb\n\nc\n\nd\n\n\ne\n\n\nf"),
    # indentations in any unit (uri.7's ".HP 0.2i")
    (".nf\n.HP 0.2i\nscheme = a |\nb\n.fi", "scheme = a |\n  b"),
    # an indented block inside an item starts at the item's indentation
    (".nf\n.IP x 4\nitem\n.RS\nin\n.RE\nout\n.fi", "x   item\n    in\nout"),
    # a break right after an item leaves its tag on a line of its own
    (".nf\na\n.IP x 4\n\nbody\n.TP\ntag\n.sp\nbody2\n.IP y 4\n.br\nz\n.IP w 4\n.sp 2\nv\n.fi",
     "a\n\nx\n\n    body\n\ntag\n\n    body2\n\ny\n    z\n\nw\n\n\n    v"),
    # indentations rounded to columns as a terminal rounds them, and a mark
    # that leaves no space before its body on a line of its own
    (".nf\na\n.RS 1c\nb\n.RE\n.RS 2.6\nc\n.RE\n.IP x 1.9\nd\n.IP y 60u\ne\n.fi",
     "a\n    b\n   c\n\nx\n  d\n\ny e"),
    (".nf\na\n.in +12u\nb\n.ti +36u\nc\n.fi", "a\nb\n c"),
    # widths holding blanks in indentations and registers; an empty one
    (".nf\na\n.in +\\w'a b'u\nb\n.ti +\\w'a b'u\nc\nd\n.nr W \\w'a b'u+24\n.in +\\nWu\ne\n.fi",
     "a\n   b\n      c\n   d\n       e"),
    (".nf\na\n.in +2\nb\n.in \"\"\nc\n.ti \"\"\nd\n.fi", "a\n  b\nc\nd"),
    # comments and requests that print nothing stand before a tag
    (".nf\na\n.TP\n.\\\" note\n.PD 0\n.XX\n.ds s t\n.if n .ne 2\ntag\nbody\n.fi", "a\n\ntag    body"),
])
def test_no_fill_layout_as_groff(body, code):
    page = ".TH T 1\n.SH A\n" + body + "\n"
    assert first_code(read(page)["blocks"]) == code
    assert stands_in(groff_lines(page), code)


@pytest.mark.parametrize("body, term, bold, code", [
    # a font request, or "ft", sets the tag of a no-fill block
    (".TP\n.nf\n.B term\nbody\nbody2\n.fi", "term", True, "body\nbody2"),
    (".TP\n.nf\n.ft B\nterm\nbody\nbody2\n.fi", "term", True, "body\nbody2"),
    # another request leaves the tag empty
    (".TP\n.nf\n.XX\nbody\n.fi", "", False, "body"),
    # stops set before the tag hold in the body
    (".TP\n.ta 6\n.nf\nterm\na\tb\n.fi", "term", False, "a     b"),
])
def test_no_fill_item_tag_as_groff(body, term, bold, code):
    page = ".TH T 1\n.SH A\n" + body + "\n"
    [[tag, [got]]] = read(page)["blocks"][1]["c"]
    assert tree_text(tag) == term and strong_words([{"t": "Para", "c": tag}]) == (["term"] if bold else [])
    assert got == [{"t": "CodeBlock", "c": [["", [], []], code]}]
    first, *rest = code.split("\n")
    lines = groff_lines(page)
    at = next(i for i, x in enumerate(lines) if re.fullmatch(r" *" + re.escape(term) + r" *" + re.escape(first), x))
    assert [x.strip() for x in lines[at + 1:at + 1 + len(rest)]] == rest


@pytest.mark.parametrize("body, code", [
    # "DT" gives back the tabs as written
    (".nf\n.ta 6\na\tb\n.DT\nc\td\n.fi", "a     b\nc\td"),
    # a stop past the bound parts the words; huge values are capped
    (".nf\n.ta 5 3000\na\tb\tc\n.ta 99999999999999i\nd\te\n.fi", "a    b c\nd e"),
])
def test_no_fill_stops_reset_and_bound(body, code):
    assert read(body)["blocks"] == [{"t": "CodeBlock", "c": [["", [], []], code]}]


def test_no_fill_list_tag_is_the_term():
    # The X library pages' prototype macro: ".TP", ".nf", tab stops, then
    # the function's line as the tag and its parameters as the body. The
    # tag was an empty term and the parameters lost their indentation.
    page = (".TH T 3\n.SH A\n.de PS\n.sp\n.ns\n.TP \\\\$1\n.na\n.nf\n.ie n  .ta 0.8i 3.0i\n.el    .ta 0.5i 2.0i\n..\n"
            ".de PE\n.br\n.ad\n.fi\n.sp\n..\n.PS\n\\fBFcBool\\fP \\fBXftInit\\fP (\n"
            "\t\\fB_Xconst char\\fP\t*\\fIconfig\\fP);\n.PE\nafter\n")
    [item] = read(page)["blocks"][1]["c"]
    term, [[code, after]] = item
    assert tree_text(term) == "FcBool XftInit (" and strong_words([{"t": "Para", "c": term}]) == ["FcBool", "XftInit"]
    lines = groff_lines(page)
    tag = next(i for i, x in enumerate(lines) if x.endswith("FcBool XftInit ("))
    assert lines[tag + 1] == " " * (len(lines[tag]) - len("FcBool XftInit (") + 7) + code["c"][1]
    assert after["t"] == "Para"


# Integer expressions in conditions and registers, each line's word shown
# when its condition holds: groff shows the same words.
CONDITIONS = [
    ("1+2*3=9", True), ("1+2*3=7", False), ("(1 + 1 = 2)", True), ("1+(2 + 3)=6", True),
    ("3-5", False), ("-3+5=2", True), ("5*-1=-5", True), ("7/2=3", True), ("7%3=1", True),
    ("2>?5=5", True), ("2<?5=2", True), ("(1:0)&1", True), ("1&0", False), ("1.7=1", True),
    ("0.5m=12", True), ("1i=240", True), ("1v=40", True), ("\\n(.H=24", True), ("\\n[.g]", True),
    ("(\\n(.H=4u)&(1m=24u)", False), ("\\w'ab c'=96", True), ("!\\nF==1", True), ("\\nQ", False),
    ("\\nZ==3", True), ("\\nZ>=4", False), ("\\nW=5", True), ("rZ", True), ("!rQQ", True),
    ("4/0", False), ("o", True), ("e", False), ("--1", True), ("\\n(Z=3", True), ("\\nZ3=33", True),
    ("\\nB=0", True), ("\\nW5u=55", True),
]


def test_condition_expressions_as_groff():
    lines = [".TH T 1", ".SH A", ".nr Z 3", ".nr W \\nZ+2", ".nr B 99999999999999999999"]
    lines += [f".if {cond} w{i}" for i, (cond, _) in enumerate(CONDITIONS)]
    page = "\n".join(lines) + "\n"
    shown = {f"w{i}" for i, (_, holds) in enumerate(CONDITIONS) if holds}
    assert set(tree_text(read(page)["blocks"][1:]).split()) == shown
    assert set(re.findall(r"\bw\d+\b", groff(page))) == shown


@pytest.mark.parametrize("page, expected", [
    # the number of a macro's arguments decides which branch it takes
    (".de OM\n.ie \\\\n(.$-1 \\\n.RI \"[\\fB\\\\$1\\fP\" \"\\ \\\\$2\" \"]...\"\n.el \\\n.RB \"[\" \"\\\\$1\" \"]...\"\n..\n"
     ".OM \\-e expr\n.OM \\-q", '[Para "[<Strong -e> <Emph expr>]... [<Strong -q>]..."]'),
    (".de Ip\n.ie \\\\n(.$>=3 hi\n.el lo\nn=\\\\n[.$]\n..\n.Ip a b c\n.Ip a", '[Para "hi n=3 lo n=1"]'),
    # a changed control character: "." opens text until it comes back
    (".nf\n.cc |\n.x = 1\n|B y\n|cc .\n.B z\n.fi", "[CodeBlock '.x = 1\\ny\\nz']"),
    (".c2 !\n!B a\n'B b\n.c2\n'B c", '[Para "<Strong a> \'B b <Strong c>"]'),
])
def test_argument_counts_and_control_characters(page, expected):
    assert compact(page) == expected


# A changed control character: a macro or ignored block still ends at a
# line opened by "."; a "cc" inside an ignored block is never run; what
# follows a condition is read with the chosen character; a macro's body
# is read with the character in force at its call. The argument count
# with one backslash is read as the body is stored.
@pytest.mark.parametrize("body, words", [
    # (groff's own macros need ".", so only requests run under "#")
    (".cc #\n#de XX\nin\n#ds s S\n..\n#XX\nafter \\*s\n#cc .\n.SH NEXT\nmore", "in after S NEXT more"),
    (".cc #\n#ig\nhid\n#.\nstill\n..\n#cc .\nafter", "after"),
    (".nf\n.cc |\n|ig\n|cc .\n..\n|ft B\nyy\n|cc .\n.ft R\nz\n.fi", "yy z"),
    (".cc #\n#ds s no\n#if n #ds s yes\n#ie n #ds t bold\n#el #ds t nope\n#if n .ft B\n\\*s \\*t\n#cc .",
     "ft B yes bold"),
    (".cc #\n#de XX\n#B in\n..\n#cc .\n.XX\nafter", "B in after"),
    (".de XX\nn=\\n(.$ m=\\\\n(.$\n..\n.XX a b", "n 0 m 2"),
    # a string holding the count, read where no macro runs; the formatter's registers print
    (".ds s \\\\n(.$\n.de XX\na=\\*s\n..\n.XX p q\nc=\\*s \\n(.g", "a 0 c 0 1"),
])
def test_definitions_as_groff(body, words):
    page = ".TH T 1\n.SH A\n" + body + "\n"
    ours = re.findall(r"[^\W_]+", _velorin.convert("man", "plain", page))
    assert ours == groff_words(page) == ["A"] + words.split()


@pytest.mark.parametrize("src, want", [
    (".IP a\t x\nbody\n", "a\n\n  body"),
    (".Dd x\n.Bl -column a b\n.It a\t b\n.El\n", "  --- ---\n  a   b\n  --- ---"),
])
def test_blanks_after_a_tab_between_arguments(src, want):
    # A tab and then a space between a request's arguments once looped forever.
    assert _velorin.convert("man", "plain", src) == want


# Requests in running text: ".ft" changes the running font as "\\f" does;
# only the requests that break in groff end the paragraph, and those not
# when opened with the no-break control character "'".
@pytest.mark.parametrize("body, expected", [
    ("hello\n.ft B\nbold\n.ft R\nafter", '[Para "hello <Strong bold> after"]'),
    ("a\n.ft 3\nb\n.ft\nc\n.ft P\nd", '[Para "a <Strong b> c <Strong d>"]'),
    ("hello\n.ft I\nx\n.PP\ny", '[Para "hello <Emph x>", Para "y"]'),
    ("x\n.ft B\n.TP\ntag\nbody", '[Para "x", DefinitionList ["<Strong tag>": [[Para "body"]]]]'),
    (".nf\na\n.ft B\nb\n.fi\nc", "[CodeBlock 'a\\nb', Para \"<Strong c>\"]"),
    ("a\n.ps 12\nb\n.vs 14\nc\n.ul\nd\n.nh\ne\n.ad l\nf\n.na\ng\n.lf 10\nh\n.ne 3\ni\n.hy 1\nj\n"
     ".ll 60\nk\n.cs B 20\nl\n.ss 12\nm\n.zz unknown\nn", '[Para "a b c d e f g h i j k l m n"]'),
    ("a\n.in 2\nb\n.ti 2\nc\n.ce\nd\n.bp\ne\n'in 3\nf", '[Para "a", Para "b", Para "c", Para "d", Para "e f"]'),
    ("a\n.trf /dev/null\nb", '[Para "a", Para "b"]'),
    # a break with nothing on the line since the last does nothing
    ("foo\n.sp\n.br\n.ps +1\nbar\n.br\n.br\nbaz\n.PP\n.br\nqux", '[Para "foo", Para "bar\\\\baz", Para "qux"]'),
    # a font the formatter lacks leaves the running one
    ("a\n.ft B\nb\n.ft xyz\nc\n.ft R\nd\n.ft I\ne \\f[nope]f\n.ft R\ng", '[Para "a <Strong b> <Strong c> d <Emph e f> g"]'),
    # a table's cells and the text after it run in the font set before it;
    # a font set inside a text block ends with the block
    (".ft B\n.TS\nl l.\na\tT{\ncell\nT}\n.TE\nafter\n.ft R\n.TS\nl.\nT{\n.ft I\nd\nT}\ne\n.TE\ntail",
     '[Table(Left,Left) head [] body [[[Plain "<Strong a>"], [Plain "<Strong cell>"]]] foot [], Para "<Strong after>", '
     'Table(Left) head [] body [[[Plain "<Emph d>"]], [[Plain "e"]]] foot [], Para "tail"]'),
    # a tag takes the running font, a ".TP" tag and an ".IP" tag alike
    ("x\n.ft B\n.IP tag\nbody", '[Para "x", DefinitionList ["<Strong tag>": [[Para "body"]]]]'),
])
def test_requests_that_break_and_that_do_not(body, expected):
    assert_reads_as_groff(body, expected)


def assert_reads_as_groff(body, expected):
    """The tree of a page's body, and its words as groff prints them."""
    assert compact(body) == expected
    page = ".TH T 1\n.SH A\n" + body + "\n"
    assert re.findall(r"[^\W_]+", _velorin.convert("man", "plain", page)) == groff_words(page)


# ".RE" ends the ".RS" block with the lists begun inside it: a new item
# after it is a sibling of the item the block stands in, and text after it
# stands at the margin before that item, as groff indents them; cycles do
# not nest deeper.
@pytest.mark.parametrize("body, expected", [
    (".TP\nt1\nb1\n.RS\n.TP\nt2\nb2\n.RE\n.TP\nt3\nb3\n.RS\n.TP\nt4\nb4\n.RE\n.TP\nt5\nb5",
     '[DefinitionList ["t1": [[Para "b1", DefinitionList ["t2": [[Para "b2"]]]]], '
     '"t3": [[Para "b3", DefinitionList ["t4": [[Para "b4"]]]]], "t5": [[Para "b5"]]]]'),
    (".IP t1\nb1\n.RS\n.IP t2\nb2\n.RE\nafter\n.IP t3\nb3",
     '[DefinitionList ["t1": [[Para "b1", DefinitionList ["t2": [[Para "b2"]]]]]], Para "after", '
     'DefinitionList ["t3": [[Para "b3"]]]]'),
    (".RS\n.TP\nt1\nb1\n.RS\n.IP t2\nb2\n.RE\nc\n.RE\nd",
     '[BlockQuote [DefinitionList ["t1": [[Para "b1", DefinitionList ["t2": [[Para "b2"]]]]]], Para "c"], Para "d"]'),
    ("a\n.RE\nb", '[Para "a", Para "b"]'),
])
def test_indent_end_closes_the_lists_inside(body, expected):
    assert_reads_as_groff(body, expected)


def groff_body_lines(page):
    """The lines groff prints under the page's first heading, blank lines
    dropped, counted from the heading's text margin."""
    lines = groff_lines(page)
    start = next(i for i, x in enumerate(lines) if x and not x[0].isspace() and i > 0)
    return [x[7:] for x in lines[start + 1:] if x.strip()][:-1]


# Where an item ends, as groff indents the lines: a tag with no body right
# before the next item stands beside it at one indent (an item with an
# empty body, not one holding the next), and the text after an item's
# ".RS" block, or a stray ".RE", goes back to the margin before the item.
@pytest.mark.parametrize("body, expected, lines", [
    (".TP\na\n.TP\nb\n.TP\nc\nbody",
     '[DefinitionList ["a": [[]], "b": [[]], "c": [[Para "body"]]]]', ["a", "b", "c      body"]),
    (".TP\n.B \\-v\n.\\\" c\n.TP\n.B \\-\\-verbose\nTalk more.",
     '[DefinitionList ["<Strong -v>": [[]], "<Strong --verbose>": [[Para "Talk more."]]]]',
     ["-v", "--verbose", "       Talk more."]),
    (".TP\nterm\n.IP \\(bu 2\nitem", '[DefinitionList ["term": [[]]], BulletList [[Para "item"]]]',
     ["term", "\u2022 item"]),
    (".TP\nt1\n.TP\nt2\n.PP\nafter", '[DefinitionList ["t1": [[]], "t2": [[]]], Para "after"]', ["t1", "t2", "after"]),
    (".RS 5\n.TP 3\na) one,\n.TP 3\nb) two.\n.RE\nafter",
     '[BlockQuote [DefinitionList ["a) one,": [[]], "b) two.": [[]]]], Para "after"]', ["     a) one,", "     b) two.", "after"]),
    # a ".IP" without a mark after a bodiless tag holds the tag's body
    (".TP\n.B \\-x\n.IP\nBody of x.\n.TP\n.B \\-y\nBody of y.",
     '[DefinitionList ["<Strong -x>": [[Para "Body of x."]], "<Strong -y>": [[Para "Body of y."]]]]',
     ["-x", "       Body of x.", "-y     Body of y."]),
    (".TP\nt\nbody\n.IP\nmore\n.TP\nu\nv", '[DefinitionList ["t": [[Para "body", Para "more"]], "u": [[Para "v"]]]]',
     ["t      body", "       more", "u      v"]),
    (".de IT\n.TP\n\\\\$1\n..\n.IT a\n.IT b\nbody",
     '[DefinitionList ["a": [[]], "b": [[Para "body"]]]]', ["a", "b      body"]),
    (".TP\nt1\nb1\n.RS\nrs\n.RE\nafter", '[DefinitionList ["t1": [[Para "b1", Para "rs"]]], Para "after"]',
     ["t1     b1", "       rs", "after"]),
    (".IP t1 4\nb1\n.RS\n.nf\ncode\n.fi\n.RE\nafter\n.IP t2 4\nb2",
     '[DefinitionList ["t1": [[Para "b1", CodeBlock \'code\']]], Para "after", DefinitionList ["t2": [[Para "b2"]]]]',
     ["t1  b1", "    code", "after", "t2  b2"]),
    (".TP\ntag\nbody\n.RE\nafter", '[DefinitionList ["tag": [[Para "body"]]], Para "after"]', ["tag    body", "after"]),
    # a page's own macro setting the indent again after ".RE" stays in the item
    (".de IN\n.RS \\\\$1\n.nr saved \\\\n[an-margin]\n..\n.de UN\n.RE\n.\\\\\" back\n.in \\\\n[saved]u\n..\n"
     ".IP \\(bu 2\nb1\n.IN 3.5\nrs\n.UN\nafter\n.IP \\(bu 2\nb2",
     '[BulletList [[Para "b1", Para "rs", Para "after"], [Para "b2"]]]', ["\u2022 b1", "   rs", "   after", "\u2022 b2"]),
    # ".RS" right after an item's ".RE" goes on in the item, and blank lines
    # or spacing between ".RE" and the next item keep the items in one list
    (".IP a 4\nbody\n.RS 4\n.IP x 4\ninner\n.RE\n.RS 4\nmore\n.RE\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", DefinitionList ["x": [[Para "inner"]]], Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    x   inner", "    more", "b   next"]),
    (".TP\na\nb\n.RE\n.nh\n.RS\nx\n.RE\n.TP\nc\nd", '[DefinitionList ["a": [[Para "b", Para "x"]], "c": [[Para "d"]]]]',
     ["a      b", "       x", "c      d"]),
    (".TP\na\nbody\n.RS\nr\n.RE\n \n\n.TP\nb\nc", '[DefinitionList ["a": [[Para "body", Para "r"]], "b": [[Para "c"]]]]',
     ["a      body", "       r", "b      c"]),
    (".TP\na\nbody\n.RS\nr\n.RE\n.sp\n.PD 0\n.br\n.ne 2\n.TP\nb\nc",
     '[DefinitionList ["a": [[Para "body", Para "r"]], "b": [[Para "c"]]]]', ["a      body", "       r", "b      c"]),
    (".de PS\n.sp\n.ns\n.TP \\\\$1\n..\n.TP\na\nbody\n.RS\nr\n.RE\n.PS 4\nb\nc",
     '[DefinitionList ["a": [[Para "body", Para "r"]], "b": [[Para "c"]]]]', ["a      body", "       r", "b   c"]),
    (".TP\na\nbody\n.RS\nr\n.RE\n.sp\nafter", '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "after"]',
     ["a      body", "       r", "after"]),
    # conditions after ".RE" are run: what they leave decides
    (".IP a 4\nbody\n.RS 4\nr\n.RE\n.ie n .IP b 4\n.el .IP B 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]], "b": [[Para "next"]]]]', ["a   body", "    r", "b   next"]),
    (".de Sp\n.if t .sp .5v\n.if n .sp\n..\n.IP a 4\nbody\n.RS 4\nr\n.RE\n.Sp\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]], "b": [[Para "next"]]]]', ["a   body", "    r", "b   next"]),
    (".IP a 4\nbody\n.RS 4\nr\n.RE\n.if n \\{\\\n.sp\n.\\}\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]], "b": [[Para "next"]]]]', ["a   body", "    r", "b   next"]),
    # an empty mark with an indent of its own is no part of the tag's body
    (".TP\nt\nbody\n.IP \"\" 2\nmore\n.TP\nu\nv",
     '[DefinitionList ["t": [[Para "body"]], "": [[Para "more"]], "u": [[Para "v"]]]]',
     ["t      body", "  more", "u v"]),
    (".TP 4\nt\nbody\n.IP \"\" 4\nmore\n.TP\nu\nv",
     '[DefinitionList ["t": [[Para "body", Para "more"]], "u": [[Para "v"]]]]', ["t   body", "    more", "u   v"]),
    # a ".IP" without a mark after an ".IP" item is that item's next
    # paragraph, at its indent (epoll.7's questions and answers)
    (".IP \\(bu 2\nq1\n.IP\na1\n.IP \\(bu\nq2\n.IP\na2\n.PP\nafter",
     '[BulletList [[Para "q1", Para "a1"], [Para "q2", Para "a2"]], Para "after"]', ["\u2022 q1", "  a1", "\u2022 q2", "  a2", "after"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.IP\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    more", "b   next"]),
    # text after an item's ".RE" whose spaces reach the item's column prints
    # there and stays in the item (dirmngr.8); fewer spaces leave it
    (".TP\n.B \\-k\nbody\n.RS 2\n.nf\ncode\n.fi\n.RE\n\n       The other\n.TP\nu\nv",
     '[DefinitionList ["<Strong -k>": [[Para "body", CodeBlock \'code\', Para "The other"]], "u": [[Para "v"]]]]',
     ["-k     body", "  code", "       The other", "u      v"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "b   next"]),
    (".TP\n.B \\-k\nbody\n.RS 2\n.nf\ncode\n.fi\n.RE\n\n   three\n.TP\nu\nv",
     '[DefinitionList ["<Strong -k>": [[Para "body", CodeBlock \'code\']]], Para "three", DefinitionList ["u": [[Para "v"]]]]',
     ["-k     body", "  code", "   three", "u      v"]),
    # but the margin is the list's: after a break (".sp", a blank line, ".br",
    # a line of spaces) or at a line its own spaces break, a line not spaced
    # as far leaves the item
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.sp\nplain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "plain", "b   next"]),
    (".TP\na\nbody\n.RS\nr\n.RE\n       spaced\n\nplain\n.TP\nb\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a      body", "       r", "       spaced", "plain", "b      next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.br\nplain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "plain", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n   \n.B plain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "<Strong plain>", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "plain", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n  short\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "short", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "  short", "b   next"]),
    # lines spaced as far after a break, and text filled onto a spaced
    # line, stay: the paragraph is kept whole in the item though groff
    # wraps its later lines to the list's margin
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.br\n    more\nfilled on\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced\\\\more filled on"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    more filled on", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n" + "words and more " * 6 + "\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced' + " words and more" * 6 + '"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced  words and more words and more words and more words and more", "words and more words and more", "b   next"]),
    # a leading tab goes to the next stop (five columns), unbreakable
    # spaces count as spaces
    (".IP a 4\nbody\n.RS\nr\n.RE\n\tspaced\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "     spaced", "b   next"]),
    (".TP\na\nbody\n.RS\nr\n.RE\n\tspaced\n.TP\nb\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "spaced", DefinitionList ["b": [[Para "next"]]]]',
     ["a      body", "       r", "     spaced", "b      next"]),
    (".TP\na\nbody\n.RS\nr\n.RE\n" + "\\ " * 8 + "spaced\n.TP\nb\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]], "b": [[Para "next"]]]]',
     ["a      body", "       r", "        spaced", "b      next"]),
    # a bullet or a number with no body prints alone, the indented
    # paragraph below it: an empty first paragraph; a tag's body simply
    # follows it
    (".IP \\(bu 2\n.IP\ntext", '[BulletList [[Para "", Para "text"]]]', ["\u2022", "  text"]),
    (".IP 1. 4\n.IP\ntext\n.IP 2.\nmore", '[OrderedList(1,Decimal,Period) [[Para "", Para "text"], [Para "more"]]]',
     ["1.", "    text", "2.  more"]),
    (".IP -a 4\n.IP\ntext", '[DefinitionList ["-a": [[Para "text"]]]]', ["-a", "    text"]),
    # an empty mark after an empty-marked item is the next such item (marks
    # drawn in the text); ".IP" alone goes on with it
    (".IP \"\" 4\n\\h'-2n'\\(bu\\c\none\n.IP \"\" 4\n\\h'-2n'\\(bu\\c\ntwo",
     '[DefinitionList ["": [[Para "\u2022one"]], "": [[Para "\u2022two"]]]]', ["  \u2022one", "  \u2022two"]),
    (".IP \"\" 4\none\n.IP\ntwo", '[DefinitionList ["": [[Para "one", Para "two"]]]]', ["    one", "    two"]),

    # empty marks with no mark drawn in the text are one item's
    # paragraphs, however their indent is written
    ('.IP "" .5i\none\n.IP "" .5i\ntwo\n.IP "" .5i\nthree\n.PP\nafter',
     '[DefinitionList ["": [[Para "one", Para "two", Para "three"]]], Para "after"]', ["     one", "     two", "     three", "after"]),
    # a blank line or ".sp" past a break still parts the paragraphs of a
    # spaced line's item; ".in" sets the item's text at a column of its own
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.br\n\n    two\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced", Para "two"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    two", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.br\n.sp\n    two\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced", Para "two"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    two", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in +4\nmore\n.in\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    more", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in +4\nmore\n.in\nplain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced", Para "more"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    more", "plain", "b   next"]),
    # an indentation moved by a number is counted from the list's margin:
    # back to it, left of it, or short of the item's column, text leaves
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in +4\nmore\n.in -4\nplain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced", Para "more"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    more", "plain", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in +4\nmore\n.in 7n\nplain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced", Para "more"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    more", "plain", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 7n\nplain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "plain", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 11n\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    more", "b   next"]),
    # ".in" alone after ".RE" goes back to the block's indent: the item's
    # column, or the one the block's own indent gave; after a stray ".RE"
    # to the item's column
    *[(".IP a 4\nbody\n.RS\nr\n.RE\n" + ins + "more\n.IP b 4\nnext",
       '[DefinitionList ["a": [[Para "body", Para "r", Para "more"]], "b": [[Para "next"]]]]',
       ["a   body", "    r", "    more", "b   next"]) for ins in (".in\n", ".in\n.in 11n\n.in\n")],
    (".IP a 4\nbody\n.RE\n.in\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    more", "b   next"]),
    # ".in" alone in the item's body goes back to the list's margin: the
    # text leaves the item; after a stray ".RE" ".in" alone goes back to
    # where the item's body had its text
    (".IP a 4\nbody\n.in\nx\n.RE\n.in\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body"]]], Para "x", Para "more", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "", "", "b   next"]),
    (".IP a 4\nbody\n.in +2\nx\n.RE\n.in\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "x", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "      x", "      more", "b   next"]),
    (".IP a 4\nbody\n.RS 8\nr\n.RE\n.in\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "        r", "        more", "b   next"]),
    (".IP a 4\nbody\n.RS 2\nr\n.RE\n.in\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "more", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "  r", "  more", "b   next"]),
    # an indentation short of the item's column ends the item only where
    # text prints at it: a further ".in", ".RS" or the next item may come
    # first; text set at the item's column by ".in" stays, until an ".in"
    # sets the next line short of it
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 7n\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 7n\n.in 11n\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    more", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 7n\n.RS\nq\n.RE\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "q"]]], Para "more", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    q", "more", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 7n\n.in\n    spaced\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 11n\n.B more\n.in 7n\n.B plain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "<Strong more>"]]], Para "<Strong plain>", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    more", "plain", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.in 11n\n.nf\ncode\n.fi\n.in 7n\nplain\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", CodeBlock \'code\']]], Para "plain", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    code", "plain", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in 0\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "more", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in +2\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "more", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "  more", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in +2\n  more\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    spaced", "    more", "b   next"]),
    # the columns a line's start reaches: a stop set right places the text
    # by its width, digit and unbreakable spaces and forward motion count
    # (and print as the item's indentation)
    (".IP a 4\nbody\n.RS\nr\n.RE\n.ta 8nR\n\tspaced\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "spaced", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "  spaced", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.ta 8n\n\tspaced\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "        spaced", "b   next"]),
    # the text a right stop places is measured as it prints, escapes too
    (".IP a 4\nbody\n.RS\nr\n.RE\n.ta 8nR\n\t\\fBab\\fP\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "<Strong ab>"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "      ab", "b   next"]),
    (".IP a 4\nbody\n.RS\nr\n.RE\n.ta 8nR\n\t" + "\\(bu" * 4 + "\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "\u2022\u2022\u2022\u2022"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    \u2022\u2022\u2022\u2022", "b   next"]),
    *[(".IP a 4\nbody\n.RS\nr\n.RE\n" + lead + "spaced\n.IP b 4\nnext",
       '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]], "b": [[Para "next"]]]]',
       ["a   body", "    r", "    spaced", "b   next"]) for lead in ("\\0" * 4, "\\~" * 4, "\\h'4n'", "\\h'2n'\\ \\0")],
    (".IP a 4\nbody\n.RS\nr\n.RE\n\\h'2n'spaced\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "spaced", DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "  spaced", "b   next"]),
    # a bare number in an indented block is measured from the page's edge:
    # there the block's margin is the list's
    (".RS\n.IP a 4\nbody\n.RS\nr\n.RE\n.in 14n\nplain\n.IP b 4\nnext\n.RE",
     '[BlockQuote [DefinitionList ["a": [[Para "body", Para "r"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]]',
     ["       a   body", "           r", "       plain", "       b   next"]),
    (".RS\n.IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n.in 14n\nplain\n.IP b 4\nnext\n.RE",
     '[BlockQuote [DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], Para "plain", DefinitionList ["b": [[Para "next"]]]]]',
     ["       a   body", "           r", "           spaced", "       plain", "       b   next"]),
    # ".in" in the item's body, on the page's line, in a no-fill block or
    # from a page's macro, that sets the text short of the item's column
    # ends the item there; the same through a macro after ".RE"
    *[(head + ".IP a 4\nbody\n" + ins + "more\n.IP b 4\nnext",
       '[DefinitionList ["a": [[Para "body"' + code + ']]], Para "more", DefinitionList ["b": [[Para "next"]]]]',
       ["a   body", *lines, "b   next"])
      for head, ins, code, lines in [
          ("", ".in -2n\n", "", ["  more"]),
          ("", ".in 0\n", "", [""]),
          ("", ".nf\n.in -4n\ncode\n.fi\n", ", CodeBlock 'code'", ["code", "more"]),
          (".de Ex\n.in -4n\n..\n", ".Ex\n", "", ["more"]),
          (".de UN\n.RE\n.in 7n\n..\n", ".RS\nr\n.UN\n", ', Para "r"', ["    r", "more"])]],
    # back at the item's column it stays: an ".in" in a no-fill block and
    # ".in" alone after it, spaces reaching the column, a macro's margin
    (".IP a 4\nbody\n.nf\n.in +4\ncode\n.fi\n.in\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", CodeBlock \'code\', Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "        code", "    more", "b   next"]),
    (".TP\na\nbody\n.in -3n\n    spaced\n.in +3n\nmore\n.TP\nb\nnext",
     '[DefinitionList ["a": [[Para "body", Para "spaced", Para "more"]], "b": [[Para "next"]]]]',
     ["a      body", "        spaced", "       more", "b      next"]),
    (".de UN\n.RE\n.in 11n\n..\n.IP a 4\nbody\n.RS\nr\n.UN\nmore\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "more"]], "b": [[Para "next"]]]]',
     ["a   body", "    r", "    more", "b   next"]),
    # code after a spaced line stands at the list's margin, with or without
    # a break before it
    *[(".IP a 4\nbody\n.RS\nr\n.RE\n    spaced\n" + brk + ".nf\ncode\n.fi\n.IP b 4\nnext",
       '[DefinitionList ["a": [[Para "body", Para "r", Para "spaced"]]], CodeBlock \'code\', DefinitionList ["b": [[Para "next"]]]]',
       ["a   body", "    r", "    spaced", "code", "b   next"]) for brk in ("", ".br\n", ".sp\n")],
    # ".in" inside an item's ".RS" block that sets the text short of the
    # item's column ends the block and the item; the block's ".RE" then
    # closes nothing (not the indented block around the list); text that
    # stays at the column or past it stays in both
    *[(head + ".IP a 4\nbody\n.RS\nr\n" + ins + "\nmore\n.RE\nafter\n.IP b 4\nnext" + tail,
       "[" + open_ + 'DefinitionList ["a": [[Para "body", Para "r"]]], Para "more", Para "after", '
       'DefinitionList ["b": [[Para "next"]]]' + close + "]",
       [(pad + x).rstrip() for x in ["a   body", "    r", *more, "after", "b   next"]])
      for head, tail, open_, close, pad in [("", "", "", "", ""), (".RS\n", "\n.RE", "BlockQuote [", "]", "       ")]
      for ins, more in [(".in -2n", ["  more"]), (".in 0", [""])] if (head, ins) != (".RS\n", ".in 0")],
    # set short of the margin of a block around the list too, the text
    # leaves that block; the inner block's ".RE" goes back to its margin,
    # as a paragraph or item macro does
    *[(".RS\n.IP a 4\nbody\n" + inner + ins + "\nmore\n" + end + "after\n.IP b 4\nnext\n.RE\nend",
       '[BlockQuote [DefinitionList ["a": [[Para "body"' + r + ']]]], Para "more", '
       'BlockQuote [Para "after", DefinitionList ["b": [[Para "next"]]]], Para "end"]',
       ["       a   body", *lines, more, "       after", "       b   next", "end"])
      for inner, end, r, lines in [("", ".PP\n", "", []), (".RS\nr\n", ".RE\n", ', Para "r"', ["           r"])]
      for ins, more in [(".in 0", ""), (".in 7n", "more")]],
    # an item that ".in" ends right before the next item sets no text out:
    # a later block in the list stays in its item
    (".TP\na\nbody\n.IP\nx\n.in\n.TP\nb\nbody\n.RS\n.TP\nc\nd\n.RE\n.TP\ne\nf",
     '[DefinitionList ["a": [[Para "body", Para "x"]], "b": [[Para "body", DefinitionList ["c": [[Para "d"]]]]], '
     '"e": [[Para "f"]]]]',
     ["a      body", "       x", "b      body", "       c      d", "e      f"]),
    (".RS\n.IP a 4\nbody\n.in 0\nmore\n.IP b 4\nnext\n.RE\nafter",
     '[BlockQuote [DefinitionList ["a": [[Para "body"]]]], Para "more", '
     'BlockQuote [DefinitionList ["b": [[Para "next"]]]], Para "after"]',
     ["       a   body", "", "       b   next", "after"]),
    # a paragraph macro sets the indentation back to the block's margin:
    # right after the ".in" the text stays in the block; after text that
    # the ".in" set out, the block's rest stands at its margin and its
    # ".RE" closes it
    *[(".IP a 4\nbody\n.RS\nr\n.in 0\n" + pp + "\nmore\n.RE\nafter",
       '[DefinitionList ["a": [[Para "body", Para "r", Para "more"]]], Para "after"]',
       ["a   body", "    r", "    more", "after"]) for pp in (".PP", ".LP")],
    (".IP a 4\nbody\n.RS\nr\n.in 0\nmore\n.PP\nx\n.RE\nafter",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "more", BlockQuote [Para "x"], Para "after"]',
     ["a   body", "    r", "", "    x", "after"]),
    # the block taken back is still the item's: a further ".in" short of
    # its column sets text out again, and the next paragraph macro back in
    (".IP a 4\nbody\n.RS\nr\n.in 0\nmore\n.PP\nx\n.in 0\ny\n.PP\nz\n.RE\nafter",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "more", BlockQuote [Para "x"], Para "y", '
     'BlockQuote [Para "z"], Para "after"]',
     ["a   body", "    r", "", "    x", "", "    z", "after"]),
    # an ".RS" block inside one taken back is left in the same way, and
    # its ".RE" goes back to the margin of the one around it
    (".IP a 4\nbody\n.RS\nr\n.in 0\nmore\n.PP\nx\n.RS\ny\n.in 0\nz\n.RE\nw\n.RE\nafter",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "more", BlockQuote [Para "x", BlockQuote [Para "y"]], '
     'Para "z", BlockQuote [Para "w"], Para "after"]',
     ["a   body", "    r", "", "    x", "           y", "", "    w", "after"]),
    (".IP a 4\nbody\n.RS\nr\n.in 0\nmore\n.TP\nb\nnext\n.RE\nafter",
     '[DefinitionList ["a": [[Para "body", Para "r"]]], Para "more", '
     'BlockQuote [DefinitionList ["b": [[Para "next"]]]], Para "after"]',
     ["a   body", "    r", "", "    b      next", "after"]),
    # the block that ".in" set text out of stays open: an ".in" that sets
    # the text back at its margin or past it (alone, the indentation before
    # it) puts the text in it again, up to its ".RE"; ".in" alone there
    # sets it out once more
    *[(".RS\nx\n.in 0\ny\n" + ins + "\nz\n.RE\nw",
       '[BlockQuote [Para "x"], Para "y", BlockQuote [Para "z"], Para "w"]',
       ["       x", "", pad + "z", "w"]) for ins, pad in [(".in", "       "), (".in 14n", "       "), (".in 20n", "             ")]],
    (".RS\nx\n.in 0\ny\n.in\nz\n.in\nq\n.RE\nw",
     '[BlockQuote [Para "x"], Para "y", BlockQuote [Para "z"], Para "q", Para "w"]',
     ["       x", "", "       z", "", "w"]),
    # when it left blocks nested in one another, the text goes back into
    # each whose margin it reaches; a paragraph macro or ".RE" back into
    # the innermost still open
    *[(".RS\nx\n.RS\nx2\n.in 0\ny\n" + step + "\nz\n.RE\nz2\n.RE\nw",
       '[BlockQuote [Para "x", BlockQuote [Para "x2"]], Para "y", BlockQuote [' + z + ', Para "z2"], Para "w"]',
       ["       x", "              x2", "", pad + "z", "       z2", "w"])
      for step, z, pad in [(".in 14n", 'Para "z"', "       "), (".in 21n", 'BlockQuote [Para "z"]', "              "),
                           (".in", 'BlockQuote [Para "z"]', "              "),
                           (".PP", 'BlockQuote [Para "z"]', "              ")]],
    (".RS\nx\n.RS\nx2\n.in 0\ny\n.in 14n\nz\n.in 21n\nz3\n.RE\nz2\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"]], Para "y", BlockQuote [Para "z", BlockQuote [Para "z3"], '
     'Para "z2"], Para "w"]',
     ["       x", "              x2", "", "       z", "              z3", "       z2", "w"]),
    (".RS\nx\n.RS\nx2\n.RS\nx3\n.in 0\ny\n.RE\nz\n.RE\nz2\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2", BlockQuote [Para "x3"]]], Para "y", '
     'BlockQuote [BlockQuote [Para "z"], Para "z2"], Para "w"]',
     ["       x", "              x2", "                     x3", "", "              z", "       z2", "w"]),
    (".IP a 4\nb\n.RS\nx\n.in 0\ny\n.in\nz",
     '[DefinitionList ["a": [[Para "b", Para "x"]]], Para "y", BlockQuote [Para "z"]]',
     ["a   b", "    x", "", "    z"]),
    # ".in" alone in a block goes back to where the text stood before the
    # block: the margin around it, the page's own ".in", the item's column
    (".RS\nx\n.in\ny\n.RE\nw", '[BlockQuote [Para "x"], Para "y", Para "w"]', ["       x", "y", "w"]),
    (".in +2n\n.RS\nx\n.in\ny\n.RE\nw", '[BlockQuote [Para "x"], Para "y", Para "w"]', ["       x", "  y", "w"]),
    # after an inner block's ".RE", ".in" alone goes back to where that
    # block's text stood, still in the block around it
    (".RS\nx\n.RS\nx2\n.RE\n.in\ny\n.in\nq\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "y", Para "q"], Para "w"]',
     ["       x", "              x2", "              y", "       q", "w"]),
    (".RS\nx\n.RS 3\nx2\n.RE\ny\n.in\nz\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "y", Para "z"], Para "w"]',
     ["       x", "          x2", "       y", "          z", "w"]),
    # also when ".in" set the inner block's text out into the outer one
    (".RS\nx\n.RS\nx2\n.in 20n\nx3\n.RE\n.in\ny\n.in\nq\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "x3", Para "y", Para "q"], Para "w"]',
     ["       x", "              x2", "             x3", "             y", "       q", "w"]),
    (".RS\nx\n.RS\nx2\n.in 3n\n.RE\n.in\ny\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"]], Para "y", Para "w"]',
     ["       x", "              x2", "", "w"]),
    (".IP a 4\nb\n.RS\nx\n.in\ny", '[DefinitionList ["a": [[Para "b", Para "x", Para "y"]]]]',
     ["a   b", "    x", "    y"]),
    # a relative ".in" after that counts from where ".in" alone set the
    # text: the text leaves the block only short of the block's own margin
    (".RS\nw3\n.RS\nw4\n.RE\n.in\nw6\n.in -1n\nw7\n.RE\nw8",
     '[BlockQuote [Para "w3", BlockQuote [Para "w4"], Para "w6", Para "w7"], Para "w8"]',
     ["       w3", "              w4", "              w6", "             w7", "w8"]),
    (".RS\nw3\n.RS\nw4\n.RE\n.in\nw6\n.in +7n\nw7\n.in -7n\nw8\n.in -7n\nw9\n.RE\nw10",
     '[BlockQuote [Para "w3", BlockQuote [Para "w4"], Para "w6", Para "w7", Para "w8", Para "w9"], Para "w10"]',
     ["       w3", "              w4", "              w6", "                     w7", "              w8", "       w9",
      "w10"]),
    # ".RE n" closes the blocks down to the n-th margin at once (the body's
    # is the first), those ".in" set the text out of included, and text
    # after it never goes back into them
    (".RS\nx\n.RS\nx2\n.RS\nx3\n.in 0\ny\n.RE 1\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2", BlockQuote [Para "x3"]]], Para "y", Para "w"]',
     ["       x", "              x2", "                     x3", "", "w"]),
    (".RS\nx\n.RS\nx2\n.RS\nx3\n.RE 2\nw\n.RE\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "x2", BlockQuote [Para "x3"]], Para "w"], Para "v"]',
     ["       x", "              x2", "                     x3", "       w", "v"]),
    # the level is a count: a unit after it is passed over
    (".RS\nx\n.RS\nx2\n.RS\nx3\n.RE 2n\nw\n.RE\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "x2", BlockQuote [Para "x3"]], Para "w"], Para "v"]',
     ["       x", "              x2", "                     x3", "       w", "v"]),
    (".RS\nx\n.RS\nx2\n.RE 1i\nw", '[BlockQuote [Para "x", BlockQuote [Para "x2"]], Para "w"]',
     ["       x", "              x2", "w"]),
    # ".in" alone right after goes back where the text stood: in the block
    # around the innermost one (short of groff's column), which the next
    # ".RE" closes with the rest
    (".RS\nx\n.RS\nx2\n.RE 1\n.in\ny\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "y"], Para "w"]',
     ["       x", "              x2", "              y", "w"]),
    (".RS\nx\n.RS\nx2\n.RS\nx3\n.RE 1\n.in\ny\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2", BlockQuote [Para "x3"], Para "y"]], Para "w"]',
     ["       x", "              x2", "                     x3", "                     y", "w"]),
    # that block holds only that text: a paragraph or a new block goes to
    # the level ".RE n" named
    (".RS\nx\n.RS\nx2\n.RS\nx3\n.RE 2\n.in\ny\n.PP\nz\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2", BlockQuote [Para "x3"], Para "y"], Para "z"], Para "w"]',
     ["       x", "              x2", "                     x3", "                     y", "       z", "w"]),
    (".RS\nx\n.RS\nx2\n.RS\nx3\n.RE 2\n.in\ny\n.RS\nz\n.RE\nv\n.RE\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2", BlockQuote [Para "x3"], Para "y"], BlockQuote [Para "z"], '
     'Para "v"], Para "w"]',
     ["       x", "              x2", "                     x3", "                     y", "              z", "       v",
      "w"]),
    # a level that ".in" left stays open: the text goes back into it
    (".RS\nx\n.RS\nx2\n.in 0\ny\n.RS\nz\n.RE 2\nw\n.RE\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"]], Para "y", BlockQuote [Para "z"], BlockQuote [Para "w"], Para "v"]',
     ["       x", "              x2", "", "                     z", "       w", "v"]),
    (".RS\nx\n.RS\nx2\n.in\ny\n.RS\nz\n.RE 1\nw",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "y", BlockQuote [Para "z"]], Para "w"]',
     ["       x", "              x2", "       y", "                     z", "w"]),
    # ".in" alone after it sets the text back in the block that ".in" left,
    # which the next ".RE" or paragraph closes with the rest
    (".RS\nx\n.RS\nx2\n.in\ny\n.RS\nz\n.RE 0\n.in\nw\n.RE\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "y", BlockQuote [Para "z"], BlockQuote [Para "w"]], Para "v"]',
     ["       x", "              x2", "       y", "                     z", "                     w", "v"]),
    (".RS\nx\n.RS\nx2\n.in\ny\n.RS\nz\n.RE 1\n.in\nw\n.PP\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "y", BlockQuote [Para "z"], BlockQuote [Para "w"]], Para "v"]',
     ["       x", "              x2", "       y", "                     z", "                     w", "v"]),
    # the blocks ".in" left close with the rest once that block closes:
    # a later paragraph or ".RE" finds none of them open
    (".RS\nw0\n.RS\nw1\n.in\nw2\n.RS\nw3\n.RS\nw4\n.RE 1\n.in\nw5\n.RS\nw6\n.PP\nw7",
     '[BlockQuote [Para "w0", BlockQuote [Para "w1"], Para "w2", BlockQuote [Para "w3", BlockQuote [Para "w4"], '
     'Para "w5"]], BlockQuote [Para "w6", Para "w7"]]',
     ["       w0", "              w1", "       w2", "                     w3", "                            w4",
      "                            w5", "       w6", "       w7"]),
    (".RS\nx\n.RS\nx2\n.in\ny\n.RS\nz\n.RS\nz2\n.RE 1\n.in\nw\n.RS\nq\n.RE\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "x2"], Para "y", BlockQuote [Para "z", BlockQuote [Para "z2"], '
     'Para "w"]], BlockQuote [Para "q"], Para "v"]',
     ["       x", "              x2", "       y", "                     z", "                            z2",
      "                            w", "       q", "v"]),
    (".RS\nx\n.TP\nterm\nbody\n.RS\ny\n.RE 1\nw\n.TP\nt2\nb2",
     '[BlockQuote [Para "x", DefinitionList ["term": [[Para "body", Para "y"]]]], Para "w", '
     'DefinitionList ["t2": [[Para "b2"]]]]',
     ["       x", "       term   body", "              y", "w", "t2     b2"]),
    # a level not open goes back to the margin that level stood at when a
    # block inside it opened last (the page's edge when none did)
    (".RS\nx\n.RS\ny\n.RE\n.RE 5\nw\n.RE\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "y"], Para "w"], Para "v"]', ["       x", "              y", "       w", "v"]),
    (".RS\nx\n.RE 5\nw\n.RE\nv", '[BlockQuote [Para "x"], Para "w", Para "v"]', ["       x", "", "v"]),
    # as does a level that is no number
    (".RS\nx\n.RS\ny\n.RE\n.RE x\nw\n.RE\nv",
     '[BlockQuote [Para "x", BlockQuote [Para "y"], Para "w"], Para "v"]', ["       x", "              y", "       w", "v"]),
    # after a tag, ".in" alone goes back to the page's edge, out of the
    # block the list stands in; after an indented paragraph without one,
    # to the block's margin
    (".RS\nx\n.TP\nterm\nbody\n.in\nw\n.RE\nv",
     '[BlockQuote [Para "x", DefinitionList ["term": [[Para "body"]]]], Para "w", Para "v"]',
     ["       x", "       term   body", "", "v"]),
    (".RS\nx\n.IP\nbody\n.in\nw\n.RE\nv", '[BlockQuote [Para "x", BlockQuote [Para "body"], Para "w"], Para "v"]',
     ["       x", "              body", "       w", "v"]),
    (".IP a 4\nbody\n.RS\nr\n.in +2n\nmore\n.in -2n\nback\n.RE\nafter\n.IP b 4\nnext",
     '[DefinitionList ["a": [[Para "body", Para "r", Para "more", Para "back"]]], Para "after", '
     'DefinitionList ["b": [[Para "next"]]]]',
     ["a   body", "    r", "      more", "    back", "after", "b   next"]),
])
def test_item_ends_as_groff(body, expected, lines):
    page = ".TH T 1\n.SH S\n" + body + "\n"
    assert compact(page).removeprefix('[Header 1{#s} "S", ') == expected.removeprefix("[")
    assert groff_body_lines(page) == lines


# A letter that is also a roman numeral continues the lettering of the
# items before it, as groff prints "(c)" after "(b)": an indented paragraph
# at the item's indent is the item's next paragraph; one at an indent of
# its own stands between the items and does not end the lettering.
@pytest.mark.parametrize("body, expected", [
    (".IP (a) 4\na\n.IP\nx\n.IP (b)\nb\n.IP\ny\n.IP (c)\nc",
     '[OrderedList(1,LowerAlpha,TwoParens) [[Para "a", Para "x"], [Para "b", Para "y"], [Para "c"]]]'),
    (".IP B. 4\nb\n.IP\nx\n.IP C.\nc", '[OrderedList(2,UpperAlpha,Period) [[Para "b", Para "x"], [Para "c"]]]'),
    (".IP h) 4\nh\n.IP\nx\n.IP i)\ni", '[OrderedList(8,LowerAlpha,OneParen) [[Para "h", Para "x"], [Para "i"]]]'),
    (".IP (h) 4\nh\n.IP \"\" 4\nx\n.IP (i)\ni", '[OrderedList(8,LowerAlpha,TwoParens) [[Para "h", Para "x"], [Para "i"]]]'),
    # an item without a tag at another indent prints as a bare ".IP" there
    (".IP (h) 4\nh\n.IP \"\" 2\nx\n.IP (i) 4\ni",
     '[OrderedList(8,LowerAlpha,TwoParens) [[Para "h"]], DefinitionList ["": [[Para "x"]]], '
     'OrderedList(9,LowerAlpha,TwoParens) [[Para "i"]]]'),
    (".IP (h) 4\nh\n.IP \\& 2\nx\n.IP (i) 4\ni",
     '[OrderedList(8,LowerAlpha,TwoParens) [[Para "h"]], DefinitionList ["": [[Para "x"]]], '
     'OrderedList(9,LowerAlpha,TwoParens) [[Para "i"]]]'),
    (".IP (h) 4\nh\n.IP \"\" 2\nx\n.IP -a\ny\n.IP (i)\ni",
     '[OrderedList(8,LowerAlpha,TwoParens) [[Para "h"]], DefinitionList ["": [[Para "x"]], "-a": [[Para "y"]]], '
     'OrderedList(1,LowerRoman,TwoParens) [[Para "i"]]]'),
    # another kind of list between them ends the lettering
    (".IP (b) 4\nb\n.TP\nt\nd\n.IP (c)\nc",
     '[OrderedList(2,LowerAlpha,TwoParens) [[Para "b"]], DefinitionList ["t": [[Para "d"]]], '
     'OrderedList(100,LowerRoman,TwoParens) [[Para "c"]]]'),
])
def test_letters_continue_past_indented_paragraphs(body, expected):
    assert_reads_as_groff(body, expected)


# A definition between an item and its tag prints nothing, as groff reads
# it: the tag is the line after it, also from a page's own macro.
@pytest.mark.parametrize("src, tag", [
    (".de XX\n.ds s v\n..\n.TP\n.XX\ntag\nbody\n", "tag"),
    (".TP\n.nr a 1\ntag\nbody\n", "tag"),
    (".TP\n.ds x hello\n\\*x\nbody\n", "hello"),
    (".TP\n.de YY\nzz\n..\n.YY\nbody\n", "zz"),
])
def test_definitions_before_a_tag_print_nothing(src, tag):
    out = _velorin.convert("man", "markdown", ".TH T 1\n.SH S\n" + src)
    assert out == f"# S\n\n{tag}\n\n: body"
