"""The Jira reader through convert("jira", "json", ...), in the compact form
of mdjson: blocks, macros, lists, tables, inline markup, links and images;
then hostile input."""
import json

import pytest

import _velorin
from mdjson import blocks


def compact(text):
    return blocks(json.loads(_velorin.convert("jira", "json", text))["blocks"])


CASES = [
    # blocks
    ("h3.Title", '[Header 3 "Title"]'),
    (" h3.x\n\nh7.x\n\n-----", '[Para " h3.x", Para "h7.x", Para "-----"]'),
    ("----  \nbq. text\nbq.", '[HorizontalRule, BlockQuote [Para "text"], BlockQuote [Para ""]]'),
    ("a\r\nb", '[Para "a\\\\b"]'),
    ("para\n* item", '[Para "para", BulletList [[Para "item"]]]'),
    ("h1. x {code}\ny\n{code}", "[Para \"h1. x\", CodeBlock{.java} 'y\\n']"),
    # macros
    ("{code:sql}\nx\ny\n{code}", "[CodeBlock{.sql} 'x\\ny\\n']"),
    ("{code:title=Example|linenumbers=true}\nx {code}", "[CodeBlock{.java title=Example linenumbers=true} 'x ']"),
    ("{code:java} text\nmore", '[Para "{code:java} text\\\\more"]'),
    ("{noformat}a *b*{noformat}", "[CodeBlock 'a *b*']"),
    ("{noformat:a=1|b}\nx\n{noformat}", "[CodeBlock{a=1} 'x\\n']"),
    ("{quote}first\n\nsecond{quote}after", '[BlockQuote [Para "first", Para "second"], Para "after"]'),
    ("{panel:title=My  Title|borderStyle=dashed}\nbody\n{panel}",
     '[Div{.panel borderStyle=dashed} [Div{.panelheader} [Plain "<Strong My Title>"], Para "body"]]'),
    ("{panel}\nbody\n{panel}", '[Div{.panel} [Para "body"]]'),
    ("{color:red}\npara\n{color}", '[Div{color=red} [Para "para"]]'),
    ("{color:ff0000}\npara\n{color}", '[Para "{color:ff0000}\\\\para", Para "{color}"]'),
    ("{color:red}\nh1. x\n{color}", '[Para "{color:red}", Header 1 "x", Para "{color}"]'),
    # unclosed macros keep the rest of the text
    ("a\n\n{code}\nunclosed", "[Para \"a\", CodeBlock{.java} 'unclosed\\n']"),
    ("{code} rest\nmore\n{code}", "[CodeBlock{.java} ' rest\\nmore\\n']"),
    # A block macro in a list item holds its lines, blank lines and rules too.
    ("* one\n{code:js}\na;\n\n----\nb;\n{code}\n* two",
     "[BulletList [[Para \"one\", CodeBlock{.js} 'a;\\n\\n----\\nb;\\n'], [Para \"two\"]]]"),
    ("* {noformat}\nx\n\ny{noformat}\n* two\n\npara", "[BulletList [[CodeBlock 'x\\n\\ny'], [Para \"two\"]], Para \"para\"]"),
    ("* a\n{quote}\nq\n\nr\n{quote}\n* b", '[BulletList [[Para "a", BlockQuote [Para "q", Para "r"]], [Para "b"]]]'),
    # Blanks may stand between the marker and the macro; an item ends where
    # the macro would at the top, text after its closing tag included.
    ("*  {code}\nx\n\ny\n{code}\n* \t{quote}\nq\n\nr\n{quote}\n* {noformat}a\n\nb{noformat} c\n* two",
     "[BulletList [[CodeBlock{.java} 'x\\n\\ny\\n'], [BlockQuote [Para \"q\", Para \"r\"]], "
     "[CodeBlock 'a\\n\\nb', Para \" c\"], [Para \"two\"]]]"),
    ("{quote}\nunclosed", '[BlockQuote [Para "unclosed"]]'),
    ("{panel} rest", '[Div{.panel} [Para " rest"]]'),
    ("{noformat}\nopen", "[CodeBlock 'open']"),
    # tables
    ("||h1||h2||\n|a|b|\n|c|", '[Table(Default,Default) head [[[Para "h1"], [Para "h2"]]] body [[[Para "a"], [Para "b"]], [[Para "c"], []]] foot []]'),
    ("|a|b|\n||h||", '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]], [[Para "h"], []]] foot []]'),
    # A bracket pair around a bare page name is text, also in monospace.
    ("{{mask[0|1]}} {{x [a|b] y}} bits [0|1] set, see [the notes|INSTALL]",
     '[Para "<Code mask[0|1]> <Code x [a|b] y> bits [0|1] set, see [the notes|INSTALL]"]'),
    ("|a [x|y] b|c|\n|  |x|", '[Table(Default,Default) head [] body [[[Para "a [x|y] b"], [Para "c"]], [[], [Para "x"]]] foot []]'),
    ("|!img.png|thumbnail!|x|", '[Table(Default,Default) head [] body [[[Para "<Image{.thumbnail}  img.png>"], [Para "x"]]] foot []]'),
    ("|* l|h1. t|", '[Table(Default,Default) head [] body [[[BulletList [[Para "l"]]], [Para "h1. t"]]] foot []]'),
    ("|", '[Para "|"]'),
    # lists
    ("* a\n** b\n* c", '[BulletList [[Para "a", BulletList [[Para "b"]]], [Para "c"]]]'),
    ("* a\n*# b", '[BulletList [[Para "a", OrderedList(1,DefaultStyle,DefaultDelim) [[Para "b"]]]]]'),
    ("# a\n* b", '[OrderedList(1,DefaultStyle,DefaultDelim) [[Para "a"]], BulletList [[Para "b"]]]'),
    ("** a", '[BulletList [[BulletList [[Para "a"]]]]]'),
    ("* a\nh2. inside", '[BulletList [[Para "a", Header 2 "inside"]]]'),
    ("*\n*x", '[Para "*\\\\*x"]'),
    # inlines
    ("*bold* a*b*c * a*", '[Para "<Strong bold> a*b*c * a*"]'),
    ("*a _b* c_", '[Para "*a <Emph b* c>"]'),
    ("*a *b* c* **", '[Para "<Strong a <Strong b> c> **"]'),
    ("*a *b *c* d* e*", '[Para "*a <Strong b <Strong c> d> e*"]'),
    ("+u+ ^s^ ~t~ -x- _e_", '[Para "<Underline u> <Superscript s> <Subscript t> <Strikeout x> <Emph e>"]'),
    # A marker in braces works inside a word; one left over reads as written.
    ("a{_}b{_}c GC{~}MARK{~}_X x{+}y{+}", '[Para "a<Emph b>c GC<Subscript MARK>_X x<Underline y>"]'),
    ("{*} a{*} {-}b", '[Para "{*} a{*} {-}b"]'),
    ("word -- word --- word ---- word x--y", '[Para "word – word — word -— word x--y"]'),
    ("??Book??", '[Para "— <Emph Book>"]'),
    ("{{code *x*}}", '[Para "<Code code x>"]'),
    # Inside monospace a braced marker is the text it is written with.
    ("{{a{*}b{*}c}} a{*}b{*}c", '[Para "<Code a{*}b{*}c> a<Strong b>c"]'),
    # Monospace of a macro's name opens no block, wherever it stands; a macro
    # right after monospace still does.
    ("{{code}}\nlead {{noformat}} tail", '[Para "<Code code>\\\\lead <Code noformat> tail"]'),
    ("h1. {{quote}}\n* {{panel}}", '[Header 1 "<Code quote>", BulletList [[Para "<Code panel>"]]]'),
    ("{{x}}{code}\ny\n{code}", "[Para \"<Code x>\", CodeBlock{.java} 'y\\n']"),
    # An escaped brace inside monospace does not close it.
    ("{{\\{code\\}}} {{a\\}} b}}", '[Para "<Code {code}> <Code a}} b>"]'),
    ("{color:red}text{color} {color:#12}x{color}", '[Para "<Span text> {color:#12}x{color}"]'),
    ("{color:red}a\\{color}b{color} {color:red}a \\{color:blue} b{color}",
     '[Para "<Span a{color}b> <Span a {color:blue} b>"]'),
    ("{anchor:my anchor}", '[Para "<Span >"]'),
    ("(y) (y)es ok:) ;) (flagoff)", '[Para "👍 (y)es ok🙂 😉 ⚐"]'),
    ("&amp; &#x26; &#38;", '[Para "& &#x26; &"]'),
    ("\\*a\\* \\+ \\\\\\x", '[Para "*a* \\+ \\\\x"]'),
    ("a \\\\\n b", '[Para "a\\\\b"]'),
    # links, images, bare URLs
    ("[http://x.org] [text|http://x.org] [a|http://x|smart-card] [a|http://x|other]",
     '[Para "<Link http://x.org http://x.org> <Link text http://x.org> <Link{.smart-card} a http://x> <Link a http://x>"]'),
    # every smart-link appearance is a class, whatever its letter case
    ("[a|http://x|smart-embed] [b|http://x|SMART-LINK] [c|http://x|Smart-Card]",
     '[Para "<Link{.smart-embed} a http://x> <Link{.smart-link} b http://x> <Link{.smart-card} c http://x>"]'),
    # An escaped bracket in a link's text does not close the link.
    ("[{{f(a\\[, b\\])}}|#x] [b\\]", '[Para "<Link <Code f(a[, b])> #x> [b]"]'),
    # A picture as a link's text may hold a bar of its own.
    ("[!b.svg|alt=Build!|https://a.org]", '[Para "<Link <Image{alt=Build}  b.svg> https://a.org>"]'),
    ("[~user] [^file.txt] [t|^f] [mailto:a@b.c] [#anchor] [word] []",
     '[Para "<Link{.user-account} ~user ~user> <Link{.attachment} file.txt file.txt> [t|^f] <Link a@b.c mailto:a@b.c> <Link #anchor #anchor> [word] []"]'),
    ("!a.png|thumbnail! !a.png|width=300, height=200, title=T! !a.png|thumbnail,width=3! ! x! !!",
     '[Para "<Image{.thumbnail}  a.png> <Image{width=300 height=200}  a.png> !a.png|thumbnail,width=3! ! x! !!"]'),
    ("see http://x.org/a. [http://y] http://z|w", '[Para "see <Link http://x.org/a. http://x.org/a.> <Link http://y http://y> <Link http://z http://z>|w"]'),
    # blanks after a line break (an indented continuation) are one break
    ("a\n b", '[Para "a\\\\b"]'),
    ("a\n\t\tb", '[Para "a\\\\b"]'),
    ("x\r\n y", '[Para "x\\\\y"]'),
    ("* a\n  p", '[BulletList [[Para "a\\\\p"]]]'),
    ("[a\n b|http://x]", '[Para "<Link a\\\\b http://x>"]'),
    # hyphen runs: a dash only before a blank, each other hyphen a marker
    ("a---- b", '[Para "a-— b"]'),
    ("-----x", '[Para "-----x"]'),
    ("x--- -y-", '[Para "x-– <Strikeout y>"]'),
    ("--a--- b", '[Para "--a-– b"]'),
    ("-- -", '[BulletList [[BulletList [[Para "-"]]]]]'),
    # a block macro inside a paragraph's lines ends the paragraph there
    ("a\nb{quote}q{quote}c\nd", '[Para "a\\\\b", BlockQuote [Para "q"], Para "c\\\\d"]'),
    ("-{quote}\n-{quote}\nx", '[Para "-", BlockQuote [Para "-"], Para "x"]'),
    ("a\\\n{quote}b{quote}", '[Para "a\\", BlockQuote [Para "b"]]'),
    ("a {{x}}\n{{quote}} b\n{quote}q", '[Para "a <Code x>\\\\<Code quote> b", BlockQuote [Para "q"]]'),
    ("a\\{quote}b\nc{noformat}n{noformat}", '[Para "a{quote}b\\\\c", CodeBlock \'n\']'),
    # a row that does not close with "|" on its line goes on to the line that does
    ("||A||B||\n|* one\n* two|x|", '[Table(Default,Default) head [[[Para "A"], [Para "B"]]] body [[[BulletList [[Para "one"], [Para "two"]]], [Para "x"]]] foot []]'),
    ("|multi\nline cell|x|\n|b|c|", '[Table(Default,Default) head [] body [[[Para "multi\\\\line cell"], [Para "x"]], [[Para "b"], [Para "c"]]] foot []]'),
    ("|{code}\nx\n{code}|z|", "[Table(Default,Default) head [] body [[[CodeBlock{.java} 'x\\n'], [Para \"z\"]]] foot []]"),
    # a code or noformat body in a cell is opaque: its bars neither split the cell nor close the row
    ("|{code}\nx|\n{code}|z|", "[Table(Default,Default) head [] body [[[CodeBlock{.java} 'x|\\n'], [Para \"z\"]]] foot []]"),
    ("|{noformat}\na | b |\n{noformat}|z|", "[Table(Default,Default) head [] body [[[CodeBlock 'a | b |\\n'], [Para \"z\"]]] foot []]"),
    ("|a|b\n{code:bash}\ncat log |\n  grep err\n{code}|",
     "[Table(Default,Default) head [] body [[[Para \"a\"], [Para \"b\", CodeBlock{.bash} 'cat log |\\n  grep err\\n']]] foot []]"),
    ("|a|b\n{code:bash}\ncat log |\n  grep err\n{code}",
     "[Table(Default,Default) head [] body [[[Para \"a\"], [Para \"b\"]]] foot [], CodeBlock{.bash} 'cat log |\\n  grep err\\n']"),
    # a line that opens a block of its own ends the row, a closing bar or not;
    # one whose tags pair up on it and that closes the row opens nothing
    ("|a|b\nh2. Title|\n----|\n|c\n{quote}q{quote}|\n|d\n* item |",
     '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]]] foot [], Header 2 "Title|", Para "----|", '
     'Table(Default) head [] body [[[Para "c", BlockQuote [Para "q"]]], [[Para "d"]]] foot [], BulletList [[Para "item |"]]]'),
    ("|a|b\n{color:red}FAILED{color}|\n|c|d|",
     '[Table(Default,Default) head [] body [[[Para "a"], [Para "b", Para "<Span FAILED>"]], [[Para "c"], [Para "d"]]] foot []]'),
    # a block opened and closed on the row's line leaves nothing open
    ("||Command||Output\n|ls|{noformat}a b{noformat}\n|pwd|{code}/home{code}\n|cat|{noformat}c{noformat}|",
     '[Table(Default,Default) head [[[Para "Command"], [Para "Output"]]] body [[[Para "ls"], [CodeBlock \'a b\']], '
     '[[Para "pwd"], [CodeBlock{.java} \'/home\']], [[Para "cat"], [CodeBlock \'c\']]] foot []]'),
    ("|a|{noformat}x{noformat}\nsome text\n\nh1. Heading\n\n|b|{noformat}y{noformat}|",
     '[Table(Default,Default) head [] body [[[Para "a"], [CodeBlock \'x\']]] foot [], Para "some text", Header 1 "Heading", '
     'Table(Default,Default) head [] body [[[Para "b"], [CodeBlock \'y\']]] foot []]'),
    # a panel, quote or colour the row opens is held like a code body
    ("|a|{panel}\nbody|\n{panel}|\n|c|d|\n\nend",
     '[Table(Default,Default) head [] body [[[Para "a"], [Div{.panel} [Para "body|"]]], [[Para "c"], [Para "d"]]] foot [], Para "end"]'),
    ("|a|{quote}\nbody\n{quote}|\n|c|d|\n\nend",
     '[Table(Default,Default) head [] body [[[Para "a"], [BlockQuote [Para "body"]]], [[Para "c"], [Para "d"]]] foot [], Para "end"]'),
    ("|a|{color:red}\nbody x|y\n{color}|\n|c|d|",
     '[Table(Default,Default) head [] body [[[Para "a"], [Div{color=red} [Para "body x|y"]]], [[Para "c"], [Para "d"]]] foot []]'),
    # a colour opened inside the row's line and closed on a later line of it
    ("|x|{color:red}a|b\nc{color}|\n|e|f|",
     '[Table(Default,Default) head [] body [[[Para "x"], [Para "<Span a|b\\\\c>"]], [[Para "e"], [Para "f"]]] foot []]'),
    # but not past a block macro or a line opening a block (a line break
    # before it or not), which end the cell's paragraph first
    ("|x|{color:red}a|b\n{color:blue}c{color}|\n|e|f|",
     '[Table(Default,Default,Default) head [] body [[[Para "x"], [Para "{color:red}a"], [Para "b", Para "<Span c>"]], '
     '[[Para "e"], [Para "f"], []]] foot []]'),
    ("|x|{color:red}a|b\\\n{color:blue}c{color}|",
     '[Table(Default,Default,Default) head [] body [[[Para "x"], [Para "{color:red}a"], [Para "b\\", Para "<Span c>"]]] foot []]'),
    # colours nest, an escaped tag opening or closing none: a colour closed
    # inside the open one does not close it, and the cell goes on through
    # one nested in a colour left open
    ("|x|{color:red}a|b\n  {color:blue}c{color}|",
     '[Table(Default,Default,Default) head [] body [[[Para "x"], [Para "{color:red}a"], [Para "b\\\\<Span c>"]]] foot []]'),
    ("|x|{color:red}a|b\nc {color:blue}d{color}|",
     '[Table(Default,Default,Default) head [] body [[[Para "x"], [Para "{color:red}a"], [Para "b\\\\c <Span d>"]]] foot []]'),
    ("|x|{color:red}a|b\nc {color:blue}d{color} e{color}|",
     '[Table(Default,Default) head [] body [[[Para "x"], [Para "<Span a|b\\\\c <Span d> e>"]]] foot []]'),
    ("|x|{color:red}a|b\nc \\{color:blue}d{color}|",
     '[Table(Default,Default) head [] body [[[Para "x"], [Para "<Span a|b\\\\c {color:blue}d>"]]] foot []]'),
    ("|x|{color:red}a {color:blue}b|c{color} d|e",
     '[Table(Default,Default,Default) head [] body [[[Para "x"], [Para "{color:red}a <Span b|c> d"], [Para "e"]]] foot []]'),
    ("|x|{color:red}a|{code}b{code}\nc{color}|",
     "[Table(Default,Default,Default) head [] body [[[Para \"x\"], [Para \"{color:red}a\"], "
     "[CodeBlock{.java} 'b', Para \"c{color}\"]]] foot []]"),
    ("|x|{color:red}a|{code}b{code}c{color}|",
     "[Table(Default,Default,Default) head [] body [[[Para \"x\"], [Para \"{color:red}a\"], "
     "[CodeBlock{.java} 'b{code}c{color}\\n']]] foot []]"),
    ("|x|{color:red}a|\\{code}b\nc{color}|",
     '[Table(Default,Default) head [] body [[[Para "x"], [Para "<Span a|{code}b\\\\c>"]]] foot []]'),
    # an unclosed one leaves the row its line
    ("|a|{panel}\nbody\n\n|c|d|",
     '[Table(Default,Default) head [] body [[[Para "a"], [Div{.panel} []]]] foot [], Para "body", Table(Default,Default) head [] body [[[Para "c"], [Para "d"]]] foot []]'),
    # a quote, panel or colour that does not close before a blank line or the
    # next row holds nothing past it: the row ends at its first closing line
    ("|a|{quote}\nx|\n\nh1. Notes\n\nSome text.\n\n|b|{quote}hi{quote}|\n|c|d|",
     '[Table(Default,Default) head [] body [[[Para "a"], [BlockQuote [Para "x"]]]] foot [], Header 1 "Notes", Para "Some text.", '
     'Table(Default,Default) head [] body [[[Para "b"], [BlockQuote [Para "hi"]]], [[Para "c"], [Para "d"]]] foot []]'),
    ("|a|{panel}\nx|\n|c|d|", '[Table(Default,Default) head [] body [[[Para "a"], [Div{.panel} [Para "x"]]], [[Para "c"], [Para "d"]]] foot []]'),
    ("|a|{quote}\nx|\n|c|d|", '[Table(Default,Default) head [] body [[[Para "a"], [BlockQuote [Para "x"]]], [[Para "c"], [Para "d"]]] foot []]'),
    # a colour opening at a line's end closes as in a cell: an escaped tag
    # is text (the colour, open to the end, is then text too), a nested
    # colour takes the first close
    ("|x|{color:red}\nb|\\{color}|c|",
     '[Table(Default,Default,Default,Default) head [] body [[[Para "x"], [Para "{color:red}\\\\b"], [Para "{color}"], [Para "c"]]] foot []]'),
    ("|x|{color:red}\nb|c {color:blue}d{color}|e{color}|",
     '[Table(Default,Default) head [] body [[[Para "x"], [Para "<Span \\\\b|c <Span d>|e>"]]] foot []]'),
    # ... and a colour nested in it over lines pairs with the first close
    ("|x|{color:red}\nb {color:blue}c\nd{color}|e{color}|",
     '[Table(Default,Default) head [] body [[[Para "x"], [Para "<Span \\\\b <Span c\\\\d>|e>"]]] foot []]'),
    # ... but not with a tag in a code or noformat body
    ("|a|{color:red}\n{noformat}{color:blue}{noformat}\nb{color}|",
     '[Table(Default,Default) head [] body [[[Para "a"], [Para "{color:red}", CodeBlock \'{color:blue}\', Para "b{color}"]]] foot []]'),
    ("|a|{color:red}\n{code}{color}{code}\nb{color}|",
     '[Table(Default,Default) head [] body [[[Para "a"], [Para "{color:red}", CodeBlock{.java} \'{color}\', Para "b{color}"]]] foot []]'),
    # ... a code body as the reader takes one in a cell: text after a tag
    # with parameters makes it none, and only a "{code}" ending the line or
    # followed by a bar closes one; the colour closes in such text
    ("|a|{color:red}\n{code:x}y{color} z|\n|c|d|\n{code} w",
     '[Table(Default,Default) head [] body [[[Para "a"], [Para "{color:red}", Para "{code:x}y{color} z"]], '
     '[[Para "c"], [Para "d"]]] foot [], CodeBlock{.java} \' w\\n\']'),
    ("|a|{color:red}\n{code}y{color} z|\n|c|d|\n{code} w",
     '[Table(Default,Default) head [] body [[[Para "a"], [Para "{color:red}", CodeBlock{.java} \'y{color} z\\n\']], '
     '[[Para "c"], [Para "d"]]] foot [], CodeBlock{.java} \' w\\n\']'),
    *[(f"|a|{{color:red}}\n{{code}}\n{{color}}\n{{code}}{end}\n|c|d|",
       '[Table(Default,Default) head [] body [[[Para "a"], [Para "{color:red}", CodeBlock{.java} \'{color}\\n\']], '
       '[[Para "c"], [Para "d"]]] foot []]') for end in ("|", " |")],
    # ... and only a body opening inside the colour's: code the page reads
    # before the table, closed by a line ending its tag, hides no tag of it
    ("{code}\na{code}|b\n{code}\n\n|x|{color:red}\ny|\nz{color}|\n\n{code}\nw\n{code}\n",
     "[CodeBlock{.java} 'a{code}|b\\n', Table(Default,Default) head [] body [[[Para \"x\"], [Para \"<Span \\\\y|\\\\z>\"]]] foot [], "
     "CodeBlock{.java} 'w\\n']"),
    ("|a|{color:red}\nx|\n|c|d|", '[Table(Default,Default) head [] body [[[Para "a"], [Para "{color:red}\\\\x"]], [[Para "c"], [Para "d"]]] foot []]'),
    ("|a|{quote}\nx\n|c|{quote}|",
     '[Table(Default,Default) head [] body [[[Para "a"], [BlockQuote []]]] foot [], Para "x", Table(Default,Default) head [] body [[[Para "c"], [BlockQuote []]]] foot []]'),
    ("|a|b\n* two|x|", '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]]] foot [], BulletList [[Para "two|x|"]]]'),
    # without a closing line before a blank line or the next row, the row is its own line
    ("|a|b\nmore text\n\n|c|", '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]]] foot [], Para "more text", Table(Default) head [] body [[[Para "c"]]] foot []]'),
    ("|a|b\ntext\n|c|", '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]]] foot [], Para "text", Table(Default) head [] body [[[Para "c"]]] foot []]'),
    # a code, noformat or colour block closed on the cell's line holds its bars
    ("|{noformat}a|b{noformat}|c|\n|{code}x|y{code} |d|",
     "[Table(Default,Default) head [] body [[[CodeBlock 'a|b'], [Para \"c\"]], [[CodeBlock{.java} 'x|y'], [Para \"d\"]]] foot []]"),
    ("|{color:red}a|b{color}|c|", '[Table(Default,Default) head [] body [[[Para "<Span a|b>"], [Para "c"]]] foot []]'),
    ("|{noformat:x=1}a|b{noformat}|", "[Table(Default) head [] body [[[CodeBlock{x=1} 'a|b']]] foot []]"),
    # not closed on the line, code closed before more text or with
    # parameters before text (no block then): the bars split
    ("|{noformat}a|b|\n|{code}a|b{code}c|d|\n|{code:sh}a|b{code}|",
     '[Table(Default,Default,Default) head [] body [[[CodeBlock \'a\'], [Para "b"], []], '
     '[[CodeBlock{.java} \'a\\n\'], [Para "b", CodeBlock{.java} \'c\\n\'], [Para "d"]], '
     '[[Para "{code:sh}a"], [Para "b", CodeBlock{.java} \'\'], []]] foot []]'),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_jira(text, expected):
    assert compact(text) == expected


def test_rows_over_lines_after_a_long_page():
    # Many rows whose look past their line finds nothing, then rows over
    # lines: the later table reads as it does alone.
    page = ("||Step||Result\n" + "|run|{noformat}ok{noformat}\n" * 10 + "\n") * 300
    page += "|a|{noformat}\nunclosed\n\n" * 300
    tail = "|a|{code}\nx|y\n{code}|\n|b|multi\nline|\n|c|{panel}\nz\n{panel}|"
    whole = json.loads(_velorin.convert("jira", "json", page + tail))["blocks"]
    alone = json.loads(_velorin.convert("jira", "json", tail))["blocks"]
    assert whole[-1] == alone[0] and len(alone) == 1
    assert blocks(alone) == (
        "[Table(Default,Default) head [] body [[[Para \"a\"], [CodeBlock{.java} 'x|y\\n']], "
        "[[Para \"b\"], [Para \"multi\\\\line\"]], [[Para \"c\"], [Div{.panel} [Para \"z\"]]]] foot []]")


def test_link_tip_is_the_title():
    link = json.loads(_velorin.convert("jira", "json", "[Google|https://google.com|Search engine]"))["blocks"][0]["c"][0]
    assert link["c"][1:] == [[{"t": "Str", "c": "Google"}], ["https://google.com", "Search engine"]]


def _codes(node, out):
    if isinstance(node, dict):
        if node.get("t") == "Code":
            out.append(node["c"][1])
        for v in node.values():
            _codes(v, out)
    elif isinstance(node, list):
        for v in node:
            _codes(v, out)
    return out


@pytest.mark.parametrize("code", ["code", "noformat", "{code}", "{code:java}", "{{x}}", "panel}", "}}", "a\\"])
@pytest.mark.parametrize("frame", ["`%s`", "lead `%s` tail", "* `%s`", "# H `%s`"])
def test_inline_code_written_reads_back(code, frame):
    """Inline code as the Jira writer writes it ("{{...}}", braces escaped)
    reads back as the same code, in paragraphs, list items and headings."""
    jira = _velorin.convert("markdown", "jira", frame % code)
    doc = json.loads(_velorin.convert("jira", "json", jira))["blocks"]
    assert _codes(doc, []) == [code], jira
    assert "CodeBlock" not in blocks(doc)


def test_deep_nesting_becomes_text():
    # 33 nested colour spans: the innermost range stays literal text.
    text = "{color:red}" * 40 + "x" + "{color}" * 40
    doc = json.loads(_velorin.convert("jira", "json", text))
    assert "{color:red}" in json.dumps(doc)
    # List nesting through item content stops at a paragraph of text.
    deep = "* " * 100 + "x"
    assert compact(deep).count("BulletList") <= 33


@pytest.mark.parametrize("text", [
    "{{x " * 100_000,
    "??a " * 100_000,
    "[a " * 100_000,
    "!a " * 100_000,
    "{color:red}" * 100_000,
    "a* " * 100_000,
    "* " * 50_000 + "x",
    "*" * 100_000 + " x",
    "|a|b|\n" * 200_000,
    "|" + "a|" * 100_000 + "\n" + "|b|\n" * 100_000,
    "{code:x\n" * 100_000,
    "{quote}\n" * 10_000,
    # a hyphen run that makes no dash, and a block macro inside each line:
    # both took minutes at these sizes when each step looked at the rest
    "-" * 400_000,
    "-{quote}\n" * 60_000,
    # colour tags among code and noformat bodies, closed or not
    "|a|{color:red}\n" + "{noformat}{color:blue}\n" * 50_000 + "{code}{color}" * 50_000,
    "|a|{color:red}\n" + "{code}{color}{code}{noformat}\n" * 50_000,
    "|a|{color:red}\n" + "{code}\n{color}{code}|{code}\n" * 50_000,
])
def test_hostile_input(text):
    _velorin.convert("jira", "json", text)


@pytest.mark.parametrize("text", [
    # block macros many to a line: each asks about the rest of its line
    "{noformat}x{noformat} " * 50_000,
    "a {quote}q{quote} " * 50_000,
    "{quote}" * 50_000,
    "{panel}x{panel}" * 50_000,
    "a\n b " * 100_000,
    # unpaired markers between letters: one long word of text
    "a^~+" * 100_000,
])
def test_long_lines_of_macros(text):
    out = _velorin.convert("jira", "json", text)
    assert len(out) < 16 * len(text) + 1_000_000
