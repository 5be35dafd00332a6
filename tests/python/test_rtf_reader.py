"""The RTF reader through convert("rtf", "json", bytes): tokens, groups and
destinations, Unicode escapes, formatting, paragraphs, headings, code,
tables, lists, header tables, pictures, fields, bookmarks and footnotes;
LibreOffice's RTF read back; hostile input."""
import hashlib
import io
import json
import os
import pathlib
import random
import subprocess
import zipfile

import pytest

import _velorin
from mdjson import blocks, inl
from tools import libreoffice_words, need_program


def read(data):
    return json.loads(_velorin.convert("rtf", "json", data))


def compact(data):
    return blocks(read(data)["blocks"])


CASES = [
    # tokens, groups and characters
    (rb"{\rtf1 {\b bold} plain}", '[Para "<Strong bold> plain"]'),
    (rb"{\b0 x}", '[Para "x"]'),
    (b"caf\xe9", '[Para "caf\u00e9"]'),
    (b"\xe9 " + "\u00e9".encode(), '[Para "\u00e9 \u00c3\u00a9"]'),
    (rb"\u8212\'97 x", '[Para "\u2014 x"]'),
    (rb"\uc0\u8212\'97", '[Para "\u2014\u2014"]'),
    (rb"\uc0\u-10179\u-8704", '[Para "\U0001F600"]'),
    (rb"\u-10179 ?\u-8704 ?", '[Para "\U0001F600"]'),
    (rb"\u-10179\u-8704", "[]"),
    (rb"don\u8217?t", '[Para "don\u2019t"]'),
    (rb"a\par;b", '[Para "a", Para ";b"]'),
    (rb"\u8212{x}y", '[Para "\u2014y"]'),
    (rb"\'93quoted\'94 \'81", '[Para "\u201cquoted\u201d \x81"]'),
    (rb"\'zz\'e", '[Para "zze"]'),
    (rb"\{\}\\\~\-\_", '[Para "{}\\\u00a0\u00ad\u2011"]'),
    (rb"\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote", '[Para "\u2014\u2013\u2022\u2018\u2019\u201c\u201d"]'),
    (rb"{\*\xyz t}{\xyz t}", '[Para "t"]'),
    (rb"{\*\generator x}{\colortbl;\red0\green0\blue0;}y", '[Para "y"]'),
    (b"a}b", '[Para "a"]'),
    (b"{" * 513 + b"x" + b"}" * 513, "[]"),
    (b"{" * 512 + b"x" + b"}" * 512, '[Para "x"]'),
    (rb"\bin3 abcdef", '[Para "def"]'),
    (b"\\bin2 \xc3\xa9z", '[Para "z"]'),
    (rb"\fs24-x \li-y", '[Para "-x -y"]'),
    # spaces and formatting
    (rb"  a   b  \par", '[Para "a b"]'),
    ("\\caps stra\u00dfe \\scaps sc\\scaps0  {\\v hidden}end".encode(), '[Para "STRASSE <SmallCaps SC> END"]'),
    (rb"{\b a}{\b\i b}{\i c}", '[Para "<Strong a<Emph b>><Emph c>"]'),
    (rb"{\b a} {\b b}", '[Para "<Strong a> <Strong b>"]'),
    (rb"{\b\ul a}{\ul b}", '[Para "<Underline <Strong a>b>"]'),
    (rb"\strike s\strike0 \super 2\nosupersub \sub 3", '[Para "<Strikeout s><Superscript 2><Subscript 3>"]'),
    (rb"a\line\par b\line\line\par \line\par", '[Para "a", Para "b\\\\"]'),
    # headings, code
    (rb"\outlinelevel0 Title\par\pard Body\par", '[Header 1 "Title", Para "Body"]'),
    (rb"\outlinelevel-3 {\b Title}\par\outlinelevel8 {\b T} x\par", '[Header 1 "Title", Header 9 "<Strong T> x"]'),
    # LibreOffice bookmarks a heading that a link points at, around its bold
    # text: the bold of a heading goes inside the bookmark as well.
    (rb"\outlinelevel0\b {\*\bkmkstart t}Title{\*\bkmkend t}\par", '[Header 1 "<Span Title>"]'),
    (rb"\outlinelevel0 {\*\bkmkstart t}{\b Ti}tle{\*\bkmkend t}\par", '[Header 1 "<Span <Strong Ti>tle>"]'),
    (rb"{\stylesheet{\s1\b\outlinelevel0 heading 1;}{\*\cs10 Default;}}\s1 a\par b\par\pard c\par",
     '[Header 1 "a", Header 1 "b", Para "c"]'),
    (rb"{\fonttbl{\f0\froman S;}{\f1\fmodern M;}{\f2\fnil Mono;}}\f1 code  line\par\f2 x\par{\f1 m} {\f1\b n}\par",
     "[CodeBlock 'code  line', Para \"x\", Para \"<Code m> <Strong <Code n>>\"]"),
    # A link to an anchor on a code line goes to the code block; a second
    # anchor on the line stays in a paragraph before it.
    (rb'{\fonttbl{\f1\fmodern M;}}{\field{\*\fldinst HYPERLINK \\l "c"}{\fldrslt x}}\par'
     rb"\f1 {\*\bkmkstart c}{\*\bkmkend c}code\par",
     "[Para \"<Link x #c>\", CodeBlock{#c} 'code']"),
    (rb'{\fonttbl{\f1\fmodern M;}}{\field{\*\fldinst HYPERLINK \\l "c"}{\fldrslt x}}{\field{\*\fldinst HYPERLINK \\l "d"}'
     rb"{\fldrslt y}}\par\ls1\f1 {\*\bkmkstart c}{\*\bkmkend c}co{\*\bkmkstart d}{\*\bkmkend d}de\par",
     "[Para \"<Link x #c><Link y #d>\", BulletList [[Para \"<Span >\", CodeBlock{#c} 'code']]]"),
    (rb"{\fonttbl\fmodern{\f3 Mono;}}\f3 x\par", '[Para "x"]'),
    (rb"{\fonttbl{\f1\fmodern M;}}{\stylesheet{\s4\plain\f1 Code;}}\b\s4 x\par", "[CodeBlock 'x']"),
    # tables
    # An empty paragraph after a table ends it; table text after the last
    # cell mark is a cell; list items before a table stay before it.
    (rb"\trowd\cellx1\intbl a\cell\row\pard\par\trowd\cellx1\intbl b\cell\row",
     '[Table(Default) head [] body [[[Para "a"]]] foot [], Table(Default) head [] body [[[Para "b"]]] foot []]'),
    (rb"\intbl a\cell b\par", '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]]] foot []]'),
    (rb"\ls1 a\par\pard\intbl b\cell\row\pard\ls1 c\par",
     '[BulletList [[Para "a"]], Table(Default) head [] body [[[Para "b"]]] foot [], BulletList [[Para "c"]]]'),
    # A list paragraph in a table is a list item in its cell; the cell's
    # list ends at its next plain paragraph, or at a table opening in it.
    (rb"\ls1 a\par\intbl b\cell\row\pard\ls1 c\par",
     '[BulletList [[Para "a"]], Table(Default) head [] body [[[BulletList [[Para "b"]]]]] foot [], BulletList [[Para "c"]]]'),
    (rb"\trowd\cellx1\pard\intbl h\par\ls1 a\par\ls1 b\par\pard\intbl\itap2 n\nestcell\nestrow\pard\intbl z\cell\row",
     '[Table(Default) head [] body [[[Para "h", BulletList [[Para "a"], [Para "b"]], Table(Default) head [] body '
     '[[[Para "n"]]] foot [], Para "z"]]] foot []]'),
    (rb"\trowd\cellx1\cellx2\intbl a\cell b\cell\row\trowd\intbl a\cell b\cell c\cell\row\pard after\par",
     '[Table(Default,Default,Default) head [] body [[[Para "a"], [Para "b"], []], [[Para "a"], [Para "b"], [Para "c"]]] foot [], Para "after"]'),
    (rb"\trowd\cellx1\cellx2\cellx3\cellx4\intbl a\cell\row",
     '[Table(Default,Default,Default,Default) head [] body [[[Para "a"], [], [], []]] foot []]'),
    # lists
    (rb"{\*\listtable{\list{\listlevel\levelnfc0\levelstartat3}{\listlevel\levelnfc4}\listid7}}"
     rb"{\*\listoverridetable{\listoverride\listid7\ls1}}\ls1\ilvl0 a\par\ls1\ilvl0 b\par\ls1\ilvl1 c\par\pard d\par",
     '[OrderedList(3,Decimal,Period) [[Para "a"], [Para "b", OrderedList(1,LowerAlpha,Period) [[Para "c"]]]], Para "d"]'),
    # Items after a deeper level go on in the same list, as LibreOffice reads them.
    (rb"\ls1\ilvl0 a\par\ilvl1 b\par\ilvl0 c\par",
     '[BulletList [[Para "a", BulletList [[Para "b"]]], [Para "c"]]]'),
    # A run that skipped a level (0, 2, then 1) is an item of the level it
    # returns to, without a paragraph of its own; the list still goes on.
    (rb"\ls1\ilvl0 a\par\ilvl2 b\par\ilvl1 c\par\ilvl0 d\par",
     '[BulletList [[Para "a", BulletList [[BulletList [[Para "b"]]], [Para "c"]]], [Para "d"]]]'),
    (rb"\ls1\ilvl2 b\par\ilvl1 c\par\ilvl0 d\par",
     '[BulletList [[BulletList [[BulletList [[Para "b"]]], [Para "c"]]], [Para "d"]]]'),
    (rb"\ls1\ilvl0 a\par\ilvl2 b\par\ls2\ilvl1 c\par\ls1\ilvl0 d\par",
     '[BulletList [[Para "a", BulletList [[Para "b"]], BulletList [[Para "c"]]], [Para "d"]]]'),
    (rb"\ls1 a\par\ls2 b\par", '[BulletList [[Para "a"]], BulletList [[Para "b"]]]'),
    (rb"{\*\listtable{\list{\listlevel\levelnfcn4\levelnfc0}\listid1}{\list{\listlevel\levelnfc23}\listid2}{\list\listlevel}}\ls1 a\par\ls2 b\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"]], BulletList [[Para "b"]]]'),
    # embedded content
    (rb'{\field{\*\fldinst HYPERLINK "target-a"}{\fldrslt click}}', '[Para "<Link click target-a>"]'),
    (rb'{\field{\*\fldinst HYPERLINK target-a \\o "tip"}{\fldrslt click}}', '[Para "<Link click target-a>"]'),
    (rb'{\field{\*\fldinst HYPERLINK \\l "sec1"}{\fldrslt x}}', '[Para "<Link x #sec1>"]'),
    (rb"{\field{\*\fldinst PAGE}{\fldrslt 3}}", '[Para "3"]'),
    (rb'{\field{\*\fldinst HYPERLINK "caf\'e9\u8212?.html"}{\fldrslt x}}', '[Para "<Link x caf\u00e9\u2014.html>"]'),
    (rb'{\field{\*\fldinst HYPERLINK "u"}}', "[]"),
    (rb'{\field{\*\fldinst HYPERLINK "u"}{\fldrslt {\b a} b}}', '[Para "<Link <Strong a> b u>"]'),
    (rb'{\b {\field{\*\fldinst HYPERLINK "u"}{\fldrslt x}}}', '[Para "<Strong <Link x u>>"]'),
    (rb"{\*\bkmkstart intro}Hello{\*\bkmkend intro} {\*\bkmkstart e}{\*\bkmkend e}", '[Para "<Span Hello> "]'),
    # A bookmark around nothing is kept as an anchor where a link names it,
    # before or after it (LibreOffice bookmarks headings so); the heading's
    # own bold goes beside the anchor too.
    (rb'{\field{\*\fldinst HYPERLINK \\l "h"}{\fldrslt to}}\par\outlinelevel0\b {\*\bkmkstart h}{\*\bkmkstart x}'
     rb"{\*\bkmkend h}{\*\bkmkend x}Title\par",
     '[Para "<Link to #h>", Header 1 "<Span >Title"]'),
    (rb'{\field{\*\fldinst HYPERLINK \\l "h"}{\fldrslt to}}\par\outlinelevel0\b 1 {\*\bkmkstart h}{\*\bkmkend h}Intro\par',
     '[Para "<Link to #h>", Header 1 "1 <Span >Intro"]'),
    # The link's name is read with the \uc in force where it stands, as
    # the bookmark's is.
    (rb'{\uc2{\field{\*\fldinst HYPERLINK \\l "\u12354\'82\'a0x"}{\fldrslt to}}}\par'
     rb"{\*\bkmkstart \u12354?x}{\*\bkmkend \u12354?x}T\par",
     '[Para "<Link to #\u3042x>", Para "<Span >T"]'),
    (rb"{\*\bkmkstart b}{\*\bkmkend b} up {\field{\*\fldinst HYPERLINK \"#b\"}{\fldrslt top}}\par",
     '[Para "<Span >up <Link top #b>"]'),
    (rb'{\field{\*\fldinst HYPERLINK \\l "b"}{\fldrslt {\*\bkmkstart b}{\*\bkmkend b}top}}\par',
     '[Para "<Span ><Link top #b>"]'),
    # The note's mark is raised; the note is not raised text.
    (rb"\super Text{\footnote {\super\chftn} note text}", '[Para "<Superscript Text><Note [Para "note text"]>"]'),
    (rb"a{\super\chftn{\*\footnote \pard\plain{\super\chftn} n\par}} b\par",
     '[Para "a<Note [Para "n"]> b"]'),
    # A field without a result shows a MACROBUTTON's text (template placeholders).
    (rb"{\field{\*\fldinst MACROBUTTON None Sender's name}} x\par", '[Para "Sender\'s name x"]'),
    (rb"{\field{\*\fldinst MACROBUTTON NoMacro}}{\field{\*\fldinst PAGE}}x", '[Para "x"]'),
    (rb"{\field{\*\fldinst MACROBUTTON None [Click]}{\fldrslt shown}}", '[Para "shown"]'),
    # ... in its paragraph's style, not in the character formatting around it.
    (rb"{\b Subject: {\field{\*\fldinst MACROBUTTON None Subject}}}\par", '[Para "<Strong Subject: >Subject"]'),
    (rb"\pard\b Subject: {\field{\*\fldinst MACROBUTTON None Subject}} end\par",
     '[Para "<Strong Subject: >Subject<Strong  end>"]'),
    (rb"{\stylesheet{\s1\i\caps Quote;}}\pard\s1 {\field{\*\fldinst MACROBUTTON None Click  here}}\par",
     '[Para "<Emph CLICK HERE>"]'),
    (rb"{\stylesheet{\s1\v Hidden;}}\pard\s1 {\field{\*\fldinst MACROBUTTON None gone}}\plain x\par", '[Para "x"]'),
    (rb"{\pict\pngblip}{\pict\macpict 0102}", "[]"),
    (rb"{\shp{\*\shpinst{\sp{\sn fillColor}{\sv {\pict\pngblip 00}}}{\shptxt in shape}}}", '[Para "in shape"]'),
]


