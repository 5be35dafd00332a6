"""The DokuWiki reader through convert("dokuwiki", "json", ...): blocks,
lists, tables, inline markup, links, media, footnotes; hostile input.
(DokuWiki's shipped pages against its own parser: bench/dokuwiki_pages.py.)"""
import json

import pytest

import _velorin
from mdjson import blocks


def compact(text, fmt="dokuwiki"):
    return blocks(json.loads(_velorin.convert(fmt, "json", text))["blocks"])


CASES = [
    ("====== Title ======", '[Header 1 "Title"]'),
    # A title is shown as written: its marks, links and quotes are text.
    ("=== No __x__ **y** [[p]] 'q' -- ===", '[Header 4 "No __x__ **y** [[p]] \'q\' --"]'),
    # Seven or more "=" are level 1; the title loses every "=" at its ends.
    ("== Title ==\n\n======= Title =======\n\n== Title", '[Header 5 "Title", Header 1 "Title", Para "== Title"]'),
    ("======== A ===\n== B = ==", '[Header 1 "A", Header 5 "B ="]'),
    # A heading's closing run ends its line; leading blanks are allowed.
    ("==== A ==== more\n=== a = b ===\n == A ==", '[Para "==== A ==== more", Header 4 "a = b", Header 5 "A"]'),
    ("text\n == A ==  \nmore\n  == B ==", '[Para "text", Header 5 "A", Para "more", CodeBlock \'== B ==\\n\']'),
    ("----\n\n---\n\n---- ", '[HorizontalRule, Para "—", Para "—-"]'),
    ("**bold** a**b**c ** x** **y", '[Para "<Strong bold> a<Strong b>c <Strong  x> **y"]'),
    # A pair opens before a blank and closes after one, as the wiki reads it.
    ("**p ** q, ** x ** y", '[Para "<Strong p > q, <Strong  x > y"]'),
    ("__ u __ v // e // f 2 ** 3", '[Para "<Underline  u > v <Emph  e > f 2 ** 3"]'),
    ("****", '[Para "<Strong >"]'),
    ("//em// __u__ ''**a**''", '[Para "<Emph em> <Underline u> <Code a>"]'),
    # Monospace, like the pairs, opens and closes whatever stands beside its
    # marks, and holds the lines up to its close, list items too.
    ("a '' b '' c a''''b", '[Para "a <Code  b > c a<Code >b"]'),
    ("  * x ''\n  * y'' z\n  * w", '[BulletList [[Plain "x <Code  * y> z"], [Plain "w"]]]'),
    # An apostrophe after a letter or digit opens no quotation.
    ("There's a 'b', 'it's'", '[Para "There’s a <Quoted b>, <Quoted it’s>"]'),
    # A bare address ends before characters no address holds.
    ("see http://a.org/x\\\\ b <http://c.org/y> www.d.org/> http://e.org/{f}",
     '[Para "see <Link http://a.org/x http://a.org/x>\\\\b <<Link http://c.org/y http://c.org/y>> '
     '<Link www.d.org/ http://www.d.org/>> <Link http://e.org/ http://e.org/>{f}"]'),
    ("it's \"q\" -- --- .. ...", '[Para "it’s <Quoted q> – — .. …"]'),
    ("a\\\\\nb &amp; &nosuch;", '[Para "a\\\\b & &nosuch;"]'),
    ("a  b\n c", '[Para "a b\\nc"]'),
    ("<code sql>\nselect 1;\n</code>", "[CodeBlock{.sql} 'select 1;\\n']"),
    ("<file - name.txt>\nx\n</file>", "[CodeBlock 'x\\n']"),
    ("<HTML>\n<b>x</b>\n</HTML>", "[RawBlock html '<b>x</b>\\n']"),
    ("<PHP>echo 1;</PHP>\n<html>x</html>", "[RawBlock html '<?php echo 1; ?>', Para \"<RawInline x>\"]"),
    ("a <code>b</code> c", "[Para \"a\", CodeBlock 'b', Para \"c\"]"),
    ("<code>x</code> tail", "[CodeBlock 'x', Para \"tail\"]"),
    ("<code>x\n</code> tail\nmore", "[CodeBlock 'x\\n', Para \"tail\", Para \"more\"]"),
    ("<code unclosed\nnext", '[Para "<code unclosed\\nnext"]'),
    # The indent taken off is two spaces or one tab.
    ("    + item\n\tx", "[CodeBlock '  + item\\nx\\n']"),
    ("\t== x ==\n\t\tb\n  c", "[CodeBlock '== x ==\\n    b\\nc\\n']"),
    # A code or file region in a list item holds its lines, and the item
    # goes on after it.
    ("  * a <code - x.php>\n<?php\n  * $a = 1;\n</code> tail\n  * next\n\npara",
     "[BulletList [[Plain \"a\", CodeBlock '<?php\\n  * $a = 1;\\n', Plain \"tail\"], [Plain \"next\"]], Para \"para\"]"),
    ("  * a <file>x</file> b\n    - c <code>y\n</code>\n  * d <code>unclosed",
     "[BulletList [[Plain \"a\", CodeBlock 'x', Plain \"b\", OrderedList(1,DefaultStyle,DefaultDelim) "
     "[[Plain \"c\", CodeBlock 'y\\n']]], [Plain \"d <code>unclosed\"]]]"),
    # A code tag inside monospace, %%...%% or <nowiki> is text, in an item
    # or a paragraph; a '' with none after it opens no monospace.
    ("  * a ''<code>x</code>'' b\n  * %%<file>y</file>%% <nowiki><code>z</code></nowiki>\n  * c '' <code>w</code>",
     "[BulletList [[Plain \"a <Code <code>x</code>> b\"], [Plain \"<file>y</file> <code>z</code>\"], "
     "[Plain \"c ’’\", CodeBlock 'w']]]"),
    ("a ''<code>x</code>'' %%<file>y</file>%%\n<nowiki><code>z</code></nowiki> ''b\nc'' <code>w</code>",
     "[Para \"a <Code <code>x</code>> <file>y</file>\\n<code>z</code> <Code b c>\", CodeBlock 'w']"),
    ("> a\n> b", '[BlockQuote [Plain "a\\\\b"]]'),
    ("> a\n>> b\n> c", '[BlockQuote [Plain "a", BlockQuote [Plain "b"], Plain "c"]]'),
    # Empty quote lines are lines of the quote, as the wiki reads them.
    (">\n> ", '[BlockQuote [Plain ""]]'),
    ("> q\n>\n> r", '[BlockQuote [Plain "q\\\\\\\\r"]]'),
    ("  * a\n    * b\n  - c", '[BulletList [[Plain "a", BulletList [[Plain "b"]]]], OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "c"]]]'),
    # Indents are relative, as the wiki nests them: any indent of two spaces
    # or more, or tabs, opens a list; a deeper item nests one list down
    # however deep, a shallower one returns to the deepest list not deeper.
    ("  * a\n      * b\n    * c", '[BulletList [[Plain "a", BulletList [[Plain "b"]]], [Plain "c"]]]'),
    # A footnote opened in an item holds the lines up to its "))".
    ("  * a((note\n)) b\n  * c", '[BulletList [[Plain "a<Note [Para "note"]> b"], [Plain "c"]]]'),
    # A "((" inside a link, media or inline HTML or PHP of the line opens none.
    ("  * see [[wiki:a((b]] and\n  * next ))", '[BulletList [[Plain "see <Link a((b /wiki/a((b> and"], [Plain "next ))"]]]'),
    ("  * a <html>((</html> b\n  * c ))", '[BulletList [[Plain "a <RawInline ((> b"], [Plain "c ))"]]]'),
    # A heading line in a note is text there.
    ("  * a((x\n== y ==\nz)) b", '[BulletList [[Plain "a<Note [Para "x\\n== y ==\\nz"]> b"]]]'),
    # A note's "))" inside a code region or a verbatim span does not close it.
    ("  * a((x\n<code>\n))\n</code>\n)) b", '[BulletList [[Plain "a<Note [Para "x", CodeBlock \'))\\n\']> b"]]]'),
    ("p((x \'\'))\'\' %%))%% <nowiki>))</nowiki> <html>))</html> y)) b",
     '[Para "p<Note [Para "x <Code ))> )) )) <RawInline ))> y"]> b"]'),
    ("  * a {{x((.png}} <php>((</php>\n  * c ))",
     '[BulletList [[Plain "a <Image x((.png x((.png> <RawInline <?php (( ?>>"], [Plain "c ))"]]]'),
    # In a paragraph or an item, a footnote, a link, media or a code region
    # holds the lines up to its close, headings, blank lines and items too.
    ("Text ((note\n== H ==\n\n  * i\nmore)) tail\nnext",
     '[Para "Text <Note [Para "note\\n== H ==", BulletList [[Plain "i"]], Para "more"]> tail\\nnext"]'),
    ("a [[p|x\n\nz]] b {{pic.png|c\n== d ==\n}} e\n== f ==",
     '[Para "a <Link x\\nz p> b <Image c\\n== d == pic.png> e", Header 5 "f"]'),
    ("a <code>\nx\n\ny\n</code> b", "[Para \"a\", CodeBlock 'x\\n\\ny\\n', Para \"b\"]"),
    # A code region inside a footnote or a link label of a paragraph stays
    # there.
    ("Text ((n\n<code>\nx\n</code>\nm)) t <code>y</code> z [[p|<code>w</code>]]",
     "[Para \"Text <Note [Para \"n\", CodeBlock 'x\\n', Para \"m\"]> t\", CodeBlock 'y', "
     "Para \"z <Link <code>w</code> p>\"]"),
    # Monospace steps over the %% spans it holds, on its line and over the
    # lines it runs on to.
    ("a ''x %%''%% y\n\nb'' c", "[Para \"a <Code x '' y b> c\"]"),
    ("  * a ''%%y''%%\n  * b'' c\n  * d", "[BulletList [[Plain \"a <Code y'' * b> c\"], [Plain \"d\"]]]"),
    ("  * item [[page|label\n  * two]] tail\n  * next",
     '[BulletList [[Plain "item <Link label\\n* two page> tail"], [Plain "next"]]]'),
    # So do strong or underline pairs; a pair closed on its line takes
    # nothing more. A pair opens before a blank and closes after one.
    ("  * a **b\nc** d\n  * e __f\n  * g__ h\n  * **i**j\n  * k** l\n  * **m**n****\n  * o**\n  * **p ** q\n  * r**",
     '[BulletList [[Plain "a <Strong b\\nc> d"], [Plain "e <Underline f\\n* g> h"], [Plain "<Strong i>j"], '
     '[Plain "k<Strong  l\\n* >m<Strong n><Strong \\n* o>"], [Plain "<Strong p > q"], [Plain "r**"]]]'),
    # Where a span the inline reader takes whole runs over the line's end,
    # what it holds opens nothing: the run ends as the inline reader reads.
    ("a %%x\n[[y%% b\n\nc]] d", '[Para "a x\\n[[y b", Para "c]] d"]'),
    ("  * a %%x\n  * [[y%% b\n\nc]] d\n\np ''x\n{{y'' z\n\nw}}", '[BulletList [[Plain "a x\\n* [[y b"]], Para "c]] d", '
     'Para "p <Code x {{y> z", Para "w}}"]'),
    # A pair's closer inside a verbatim span closes nothing: the pair stays
    # text and the paragraphs stay apart.
    ("a **b\n\nsee ''x**'' here\n\nc d", '[Para "a **b", Para "see <Code x**> here", Para "c d"]'),
    ("a {{|x\n\ny}} b", '[Para "a <Image x\\ny > b"]'),
    # A "))" on a later line of a note that starts a table, an item, a quote
    # or indented code is that block's text: the note holds the block.
    ("a ((n\n^ t ^ u)) ^\nv)) w",
     '[Para "a <Note [Para "n", Table(Default,Default) head [[[Plain "t"], [Plain "u))"]]] body [] foot [], Para "v"]> w"]'),
    ("a ((n\n> quoted)) q\n\nm)) t", '[Para "a <Note [Para "n", BlockQuote [Plain "quoted)) q"], Para "m"]> t"]'),
    ("a ((n\n  code)) q\n\nm)) t", "[Para \"a <Note [Para \"n\", CodeBlock 'code)) q\\n', Para \"m\"]> t\"]"),
    ("a ((n\n\t* i))\nm)) t", '[Para "a <Note [Para "n", BulletList [[Plain "i))"]], Para "m"]> t"]'),
    # A table, list, quote or code block takes the line break after it: the
    # next line starts no block of another kind, and its "))" closes.
    ("a ((n\n  * b\n  c)) d\n\ne)) f\n\ng",
     '[Para "a <Note [Para "n", BulletList [[Plain "b"]], Para "c"]> d", Para "e)) f", Para "g"]'),
    ("a ((n\n  * b\n> c)) d\ne)) f", '[Para "a <Note [Para "n", BulletList [[Plain "b"]], Para "> c"]> d\\ne)) f"]'),
    ("a ((n\n> q\n| c)) |\ne)) f", '[Para "a <Note [Para "n", BlockQuote [Plain "q"], Para "| c"]> |\\ne)) f"]'),
    ("a ((n\n  x\n  * y)) z\ne)) f", "[Para \"a <Note [Para \"n\", CodeBlock 'x\\n* y)) z\\n', Para \"e\"]> f\"]"),
    ("  * b\n  c\n  d\n> q\n----\n| t |\n\n> r", "[BulletList [[Plain \"b\"]], Para \"c\", CodeBlock 'd\\n', Para \"> q\", HorizontalRule, Table(Default) head [] body [[[Plain \"t\"]]] foot [], BlockQuote [Plain \"r\"]]"),
    # Unclosed, the note is text; a "))" on its own item line closes a note
    # opened there.
    ("Text ((see:\n  * a\n  * b))\n\nNext", '[Para "Text ((see:", BulletList [[Plain "a"], [Plain "b))"]], Para "Next"]'),
    ("p ((q\n  * a((x)) b\n  * c", '[Para "p ((q", BulletList [[Plain "a<Note [Para "x"]> b"], [Plain "c"]]]'),
    ("  * a [[x\n  * b ((y\n\n)) c", '[BulletList [[Plain "a [[x"], [Plain "b <Note [Para "y"]> c"]]]'),
    ("p\n    * a\n  * b\n      - c\n\t* d\n\t\t* e",
     '[Para "p", BulletList [[Plain "a"], [Plain "b", OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "c"]]], '
     '[Plain "d"], [Plain "e"]]]'),
    (" * a\n*a", '[Para "* a\\n*a"]'),
    # A marker that ends its line is an empty item; text may follow the
    # marker at once.
    ("  * a\n  *\n  -\n\n  *a\n   -b c",
     "[BulletList [[Plain \"a\"], [Plain \"\"]], OrderedList(1,DefaultStyle,DefaultDelim) [[Plain \"\"]], "
     "BulletList [[Plain \"a\"]], OrderedList(1,DefaultStyle,DefaultDelim) [[Plain \"b c\"]]]"),
    ("  * **x**", '[BulletList [[Plain "<Strong x>"]]]'),
    # A code or file region in a cell is a code block there, and a "|" in
    # it splits nothing; an unclosed or unknown tag is text.
    ("| a <code>x|y</code> b | <file x y>f</file> |\n| <code x | <codex>a|b</codex> |",
     "[Table(Default,Default,Default) head [] body [[[Plain \"a\", CodeBlock 'x|y', Plain \"b\"], [CodeBlock{.x} 'f'], []], "
     "[[Plain \"<code x\"], [Plain \"<codex>a\"], [Plain \"b</codex>\"]]] foot []]"),
    # A code or file region in a cell holds the lines up to its closing tag;
    # one never closed is text, and its row ends with its line.
    ("| <code>\nx</code> | <file>\na|b\n</file> |\n| b |\n| <code>x |\n| y |",
     "[Table(Default,Default) head [] body [[[CodeBlock 'x'], [CodeBlock 'a|b\\n']], [[Plain \"b\"], []], "
     "[[Plain \"<code>x\"], []], [[Plain \"y\"], []]] foot []]"),
    ("^ Name ^ Value ^\n|  left|right  |", '[Table(Default,Default) head [[[Plain "Name"], [Plain "Value"]]] body [[[Plain "left"], [Plain "right"]]] foot []]'),
    # Every cell is kept: shorter rows are padded to the widest.
    ("|a  |  b|\n| a |\n|1|2|3|4|\n^ x ^", '[Table(Left,Right,Default,Default) head [] body [[[Plain "a"], [Plain "b"], [], []], [[Plain "a"], [], [], []], [[Plain "1"], [Plain "2"], [Plain "3"], [Plain "4"]], [[Plain "x"], [], [], []]] foot []]'),
    ("^ A ^ B ^\n| a | b | c |", '[Table(Default,Default,Default) head [[[Plain "A"], [Plain "B"], []]] body [[[Plain "a"], [Plain "b"], [Plain "c"]]] foot []]'),
    ("| ''a %%''%% b | c |", '[Table(Default,Default) head [] body [[[Plain "’’a \'\' b"], [Plain "c"]]] foot []]'),
    # A heading may end a line after text, which ends the paragraph; a
    # list or table line keeps it text.
    ("preview.txt ====== Preview ======\nb", '[Para "preview.txt", Header 1 "Preview", Para "b"]'),
    ("a\nb c ==== T ====\nd", '[Para "a\\nb c", Header 3 "T", Para "d"]'),
    ("**a ====== T ======\n\na =====\n\nx = y ==", '[Para "**a", Header 1 "T", Para "a =====", Para "x = y =="]'),
    # The heading starts at the first "==" outside the spans before it;
    # one a span holds, on its line or over lines, is text.
    ("a-b == H ==\nit's == H ==\n1/2 == H ==", '[Para "a-b", Header 5 "H", Para "it’s", Header 5 "H", Para "1/2", Header 5 "H"]'),
    ("see http://x.org == H ==\nx [[a|b]] == c ==\n[[a==b]] == c ==",
     '[Para "see <Link http://x.org http://x.org>", Header 5 "H", Para "x <Link b a>", Header 5 "c", '
     'Para "<Link a==b a==b>", Header 5 "c"]'),
    ("**a == b** == c ==\nx //a// == b ==", '[Para "<Strong a == b>", Header 5 "c", Para "x <Emph a>", Header 5 "b"]'),
    ("a //b\nc == d ==\ne//", '[Para "a <Emph b\\nc == d ==\\ne>"]'),
    ("a <del>b\nc == d ==\ne</del>\n\na <sup>b == c ==\nd</sup>\n\na <sub>b\n== c ==\n</sub>",
     '[Para "a <Strikeout b\\nc == d ==\\ne>", Para "a <Superscript b == c ==\\nd>", Para "a <Subscript b\\n== c ==\\n>"]'),
    ("a //b\n  * c\nd//\n\nsee http://x.org\n  * c http://y.org/a//b\n  * d//",
     '[Para "a <Emph b\\n* c\\nd>", Para "see <Link http://x.org http://x.org>", '
     'BulletList [[Plain "c <Link http://y.org/a//b http://y.org/a//b>"], [Plain "d//"]]]'),
    ("see http://x.org/a==b == c ==", '[Para "see <Link http://x.org/a==b http://x.org/a==b>", Header 5 "c"]'),
    # Only a bare address of a known scheme, or a "www." one, holds a "//"
    # that neither opens nor closes emphasis.
    ("//Note:// read this:\n  * one\n  * two\n\nSee //here//.\n\nx //C:// a\n  * b\n\nx //foo:// a\n  * b",
     '[Para "<Emph Note:> read this:", BulletList [[Plain "one"], [Plain "two"]], Para "See <Emph here>.", '
     'Para "x <Emph C:> a", BulletList [[Plain "b"]], Para "x <Emph foo:> a", BulletList [[Plain "b"]]]'),
    ("www.x.org//a b\n  * item\nc//",
     '[Para "<Link www.x.org//a http://www.x.org//a> b", BulletList [[Plain "item"]], Para "c//"]'),
    # A pair or a tagged span never runs over a blank line: the blocks
    # after its opener keep their shape.
    ("a //b\n  * c\n\n^ x ^\n| y |\n\n== H ==\ne// f\n\nx **y == z ==\n\nw**",
     '[Para "a //b", BulletList [[Plain "c"]], Table(Default) head [[[Plain "x"]]] body [[[Plain "y"]]] foot [], '
     'Header 5 "H", Para "e// f", Para "x **y", Header 5 "z", Para "w**"]'),
    # A heading starts after inline HTML or PHP, not inside.
    ("a <html>x == y</html> == h ==\nb <php>x == y</php> == i ==",
     '[Para "a <RawInline x == y>", Header 5 "h", Para "b <RawInline <?php x == y ?>>", Header 5 "i"]'),
    ("x\n  * a == b ==\n\n| c == d == |", '[Para "x", BulletList [[Plain "a == b =="]], Table(Default) head [] body [[[Plain "c == d =="]]] foot []]'),
    # Monospace closes at the first "''" after it whatever it holds, and a
    # row holding one runs on to it over lines; with none after it the
    # marks are text and the cells split.
    ("'''a'' b", '[Para "<Code ’a> b"]'),
    ("x ''a'''b'' c ''x 'a' y''", '[Para "x <Code a><Quoted b>’ c <Code x ‘a’ y>"]'),
    ("| ''a | b |\n| c'' | d |\n| e |", '[Table(Default,Default) head [] body [[[Plain "<Code a | b | | c>"], [Plain "d"]], [[Plain "e"], []]] foot []]'),
    ("| a ''b\n\nc'' |\n| d |", '[Table(Default) head [] body [[[Plain "a <Code b c>"]], [[Plain "d"]]] foot []]'),
    ("| ''a | b |\n| c | d |", '[Table(Default,Default) head [] body [[[Plain "’’a"], [Plain "b"]], [[Plain "c"], [Plain "d"]]] foot []]'),
    # A close on a later line with no separator after it is none: the row
    # keeps its line (the wiki drops the text).
    ("| a ''b |\nc'' d", '[Table(Default) head [] body [[[Plain "a ’’b"]]] foot [], Para "c’’ d"]'),
    ("| a |''\nb''", '[Table(Default,Default) head [] body [[[Plain "a"], [Plain "’’"]]] foot [], Para "b’’"]'),
    ("| [[page|label]] | x |", '[Table(Default,Default) head [] body [[[Plain "<Link label page>"], [Plain "x"]]] foot []]'),
    ("[[page]] [[ns:sub:page|Text]] [[ns:page]] [[.:ns:p]] [[.sub:p]]",
     '[Para "<Link page page> <Link Text /ns/sub/page> <Link page /ns/page> <Link p /ns/p> <Link p sub/p>"]'),
    # Only the page name is a path; an anchor names the section identifier
    # the wiki makes of it, and shows as written.
    ("[[#a:b|A]] [[#c]] [[ns:p#a:b]] [[#sec:intro.x]] [[p#My Part]] [[#1st]] [[#_a_]] [[#-]] [[#a:_b]]",
     '[Para "<Link A #ab> <Link c #c> <Link a:b /ns/p#ab> <Link sec:intro.x #secintrox> <Link My Part p#my_part> '
     '<Link 1st #st> <Link _a_ #a> <Link - #section> <Link a:_b #ab>"]'),
    # ".", "_", "-" and ":" leave both ends, a run of them by a ":" folds
    # into it, "_" runs are one before "." goes, and any other character
    # but a letter, digit or mark is "_".
    ("[[#a-]] [[#a-_]] [[#a-:b]] [[#a:-b]] [[#a_._b]] [[#a—b]] [[#a«b»]] [[#a©b]] [[#a\u00a0b]] [[#жΣ٣]] [[#a.-:2]]",
     '[Para "<Link a- #a> <Link a-_ #a> <Link a-:b #ab> <Link a:-b #ab> <Link a_._b #a__b> <Link a—b #a_b> '
     '<Link a«b» #a_b> <Link a©b #a_b> <Link a\u00a0b #a_b> <Link жΣ٣ #жσ٣> <Link a.-:2 #a2>"]'),
    # A page shows its last name as written, dots and all.
    ("[[.:]] [[..:]] [[.x]] [[a:.]] [[:]] [[ns:]]",
     '[Para "<Link . /> <Link .. /> <Link .x .x> <Link . /a/.> <Link start /> <Link ns /ns/>"]'),
    (r"[[wp>Some Page]] [[foo>bar]] [[SFTP://files|go]] [[\\server\share]] [[mailto:someone]]",
     '[Para "<Link Some Page https://en.wikipedia.org/wiki/Some Page> <Link bar foo>bar> <Link go SFTP://files> '
     r'<Link \\server\share \\server\share> <Link someone /mailto/someone>"]'),
    # A bracketed mail address is mail, as the wiki links it.
    ("[[a@b.org|Mail me]] [[mailto:c@d.org]]",
     '[Para "<Link Mail me mailto:a@b.org> <Link mailto:c@d.org mailto:c@d.org>"]'),
    # A target is a mail link when it holds an address as the angle form
    # takes it: a top-level name of two letters or more.
    ("[[a@b.c|x]] [[a@1.23|y]] [[mailto:a@b.c|z]] [[see a@b.org|w]]",
     '[Para "<Link x a@b.c> <Link y a@1.23> <Link z /mailto/a@b.c> <Link w mailto:see a@b.org>"]'),
    # A link closes at the last two of a run of "]".
    ("[[page|see [1]]] [[a]]]]] [[b]]", '[Para "<Link see [1] page> <Link a]]] a]]]> <Link b b>"]'),
    # A link to no page links the page itself, shown as the wiki shows it;
    # a namespace shows its own name.
    ("[[]] [[|x]] [[ ]] [[#]] [[p#]] [[ns:]] [[page|**bold**]]",
     '[Para "<Link start > <Link x > <Link start > <Link start > <Link p p> <Link ns /ns/> <Link **bold** page>"]'),
    # Interwiki shortcuts in any case; a feed stands as its address.
    ("[[WP>Wiki]] {{rss>http://a.org/index.rss 5 author date 1h }}",
     '[Para "<Link Wiki https://en.wikipedia.org/wiki/Wiki> <Link http://a.org/index.rss http://a.org/index.rss>"]'),
    # Padded, "rss>" names a picture, centred.
    ("{{ rss>feed.xml }}", '[Para "<Image{.align-center} rss>feed.xml rss>feed.xml>"]'),
    # A label that is exactly one picture is the picture.
    ("[[doku>wiki:dokuwiki|{{wiki:logo.png }}]] [[x| {{a.png}} ]] [[x|{{a.png?linkonly}}]] [[x|{{a}}b}}]]",
     '[Para "<Link <Image{.align-left} logo.png /wiki/logo.png> https://www.dokuwiki.org/wiki:dokuwiki> '
     '<Link {{a.png}} x> <Link {{a.png?linkonly}} x> <Link {{a}}b}} x>"]'),
    # A reference to no file is one all the same; "{{}}" is text.
    ("{{|x}} {{}} {{|}}", '[Para "<Image x > {{}} <Image  >"]'),
    ("{{pic.png}} {{ pic.png}} {{pic.png }} {{ pic.png }}",
     '[Para "<Image pic.png pic.png> <Image{.align-right} pic.png pic.png> <Image{.align-left} pic.png pic.png> <Image{.align-center} pic.png pic.png>"]'),
    ("{{ns:pic.png?200x100|A cat}} {{pic.png?nolink&200}} {{doc.pdf?linkonly}}",
     '[Para "<Image{width=200 height=100 query=?200x100} A cat /ns/pic.png> <Image{query=?nolink&200} pic.png pic.png> <Link doc.pdf doc.pdf>"]'),
    ("<sub>2</sub> <sub> </sub> <sup>x</sup> <del>d</del> <nowiki>**x**</nowiki> %%**x**%% %% x%%",
     '[Para "<Subscript 2> <sub> </sub> <Superscript x> <Strikeout d> **x** **x** x"]'),
    # "%%" closes at the next "%%", blanks on either side or none between.
    ("''%%, %%'' a %%%%b %%x\ny%%", '[Para "<Code , > a b x\\ny"]'),
    ("<a@b.org> <a b@c.org> <ab.org> <a@.b>", '[Para "<Link a@b.org mailto:a@b.org> <a b@c.org> <ab.org> <a@.b>"]'),
    # Only a mail box name, "@" and a host name with a top-level name of
    # letters are an address: a link written in brackets stays a link.
    ("<a.b|c@y-1.Org> <[[x@y.org|mail]]> <a(b@y.org> <a..b@y.org> <a@y.1com> <a@1.2.3.4> <a@y.o>",
     '[Para "<Link a.b|c@y-1.Org mailto:a.b|c@y-1.Org> <<Link mail mailto:x@y.org>> <a(b@y.org> '
     '<a..b@y.org> <a@y.1com> <a@1.2.3.4> <a@y.o>"]'),
    ("((See note.)) ((a (b)))", '[Para "<Note [Para "See note."]> <Note [Para "a (b"]>)"]'),
    ("~~NOTOC~~ ~~NOTOCX~~", '[Para "~~NOTOCX~~"]'),
    # Bare "www." addresses link to their web page; a lone "www.x" does not.
    ("see www.dokuwiki.org/faq, or WWW.Example.com. www.x",
     '[Para "see <Link www.dokuwiki.org/faq http://www.dokuwiki.org/faq>, or '
     '<Link WWW.Example.com http://WWW.Example.com>. www.x"]'),
    ("(see http://x.org/a_(b)). http://y.org/p&amp; http://z.org/q;", '[Para "(see <Link http://x.org/a_(b) http://x.org/a_(b)>). <Link http://y.org/p http://y.org/p>& <Link http://z.org/q http://z.org/q>;"]'),
    # A code region opened in a quote is the quote's code block, to its
    # closing tag whatever the lines between start with.
    ("> q <code>a</code>", "[BlockQuote [Plain \"q\", CodeBlock 'a']]"),
    ("> q\n> <code c>\n> a\n</code> tail\n> more\nafter",
     "[BlockQuote [Plain \"q\", CodeBlock{.c} '> a\\n', Plain \"tail\\\\more\"], Para \"after\"]"),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_dokuwiki(text, expected):
    assert compact(text) == expected


@pytest.mark.parametrize("fmt,text,expected", [
    ("dokuwiki+auto_identifiers", "====== Title ======\n== Über ==", '[Header 1{#title} "Title", Header 5{#über} "Über"]'),
    ("dokuwiki+auto_identifiers+ascii_identifiers", "== Über ==", '[Header 5{#uber} "Über"]'),
    ("dokuwiki+gfm_auto_identifiers", "== A ==", '[Header 5 "A"]'),
    ("dokuwiki-smart", "it's -- ...", '[Para "it\'s -- ..."]'),
    ("dokuwiki-smart", "a ''%%''%% x'' b", "[Para \"a <Code '' x> b\"]"),
    ("dokuwiki-smart", "'''a'' b x ''a'''b'' c", "[Para \"<Code 'a> b x <Code a>'b'' c\"]"),
    ("dokuwiki+tex_math_dollars", "$x$ $$a b$$", '[Para "<Math x> <Math a b>"]'),
    ("dokuwiki+tex_math_dollars", "$5 and $6", '[Para "$5 and $6"]'),
    ("dokuwiki+tex_math_dollars", "$x$5", '[Para "$x$5"]'),
    ("dokuwiki+tex_math_dollars", "a $x == y$ == h ==\nb $$x == y$$ == i ==",
     '[Para "a <Math x == y>", Header 5 "h", Para "b <Math x == y>", Header 5 "i"]'),
    ("dokuwiki+tex_math_dollars", "\\$y$", '[Para "\\$y$"]'),
    ("dokuwiki+east_asian_line_breaks", "日本\n語\n\n日本\nabc", '[Para "日本語", Para "日本\\nabc"]'),
])
def test_extensions(fmt, text, expected):
    assert compact(text, fmt) == expected


@pytest.mark.parametrize("text", [
    "[[" * 100_000, "{{" * 100_000, "  * " + "[[((" * 100_000, "  * " + "<html>((" * 50_000, "((" * 100_000, "%%a " * 100_000, "<sub>" * 100_000,
    "''a " * 100_000, "**a " * 100_000, "\"a " * 100_000, "<code x\n" * 100_000, "> " + ">" * 100_000 + " x",
    "**" * 33 + "x" + "**" * 33, "a." * 100_000, "[[" + "a@" * 100_000 + "]]", "((<code>" * 50_000, "  * ((''a" * 50_000, "a-" * 100_000 + "://x", "|a|\n" * 200_000, "|" + "a|" * 100_000 + "\n" + "|b|\n" * 100_000,
    "//a\n" * 100_000 + "== h ==", "a " + "=" * 80_000, "x [[==]] <del>==</del> " * 30_000 + "== h ==", "a <sup>b == c ==\n" * 50_000,
    "|a|\n" + "|" + "b|" * 100_000, "| ''%%" * 50_000,
])
def test_hostile_input(text):
    _velorin.convert("dokuwiki+tex_math_dollars", "json", text)


@pytest.mark.parametrize("text", ["$a " * 100_000, "$$" * 100_000])
def test_hostile_math(text):
    _velorin.convert("dokuwiki+tex_math_dollars", "json", text)