@pytest.mark.parametrize("data,expected", CASES)
def test_rtf(data, expected):
    assert compact(data) == expected


LIST = rb"{\*\listtable{\list{\listlevel\levelnfc0}{\listlevel\levelnfc4}\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}}"
# A top item, then a deeper list whose items are given.
UNDER_Z = '[OrderedList(1,Decimal,Period) [[Para "z", OrderedList(1,LowerAlpha,Period) [%s]]], Para "Body"]'
LIST2 = (rb"{\*\listtable{\list{\listlevel\levelnfc0}{\listlevel\levelnfc4}\listid7}{\list{\listlevel\levelnfc23}\listid8}}"
         rb"{\*\listoverridetable{\listoverride\listid7\ls1}{\listoverride\listid8\ls2}}")


# Forms of LibreOffice's RTF that lost or corrupted content.
@pytest.mark.parametrize("data,expected", [
    # A section break ends a table: tables of two sections stay two.
    (rb"\trowd\cellx1\intbl a\cell\row\pard\sect\sectd\trowd\cellx1\intbl b\cell\row",
     '[Table(Default) head [] body [[[Para "a"]]] foot [], Table(Default) head [] body [[[Para "b"]]] foot []]'),
    (rb"one\sect two\par", '[Para "one", Para "two"]'),
    # A list's numbers run on through a paragraph or a deeper level between
    # its items; a deeper level restarts under each new item.
    (LIST + rb"\ls1 a\par\pard x\par\ls1 b\par\ls1\ilvl1 c\par\ilvl0 d\par\ilvl1 e\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"]], Para "x", OrderedList(2,Decimal,Period) [[Para "b", '
     'OrderedList(1,LowerAlpha,Period) [[Para "c"]]], [Para "d", '
     'OrderedList(1,LowerAlpha,Period) [[Para "e"]]]]]'),
    # A list that goes on deeper after a paragraph keeps its level, under
    # an item without text that bears the number of the item it goes on;
    # a list that opens deeper with no item above it stands at the top.
    (LIST + rb"\ls1 a\par\ls1 b\par\pard x\par\ls1\ilvl1 c\par\pard y\par\ls1\ilvl0 d\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]], Para "x", OrderedList(2,Decimal,Period) '
     '[[OrderedList(1,LowerAlpha,Period) [[Para "c"]]]], Para "y", OrderedList(3,Decimal,Period) [[Para "d"]]]'),
    (LIST + rb"\ls1\ilvl1 c\par", '[OrderedList(1,LowerAlpha,Period) [[Para "c"]]]'),
    # A group's list goes back at the paragraph's end, even past later
    # groups of the paragraph (as LibreOffice shows it); a level set after
    # the paragraph's text is passed over.
    (LIST + rb"\pard{\ls1 a}{\b c}\par b\par", '[OrderedList(1,Decimal,Period) [[Para "a<Strong c>"]], Para "b"]'),
    (LIST + rb"\pard{\ls1 a}{\ls1 c}\par b\par", '[OrderedList(1,Decimal,Period) [[Para "ac"]], Para "b"]'),
    (LIST + rb"\pard{\ls1 x{y}}\par b\par", '[OrderedList(1,Decimal,Period) [[Para "xy"]], Para "b"]'),
    (LIST + rb"\pard{\ls1 a}{\ilvl1 c}\par b\par", '[OrderedList(1,Decimal,Period) [[Para "ac"]], Para "b"]'),
    (LIST + rb"\pard{\ls1 a}\ilvl1 \par b\par", '[OrderedList(1,Decimal,Period) [[Para "a"]], Para "b"]'),
    (LIST + rb"\pard\ls1 a\ilvl1 \par b\par", '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]]]'),
    # Only text since the last \pard does so, hidden text and anchors too,
    # a line break not.
    (LIST + rb"\pard\ls1 a\pard\ls1\ilvl1 b\par c\par", '[OrderedList(1,LowerAlpha,Period) [[Para "ab"], [Para "c"]]]'),
    (LIST + rb"\pard a\pard\ls1\ilvl1 b\par c\par", '[OrderedList(1,LowerAlpha,Period) [[Para "ab"], [Para "c"]]]'),
    (LIST + rb"\pard\ls1 a\pard\ls1\ilvl1\par c\par", '[OrderedList(1,LowerAlpha,Period) [[Para "a"], [Para "c"]]]'),
    (LIST + rb"\pard\ls1{\*\bkmkstart x}{\*\bkmkend x}\ilvl1 a\par b\par", '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]]]'),
    (LIST + rb"\pard{\v h}\ls1\ilvl1 a\par b\par", '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]]]'),
    (LIST + rb"\pard\line\ls1\ilvl1 a\par b\par", '[OrderedList(1,LowerAlpha,Period) [[Para "\\\\a"], [Para "b"]]]'),
    (LIST + rb"\pard\ls1\line\ilvl1 a\par b\par", '[OrderedList(1,LowerAlpha,Period) [[Para "\\\\a"], [Para "b"]]]'),
    # A level carries to the paragraphs after it, through groups and cells,
    # until a \pard or another level, as word processors and editors write
    # lists; a group that sets no list word leaves the level set after it.
    (LIST + rb"\pard\ls1 z\par\pard\ls1\ilvl1 a\par b\par\pard\ls1 y\par",
     '[OrderedList(1,Decimal,Period) [[Para "z", OrderedList(1,LowerAlpha,Period) [[Para "a"], [Para "b"]]], [Para "y"]]]'),
    (LIST + rb"\pard\ls1 z\par\pard\ls1\ilvl1 a\par b\par c\par\pard Body\par",
     UNDER_Z % '[Para "a"], [Para "b"], [Para "c"]'),
    (LIST + rb"\pard\ls1 z\par\pard\ls1\ilvl1 b{\par}c\par\pard Body\par", UNDER_Z % '[Para "b"], [Para "c"]'),
    (LIST + rb"\pard\ls1 z\par\pard\ls1\ilvl1 {\b b\par} c\par\pard Body\par",
     UNDER_Z % '[Para "<Strong b>"], [Para "c"]'),
    (LIST + b"\\pard\\ls1 z\\par\\pard\\plain\\ql\\fi-360\\li1440\\ls1\\ilvl1 {\\rtlch One\n\\par {\\listtext\\pard\\plain 1.\\tab}"
     b"Two\n\\par {\\listtext\\pard\\plain 2.\\tab}Three\n\\par }\\pard Body\\par",
     UNDER_Z % '[Para "One"], [Para "Two"], [Para "Three"]'),
    (LIST + b"\\pard\\ls1 z\\par\\pard\\li1440\\fi-1440\\ls1\\ilvl1 {\\listtext 1.\\tab}nested a\\\n"
     b"{\\listtext 2.\\tab}nested b\\\n\\pard Body\\par",
     UNDER_Z % '[Para "nested a"], [Para "nested b"]'),
    (LIST + rb"\pard\ls1 z\par\trowd\cellx1\cellx2\pard\intbl\ls1\ilvl1 {a\cell}{b\cell}\pard\intbl{\row}\pard Body\par",
     '[OrderedList(1,Decimal,Period) [[Para "z"]], Table(Default,Default) head [] body [[[OrderedList(1,Decimal,Period) '
     '[[OrderedList(1,LowerAlpha,Period) [[Para "a"]]]]], [OrderedList(1,Decimal,Period) [[OrderedList(2,LowerAlpha,Period) '
     '[[Para "b"]]]]]]] foot [], Para "Body"]'),
    (LIST + rb"\pard\ls1 z\par\pard\ls1\ilvl1 a\par{\ilvl0 b\par}c\par\pard Body\par",
     '[OrderedList(1,Decimal,Period) [[Para "z", OrderedList(1,LowerAlpha,Period) [[Para "a"]]], '
     '[Para "b", OrderedList(1,LowerAlpha,Period) [[Para "c"]]]], Para "Body"]'),
    (LIST + rb"\pard\ls1 z\par\pard\ls1\ilvl1 a\par{\pard\ls1 b\par}c\par\pard Body\par",
     '[OrderedList(1,Decimal,Period) [[Para "z", OrderedList(1,LowerAlpha,Period) [[Para "a"]]], '
     '[Para "b", OrderedList(1,LowerAlpha,Period) [[Para "c"]]]], Para "Body"]'),
    (LIST + rb"a\pard{\b}\ls1\ilvl1 b\par c\par", '[OrderedList(1,LowerAlpha,Period) [[Para "ab"], [Para "c"]]]'),
    (LIST + rb"a\pard{\b}\ilvl1 b\par\ls1 c\par\pard Body\par",
     '[Para "ab", OrderedList(1,LowerAlpha,Period) [[Para "c"]], Para "Body"]'),
    # A list set after the paragraph's text is the paragraph's own, and
    # stands for those after it, also past a paragraph ended in a group.
    (LIST + rb"\pard\line\ls1 a\par b\par", '[OrderedList(1,Decimal,Period) [[Para "\\\\a"], [Para "b"]]]'),
    (LIST + rb"\pard\softline\ls1 a\par b\par", '[OrderedList(1,Decimal,Period) [[Para "\\\\a"], [Para "b"]]]'),
    (LIST + rb"\pard a\ls1 b\par c\par", '[OrderedList(1,Decimal,Period) [[Para "ab"], [Para "c"]]]'),
    (LIST + rb"\pard{\v h}\ls1 a\par b\par", '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]]]'),
    (LIST + rb"\pard a\ls1{\par}b\par c\par", '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"], [Para "c"]]]'),
    (LIST + rb"\pard a\ls1 {b\par c\par}d\par e\par",
     '[OrderedList(1,Decimal,Period) [[Para "ab"], [Para "c"], [Para "d"], [Para "e"]]]'),
    (LIST2 + rb"\pard a\ls1{\par}\ls2 b\par c\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"]], BulletList [[Para "b"], [Para "c"]]]'),
    (LIST2 + rb"\pard\ls1 a\ls2 {\b b\par}c\par", '[BulletList [[Para "a<Strong b>"], [Para "c"]]]'),
    (LIST + rb"\pard\ls1 a\par b\ls\par c\par", '[OrderedList(1,Decimal,Period) [[Para "a"]], BulletList [[Para "b"], [Para "c"]]]'),
    (LIST + rb"\pard{\ls1 a}\ls\ilvl1 c\par b\par", '[BulletList [[Para "ac"], [Para "b"]]]'),
    (LIST + rb"\pard a{\ls1 b}\par c\par", '[OrderedList(1,Decimal,Period) [[Para "ab"]], Para "c"]'),
    (LIST + rb"\pard a\ls1\pard b\par c\par", '[Para "ab", Para "c"]'),
    # An empty paragraph with a border shows a line: the list ends there and
    # the next goes on numbering; a side taken off again, or a cell's
    # border, leaves an empty paragraph that shows nothing.
    (LIST + rb"\ls1 a\par\pard\brdrb\brdrs\brdrw10\brsp20 \par\pard\ls1 b\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"]], OrderedList(2,Decimal,Period) [[Para "b"]]]'),
    (LIST + rb"\ls1 a\par\pard\brdrb\brdrs\brdrt\brdrnone\par\pard\ls1 b\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"]], OrderedList(2,Decimal,Period) [[Para "b"]]]'),
    (LIST + rb"\ls1 a\par\pard\brdrt\brdrnone\clbrdrb\brdrs\par\pard\ls1 b\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]]]'),
    # A quoted field argument keeps its backslashes.
    (rb'{\field{\*\fldinst HYPERLINK "#\\addinfo" }{\fldrslt x}}', '[Para "<Link x #\\addinfo>"]'),
    (rb'{\field{\*\fldinst HYPERLINK \\l "a\\b" \\o "t"}{\fldrslt y}}', '[Para "<Link y #a\\b>"]'),
    (rb'{\field{\*\fldinst HYPERLINK "u" \\o "c:\\x" \\t "_blank"}{\fldrslt z}}', '[Para "<Link z u>"]'),
    # A field result's paragraphs (a shape's text) stay apart from each
    # other and from the text after the field; its headings, lists and
    # tables keep their text.
    (rb"{\field{\*\fldinst SHAPE }{\fldrslt{\shp{\*\shpinst{\shptxt Put {\b LOGO}\par here\par}}}}}"
     rb"{\field{\*\fldinst MACROBUTTON None Name}}\par",
     '[Para "Put <Strong LOGO> here Name"]'),
    (rb"{\field{\*\fldinst SHAPE }{\fldrslt {\outlinelevel0 Title\par}\ls1 item\par\pard\intbl c\cell\row}}after\par",
     '[Para "Title item c after"]'),
    # A table in a table cell (\itap2, \nestcell, \nestrow in the nested
    # table's properties) is a table in that cell, not more cells of the
    # outer row; the text for readers without nested tables is not shown.
    (rb"\trowd\cellx1\cellx2\pard\intbl o1\par\pard\intbl\itap2 i1\nestcell\pard\intbl\itap2 i2\nestcell"
     rb"{\*\nesttableprops\trowd\cellx1\cellx2\nestrow}{\nonesttables\par}\pard\intbl tail\cell o2\cell\row\pard after\par",
     '[Table(Default,Default) head [] body [[[Para "o1", Table(Default,Default) head [] body [[[Para "i1"], '
     '[Para "i2"]]] foot [], Para "tail"], [Para "o2"]]] foot [], Para "after"]'),
    (rb"\intbl\itap2 x\nestcell\pard\intbl y\cell\row",
     '[Table(Default) head [] body [[[Table(Default) head [] body [[[Para "x"]]] foot [], Para "y"]]] foot []]'),
    # A style based on a heading style is a heading of that level unless it
    # names its own; a loop of based-on links ends.
    (rb"{\stylesheet{\s2\outlinelevel1 Heading 2;}{\s37\sbasedon2\b Title;}{\s38\sbasedon37 T2;}"
     rb"{\s39\sbasedon2\outlinelevel2 H3;}{\s40\sbasedon41 A;}{\s41\sbasedon40 B;}}"
     rb"\s37 a\par\pard\s38 b\par\pard\s39 c\par\pard\s40 d\par",
     '[Header 2 "a", Header 2 "b", Header 3 "c", Para "d"]'),
    # A list level with no number and an empty level text shows no label:
    # its paragraphs (headings with outline numbering) are not list items.
    (rb"{\*\listtable{\list{\listlevel\levelnfc255{\leveltext\leveltemplateid5 \'00;}}"
     rb"{\listlevel\levelnfc255{\leveltext \'01\u8226 ?;}}\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}}"
     rb"\ls1\ilvl0\outlinelevel0 Name\par\pard\ls1\ilvl1 item\par\pard\intbl\ls1\ilvl0 x\cell\row",
     '[Header 1 "Name", BulletList [[Para "item"]], Table(Default) head [] body [[[Para "x"]]] foot []]'),
    # So for LibreOffice's outline numbering "none": each level's text is
    # its own empty number. A level showing the number of a numbered level
    # above it keeps its items.
    (rb"{\*\listtable{\list{\listlevel\levelnfc255{\leveltext \'01\'00;}}{\listlevel\levelnfc255{\leveltext \'01\'01;}}"
     rb"\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}}"
     rb"\ls1\ilvl0\outlinelevel0 One\par\pard\ls1\ilvl1\outlinelevel1 Two\par",
     '[Header 1 "One", Header 2 "Two"]'),
    (rb"{\*\listtable{\list{\listlevel\levelnfc0{\leveltext \'02\'00.;}}{\listlevel\levelnfc255{\leveltext \'01\'00;}}"
     rb"\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}}\ls1\ilvl1 a\par",
     '[BulletList [[Para "a"]]]'),
    # A list set in a group ends with it: the cells and paragraphs after it
    # are no items. A paragraph open when the group ends keeps the list.
    (LIST + rb"{\pard\ls1 a\par}\trowd\cellx1\cellx2\intbl b\cell c\cell\row\pard d\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"]], Table(Default,Default) head [] body [[[Para "b"], [Para "c"]]] foot [], '
     'Para "d"]'),
    (LIST + rb"{\pard\ls1 a\par b\par}c\par\pard{\ls1 d}\par e\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]], Para "c", OrderedList(3,Decimal,Period) [[Para "d"]], '
     'Para "e"]'),
    # Outside a group the list goes on into the cells, as LibreOffice shows.
    (LIST + rb"\pard\ls1 a\par\trowd\cellx1\intbl b\cell\row\pard d\par",
     '[OrderedList(1,Decimal,Period) [[Para "a"]], Table(Default) head [] body [[[OrderedList(2,Decimal,Period) '
     '[[Para "b"]]]]] foot [], Para "d"]'),
])
def test_libreoffice_forms(data, expected):
    assert compact(data) == expected


def test_rows_of_different_cells_share_one_grid():
    # Each distinct cell edge is a column: a cell spans the columns between
    # its edges, and cells going on a vertical merge join the cell above
    # (LibreOffice's navigation rows and index tables).
    rtf = (rb"{\rtf1\trowd\cellx3000\intbl top\cell\row"
           rb"\trowd\cellx1000\cellx2000\cellx3000\intbl x\cell y\cell z\cell\row"
           rb"\trowd\clvmgf\cellx1000\cellx3000\intbl a\cell b\cell\row"
           rb"\trowd\clvmrg\cellx1000\cellx3000\intbl more\cell c\cell\row"
           rb"\trowd\trleft1000\cellx2000\intbl d\cell\row\pard after\par}")
    (table, after) = read(rtf)["blocks"]
    rows = [[(blocks(cell[4]), cell[2], cell[3]) for cell in row[1]] for row in table["c"][4][0][3]]
    assert len(table["c"][2]) == 3 and after["t"] == "Para"
    assert rows == [[('[Para "top"]', 1, 3)],
                    [('[Para "x"]', 1, 1), ('[Para "y"]', 1, 1), ('[Para "z"]', 1, 1)],
                    [('[Para "a", Para "more"]', 2, 1), ('[Para "b"]', 1, 2)],
                    [('[Para "c"]', 1, 2)],
                    [("[]", 1, 1), ('[Para "d"]', 1, 1), ("[]", 1, 1)]]


def grid_rows(rtf):
    (table,) = read(rtf)["blocks"]
    return [[(blocks(cell[4]), cell[2], cell[3]) for cell in row[1]] for row in table["c"][4][0][3]]


@pytest.mark.parametrize("rtf, expected", [
    # A continuation joins only the restart directly above with the same
    # edges; any other stands as a cell of its own and keeps its text.
    (rb"\trowd\clvmgf\cellx2000\cellx3000\intbl top\cell b\cell\row"
     rb"\trowd\clvmrg\cellx1000\cellx3000\intbl m\cell c\cell\row",
     [[('[Para "top"]', 1, 2), ('[Para "b"]', 1, 1)], [('[Para "m"]', 1, 1), ('[Para "c"]', 1, 2)]]),
    (rb"\trowd\clvmgf\cellx1000\cellx3000\intbl top\cell b\cell\row"
     rb"\trowd\clvmrg\cellx2000\cellx3000\intbl m\cell c\cell\row",
     [[('[Para "top"]', 1, 1), ('[Para "b"]', 1, 2)], [('[Para "m"]', 1, 2), ('[Para "c"]', 1, 1)]]),
    (rb"\trowd\clvmgf\cellx1000\cellx3000\intbl top\cell b\cell\row"
     rb"\trowd\trleft1000\cellx3000\intbl x\cell\row"
     rb"\trowd\clvmrg\cellx1000\cellx3000\intbl m\cell c\cell\row",
     [[('[Para "top"]', 1, 1), ('[Para "b"]', 1, 1)], [("[]", 1, 1), ('[Para "x"]', 1, 1)],
      [('[Para "m"]', 1, 1), ('[Para "c"]', 1, 1)]]),
    # A merge goes on down the rows it covers.
    (rb"\trowd\clvmgf\cellx1000\cellx3000\intbl a\cell b\cell\row"
     rb"\trowd\clvmrg\cellx1000\cellx2000\intbl m\cell c\cell\row"
     rb"\trowd\clvmrg\cellx1000\cellx3000\intbl n\cell d\cell\row",
     [[('[Para "a", Para "m", Para "n"]', 3, 1), ('[Para "b"]', 1, 2)], [('[Para "c"]', 1, 1), ("[]", 1, 1)],
      [('[Para "d"]', 1, 2)]]),
    # Edges closer than a point are one; an edge a point short of the next
    # is an edge of its own.
    (rb"\trowd\cellx1000\cellx1020\cellx3000\intbl a\cell b\cell c\cell\row"
     rb"\trowd\cellx3000\intbl d\cell\row",
     [[('[Para "a"]', 1, 1), ('[Para "b"]', 1, 1), ('[Para "c"]', 1, 1)], [('[Para "d"]', 1, 3)]]),
    (rb"\trowd\cellx1000\cellx1019\cellx3000\intbl a\cell b\cell c\cell\row"
     rb"\trowd\cellx1000\cellx3000\intbl d\cell e\cell\row",
     None),
])
def test_merges_join_cells_of_the_same_edges(rtf, expected):
    if expected is None:
        # A cell with no column of its own: the rows keep their cells.
        assert [len(r) for r in grid_rows(rtf)] == [3, 3]
    else:
        assert grid_rows(rtf) == expected


def test_nested_table_depth_is_bounded():
    out = compact(rb"\intbl\itap2147483647 x\nestcell\row" * 1000)
    # One outer table of 1,000 rows, each holding 31 levels of tables.
    assert out.count("Table(") == 1 + 31 * 1000 and out.count('Para "x"') == 1000


MONO = rb"{\fonttbl{\f0\froman S;}{\f1\fmodern M;}}"


# Text in a monospace font keeps every space and tab: a code line's
# indentation and alignment are its meaning. A control word's delimiter
# space (after \f1, \tab, \par) is not text.
@pytest.mark.parametrize("body,expected", [
    (b"\\f1     if x:\\par\n        y = 1\\par", "[CodeBlock '    if x:', CodeBlock '        y = 1']"),
    (rb"\f1 a = 1    # one\par", "[CodeBlock 'a = 1    # one']"),
    (rb"\f1 all:\par\tab cc -o x\tab\tab x.c\par", "[CodeBlock 'all:', CodeBlock '\\tcc -o x\\t\\tx.c']"),
    (rb"{\f1 a}{\f1   b}{\f1 \b0   c\u32 ?d}\par", "[CodeBlock 'a  b  c d']"),
    (rb"\f1   x  \par", "[CodeBlock '  x  ']"),
    (rb"\f1 a\~\~b\par", "[CodeBlock 'a\\xa0\\xa0b']"),
    # A line of blanks alone is an empty paragraph, as it is in proportional text.
    (rb"{\f1    \tab }\par x\par", '[Para "x"]'),
    # Other markup makes an ordinary paragraph: inner runs stay in its
    # Code, the paragraph's edges lose their blanks.
    (rb"\f1   a  {\b b}  \par", '[Para "<Code a  ><Strong <Code b>>"]'),
    (rb"call {\f1 f(a,   b)}  now\par", '[Para "call <Code f(a,   b)> now"]'),
    (rb"{\f1   }  a {\f1 \tab }\par", '[Para "a"]'),
    (rb"\outlinelevel0\f1   Title  \par", '[Header 1 "<Code Title>"]'),
    # Proportional text still shows a run of spaces or tabs as one space.
    (rb"  a \tab  b  {\b   c}\par", '[Para "a b <Strong c>"]'),
])
def test_monospace_spaces(body, expected):
    assert compact(MONO + body) == expected


@pytest.mark.parametrize("body,expected", [
    (rb"{\f1  } " * 200_000 + b"x" + rb" {\f1  }" * 200_000 + rb"\par", '[Para "x"]'),
    (rb"\f1" + b" " * 1_000_001 + rb"\par", "[]"),
])
def test_monospace_blanks_at_scale(body, expected):
    assert compact(MONO + body) == expected


def test_code_indentation_in_html():
    html = _velorin.convert("rtf", "html", b"{\\rtf1" + MONO + b"\\f1 def f():\\par\n    return 1\\par\n\\tab x\\par}")
    assert "<code>    return 1</code>" in html and "<code>\tx</code>" in html


def test_pictures():
    png = bytes.fromhex("89504e470d0a1a0a") + bytes(range(16))
    name = hashlib.sha1(png).hexdigest() + ".png"
    hexdata = png.hex().encode()
    assert compact(rb"{\pict\pngblip\picwgoal1440\pichgoal720 " + hexdata + b"f}") == \
        f'[Para "<Image{{width=1.0in height=0.5in}} image {name}>"]'
    assert compact(rb"{\pict\pngblip\bin24 " + png + b"}") == f'[Para "<Image image {name}>"]'
    jpg = hashlib.sha1(b"\xff\xd8").hexdigest() + ".jpg"
    assert compact(rb"{\pict\jpegblip\pngblip\picwgoal100 ffd8}") == f'[Para "<Image{{width=6.944444444444445e-2in}} image {jpg}>"]'
    # Hex digits in nested groups (shape properties) are not image data.
    props = rb"{\*\picprop{\sp{\sn wzName}{\sv Bild 1 cafe}}{\sp{\sn fLine}{\sv 0}}}"
    assert compact(rb"{\pict" + props + rb"\pngblip{\*\blipuid 0123abcd}" + hexdata + b"}") == \
        f'[Para "<Image image {name}>"]'
    shape = rb"{\shp{\*\shpinst{\sp{\sn pib}{\sv {\pict\pngblip " + hexdata + b"}}}}}"
    assert compact(shape) == f'[Para "<Image image {name}>"]'
    # A picture held only as a Windows metafile is kept as one; Word's
    # metafile copy of a picture it also stores whole is not a second one.
    wmf = hashlib.sha1(b"\x01\x00\x09\x00").hexdigest() + ".wmf"
    assert compact(rb"{\pict\wmetafile8\picwgoal1440 01000900}") == f'[Para "<Image{{width=1.0in}} image {wmf}>"]'
    assert compact(rb"{\*\shppict{\pict\pngblip " + hexdata + rb"}}{\nonshppict{\pict\wmetafile8 0100}}") == \
        f'[Para "<Image image {name}>"]'


BIG_PNG = bytes.fromhex("89504e470d0a1a0a") + bytes(range(256)) * 3


@pytest.mark.parametrize("body", [
    rb"{\pict\pngblip " + BIG_PNG.hex().encode() + b"}",
    rb"{\pict\pngblip " + BIG_PNG.hex().upper().encode() + b"f}",
    rb"{\pict 0102\jpegblip}{\pict\pngblip 0a0b\bin3 xyz 0c}",
    rb"{\v {\pict\pngblip 0102}}{\pict\emfblip 0304}{\pict\wmetafile8 0506}",
    rb"a{\footnote {\pict\pngblip 0102}}{\field{\*\fldinst HYPERLINK u}{\fldrslt {\pict\pngblip 0708}}}",
    rb"{\shp{\*\shpinst{\sp{\sn pib}{\sv {\pict\pngblip 090a}}}}}",
])
def test_pictures_named_alike_when_not_kept(body):
    # HTML straight from RTF takes the road that keeps no pictures, only
    # their digests; the tree read whole names them from the bytes it keeps.
    doc = b"{\\rtf1 " + body + b"\\par}"
    html = _velorin.convert("rtf", "html", doc)
    assert "<img" in html
    assert html == _velorin.convert("json", "html", _velorin.convert("rtf", "json", doc))


def test_pictures_kept_for_embedding():
    doc = rb"{\rtf1 {\pict\pngblip " + BIG_PNG.hex().encode() + rb"}\par}"
    package = zipfile.ZipFile(io.BytesIO(_velorin.convert("rtf", "docx", doc)))
    assert [package.read(n) for n in package.namelist() if "/media/" in n] == [BIG_PNG]


def test_information_group():
    meta = read(rb"{\info{\title  A  short   title }{\author X Y}{\creatim\yr2020}{\*\company Z}{\subject  }}")["meta"]
    assert {k: inl(v["c"]) for k, v in meta.items()} == {"title": "A short title", "author": "X Y", "company": "Z"}


PNG_1X1 = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360f8cf00000301010018dd8db00000000049454e44ae426082")


def test_libreoffice_rtf_reads_back(tmp_path):
    soffice = need_program("soffice")
    (tmp_path / "dot.png").write_bytes(PNG_1X1)
    words = ["Heading", "bold", "italic", "αβγ", "漢字", "\U0001F600", "cell1", "cell2", "plain", "end."]
    page = ("<html><body><h1>Heading one</h1><p>Some <b>bold</b> and <i>italic</i> text, Greek αβγ, "
            "CJK 漢字, emoji \U0001F600.</p><table border='1'><tr><td>cell1</td><td>cell2</td></tr>"
            "<tr><td>x</td><td>y</td></tr></table><h2>Second</h2><ol><li>first</li><li>second</li></ol>"
            "<p><a href='https://example.org/x'>a link</a> <img src='dot.png' width='20' height='20'></p>"
            "<p>plain end.</p></body></html>")
    src = tmp_path / "page.html"
    src.write_text(page, encoding="utf-8")
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                    '--infilter=HTML (StarWriter)', "--convert-to", "rtf:Rich Text Format", "--outdir",
                    str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    doc = read((tmp_path / "page.rtf").read_bytes())
    text = json.dumps(doc, ensure_ascii=False)
    for w in words:
        assert w in text, w
    kinds = [b["t"] for b in doc["blocks"]]
    assert "Table" in kinds and kinds.count("Header") >= 2 and "OrderedList" in kinds
    assert '"Link"' in text and "https://example.org/x" in text and '"Image"' in text


def test_libreoffice_code_keeps_indentation(tmp_path):
    soffice = need_program("soffice")
    src = tmp_path / "code.html"
    src.write_text("<html><body><pre>def f(x):\n    if x:\n        return  1\n</pre></body></html>")
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                    '--infilter=HTML (StarWriter)', "--convert-to", "rtf:Rich Text Format", "--outdir",
                    str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    code = [b["c"][1] for b in read((tmp_path / "code.rtf").read_bytes())["blocks"] if b["t"] == "CodeBlock"]
    assert "\n".join(code) == "def f(x):\n    if x:\n        return  1"


@pytest.mark.parametrize("data", [
    b"{" * 100_000 + b"x" + b"}" * 100_000,
    rb"\uc5" + rb"\u8212" * 1_000_000,
    rb"\bin2147483647 x",
    b"\\trowd" + b"\\cellx1" * 100_000 + b"\\intbl a\\cell\\row" * 100_000,
    b"\\ls1\\ilvl" + b"\\par\\ls1\\ilvl".join(str(i).encode() + b" x" for i in range(2000)),
    random.Random(7).randbytes(2_000_000),
    rb'{\field{\*\fldinst HYPERLINK "u"}{\fldrslt ' * 100_000 + b"x" + b"}}" * 100_000,
    rb"{\*\bkmkstart b}x " * 100_000,
    rb'{\*\bkmkstart b}{\field{\*\fldinst HYPERLINK \\l "b"}{\fldrslt x}}' * 100_000,
    rb"{\pict\pngblip " + b"0f" * 25_000_000 + b"}",
])
def test_hostile_input(data):
    _velorin.convert("rtf", "json", data)


def list_depth(block):
    """The lists one inside another down a block's last items."""
    depth = 0
    while block["t"] in ("BulletList", "OrderedList"):
        depth += 1
        block = block["c"][-1][-1] if block["t"] == "BulletList" else block["c"][1][-1][-1]
    return depth


@pytest.mark.parametrize("between", [b"", rb"\pard y\par"])
def test_list_levels_past_word_s_nine_are_the_last(between):
    # Levels rising to 16,000, with or without a paragraph between items:
    # a deeper \ilvl is read as level 8, so no list nests more than nine
    # deep (this once took seconds and gigabytes).
    n = 16_000
    doc = read(b"".join(b"\\ls1\\ilvl%d x\\par" % k + between for k in range(n)))
    lists = [b for b in doc["blocks"] if b["t"] == "BulletList"]
    assert max(map(list_depth, lists)) == 9
    if between:
        assert len(lists) == n and list_depth(lists[-1]) == 9
    else:
        assert len(lists) == 1
        assert len(json.dumps(doc)) < 100 * n


def test_linked_empty_bookmarks_are_anchors():
    doc = read(rb'{\field{\*\fldinst HYPERLINK \\l "h"}{\fldrslt to}}\par\outlinelevel0 {\*\bkmkstart h}'
               rb"{\*\bkmkend h}{\*\bkmkstart _Toc1}{\*\bkmkend _Toc1}Title\par")
    heading = doc["blocks"][1]["c"][2]
    assert [x["c"][0][0] for x in heading if x["t"] == "Span"] == ["h"]


@pytest.mark.parametrize("data, expected", [
    # A link field's result is built apart from the italic text around it.
    (rb"{\i For Windows, see }{\field{\*\fldinst HYPERLINK \"u\"}{\fldrslt {\i Build}}}{\i .}\par",
     '[Para "<Emph For Windows, see <Link Build u>.>"]'),
    # A heading's bold parted by a link field is the heading's own, as a whole.
    (rb"{\outlinelevel0\b 1. Copyright}{\field{\*\fldinst HYPERLINK \\l \"c\"}{\fldrslt {\b x}}}\par",
     '[Header 1 "1. Copyright<Link x #c>"]'),
    # A result of several formattings is one link, as Word and LibreOffice
    # show it: a formatting all of it carries joins the one around it,
    # underline stays the link's own, and an anchor in it stays outside.
    (rb'{\i see }{\field{\*\fldinst HYPERLINK "u"}{\fldrslt {\i a}{\i\b b}}}{\i .}\par',
     '[Para "<Emph see <Link a<Strong b> u>.>"]'),
    (rb'{\field{\*\fldinst HYPERLINK "u"}{\fldrslt {\ul 24.x }{\ul\b LTS}}}',
     '[Para "<Link <Underline 24.x <Strong LTS>> u>"]'),
    (rb'{\field{\*\fldinst HYPERLINK "u"}{\fldrslt {\*\bkmkstart a}{\*\bkmkend a}{\i x}{\b y}}}'
     rb'{\field{\*\fldinst HYPERLINK \\l "a"}{\fldrslt z}}',
     '[Para "<Span ><Emph <Link x u>><Strong <Link y u>><Link z #a>"]'),
])
def test_formatting_parted_by_link_fields_is_one_span(data, expected):
    assert compact(data) == expected



FONTS = (rb"{\fonttbl{\f0\fswiss Arial;}{\f1\froman\fcharset204 Times;}{\f2\fnil\fcharset161 Greek;}"
         rb"{\f3\fnil\fcharset0 Latin;}{\f4\fnil\cpg1250 CE;}{\f5\fnil\fcharset177 Hebrew;}}")


# "\'" bytes in the code page of the current font's character set, else the
# document's ("\ansicpg", "\mac"): each row is read by LibreOffice alike
# (test_code_pages_as_libreoffice_reads_them).
CODE_PAGES = [
    (rb"{\rtf1\ansi\ansicpg1251\deff0" + FONTS + rb"\f0 \'cf\'f0\'e8\'e2\'e5\'f2\par}", '[Para "\u041f\u0440\u0438\u0432\u0435\u0442"]'),
    (rb"{\rtf1\ansi" + FONTS + rb"\f1 \'cf\'f0 \f2 \'e1\'e5 \f3 \'e9 \f4 \'b9 \f5 \'e0\par}",
     '[Para "\u041f\u0440 \u03b1\u03b5 \u00e9 \u0105 \u05d0"]'),
    # Text in no font is in the document's page, even where the default
    # font names another; "\plain" goes to the default font and its page.
    # A group's font ends with it.
    (rb"{\rtf1\ansi\deff1" + FONTS + rb"{\f2 \'e1}\'e1\f3 \'e1\plain\'e1\par}", '[Para "\u03b1\u00e1\u00e1\u0431"]'),
    (rb"{\rtf1\ansi\ansicpg1251\deff2" + FONTS + rb"\'e1 {\plain\'e1} \'e1\par}", '[Para "\u0431 \u03b1 \u0431"]'),
    # A font of no character set, an unknown font and a paragraph style's
    # font leave the document's page.
    (rb"{\rtf1\ansi\ansicpg1253\deff1" + FONTS + rb"\f1\'e1\f0 \'e1\f9 \'e1\par}", '[Para "\u0431\u03b1\u03b1"]'),
    (rb"{\rtf1\ansi\ansicpg1251" + FONTS + rb"{\stylesheet{\s1\f2 Greek text;}}\pard\s1 \'e1\par}", '[Para "\u0431"]'),
    (rb"{\rtf1\mac \'8e\'a5\par}", '[Para "\u00e9\u2022"]'),
    # The Mac pages' private-use characters are their own (the Apple mark).
    (rb"{\rtf1\ansi\ansicpg10081 A\'f0B\'f5C\par}", '[Para "A\uf8ffB\uf8a0C"]'),
    (rb"{\rtf1\ansi{\fonttbl{\f0\fnil\fcharset86 Mac;}}\f0 A\'f0B\'f5C\par}", '[Para "A\uf8ffB\uf8a0C"]'),
    # Unescaped bytes of an input that is not UTF-8 are read alike.
    (b"{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0 \x93q\x94\\par}", '[Para "\u041f\u0440 \u201cq\u201d"]'),
    (b"{\\rtf1\\ansi " + FONTS + b"\\f2 \xe1\\f3 \xe1\\par}", '[Para "\u03b1\u00e1"]'),
    # A Unicode escape's fallback is still skipped whatever its page.
    (rb"{\rtf1\ansi\ansicpg1251 \u1055\'cf\'f0\par}", '[Para "\u041f\u0440"]'),
    # The UTF-8 page: a character is several bytes; a sequence cut short or
    # malformed is U+FFFD.
    (rb"{\rtf1\ansi\ansicpg65001 \'d0\'9f\'d1\'80 \'f0\'9f\'98\'80\par}", '[Para "\u041f\u0440 \U0001f600"]'),
    (rb"{\rtf1\ansi\ansicpg65001 \'d0x\'e9\par}", '[Para "\ufffdx\ufffd"]'),
    # A group's end cuts a sequence; a Unicode escape's skipped fallback
    # leaves the rest of its sequence alone.
    (rb"{\rtf1\ansi\ansicpg65001 \'e2{\'82}\'ac\par}", '[Para "\ufffd\ufffd\ufffd"]'),
    (rb"{\rtf1\ansi\ansicpg65001\uc2 a\u8364\'e2\'82\'ac b\par}", '[Para "a\u20ac\ufffd b"]'),
]


@pytest.mark.parametrize("data, expected", CODE_PAGES)
def test_code_pages(data, expected):
    assert compact(data) == expected


def test_utf8_page_cut_at_the_end():
    # One U+FFFD for the sequence a lead byte opens, as LibreOffice reads it
    # (test_rtf_pages.py has more).
    assert compact(rb"{\rtf1\ansi\ansicpg65001 a\'e2\'82") == '[Para "a\ufffd"]'
    assert compact(rb"{\rtf1\ansi\ansicpg65001 \'ed\'a0\'80 \'c3\'a9\par}") == '[Para "\ufffd \u00e9"]'


def test_code_page_of_the_information_group():
    meta = read(rb"{\rtf1\ansi\ansicpg1251" + FONTS + rb"{\info{\title \'cf\'f0\'e8}{\subject {\f2 \'e1}}}x\par}")["meta"]
    assert json.dumps(meta["title"], ensure_ascii=False).count("\u041f\u0440\u0438") == 1
    assert json.dumps(meta["subject"], ensure_ascii=False).count("\u03b1") == 1


def test_code_pages_as_libreoffice_reads_them(tmp_path):
    documents = [data for data, _ in CODE_PAGES]
    for i, (data, theirs) in enumerate(zip(documents, libreoffice_words(tmp_path, documents, ".rtf"))):
        assert _velorin.convert("rtf", "plain", data).split() == theirs, i


# Names and addresses in the code page their fonts give, as LibreOffice
# reads them: a link to a bookmark named in Cyrillic keeps its anchor, a
# font switch inside a field's instruction counts.
@pytest.mark.parametrize("data, expected", [
    (rb"{\rtf1\ansi\ansicpg1251{\field{\*\fldinst HYPERLINK \\l \"\'cf\'f0\"}{\fldrslt to}}\par"
     rb"{\*\bkmkstart \'cf\'f0}{\*\bkmkend \'cf\'f0}Title\par}",
     '[Para "<Link to #\u041f\u0440>", Para "<Span >Title"]'),
    (rb"{\rtf1\ansi" + FONTS + rb"{\field{\*\fldinst {\f1 HYPERLINK \\l \"\'cf\'f0\"}}{\fldrslt to}}\par"
     rb"{\f1 {\*\bkmkstart \'cf\'f0}{\*\bkmkend \'cf\'f0}Title}\par}",
     '[Para "<Link to #\u041f\u0440>", Para "<Span >Title"]'),
    (rb"{\rtf1\ansi" + FONTS + rb"{\field{\*\fldinst {\f1 HYPERLINK \"http://x/\'cf\"}}{\fldrslt go}}\par}",
     '[Para "<Link go http://x/\u041f>"]'),
])
def test_code_pages_of_names_and_addresses(data, expected):
    assert compact(data) == expected
    anchors = [x["c"][0][0] for b in read(data)["blocks"] for x in b["c"] if x["t"] == "Span"]
    assert anchors in ([], ["\u041f\u0440"])


PNG = b"89504e470d0a1a0a"


# Groups whose text LibreOffice and Word never show on the page; breaks
# that part a paragraph.
@pytest.mark.parametrize("data, expected", [
    (rb"a{\ftnsep\chftnsep\par}{\ftnsepc x}{\aftnsep y}{\aftnsepc z}{\ftncn w}{\aftncn v} b\par", '[Para "a b"]'),
    (rb"word{\xe {\v hidden}}{\xe shown{\txe see}{\rxe r}} {\tc Entry\tcl2} end\par", '[Para "word end"]'),
    (rb"{\atrfstart 1}noted{\atrfend 1}\par", '[Para "noted"]'),
    # Page and column breaks part the paragraph, as LibreOffice reads them.
    (rb"a\page b\column c{\page }\par", '[Para "a", Para "b", Para "c"]'),
    # A cell's paragraph goes on over them, in a nested table too.
    (rb"\trowd\cellx1000\intbl a\cell\row b\page c\par", '[Table(Default) head [] body [[[Para "a"]]] foot [], Para "b", Para "c"]'),
    (rb"\trowd\cellx1000\cellx2000\intbl a\page b\cell c\column d\cell\row",
     '[Table(Default,Default) head [] body [[[Para "ab"], [Para "cd"]]] foot []]'),
    (rb"\trowd\cellx3000\pard\intbl\itap2 a\page b\nestcell{\*\nesttableprops\trowd\cellx1000\nestrow}"
     rb"\itap1 y\cell\row",
     '[Table(Default) head [] body [[[Table(Default) head [] body [[[Para "ab"]]] foot [], Para "y"]]] foot []]'),
    # A shape's result repeats its picture or text for readers without
    # shapes; a result with no shape read before it is still content.
    (rb"{\shp{\*\shpinst{\sp{\sn pib}{\sv {\pict\pngblip " + PNG + rb"}}}}{\shprslt{\pict\pngblip " + PNG + rb"00}}}",
     f'[Para "<Image image {hashlib.sha1(bytes.fromhex(PNG.decode())).hexdigest()}.png>"]'),
    (rb"{\shp{\*\shpinst{\shptxt boxed\par}}{\shprslt boxed\par}}after\par", '[Para "boxed", Para "after"]'),
    # A shape in a shape's text has its own result.
    (rb"{\shp{\*\shpinst{\shptxt boxed {\shp{\*\shpinst{\sp{\sn shapeType}{\sv 1}}}{\shprslt }} text\par}}"
     rb"{\shprslt boxed text\par}}after\par", '[Para "boxed text", Para "after"]'),
    (rb"{\shprslt alone}\par", '[Para "alone"]'),
])
def test_hidden_destinations_and_breaks(data, expected):
    assert compact(data) == expected
