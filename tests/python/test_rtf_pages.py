"""RTF text in the double-byte code pages (Japanese, Chinese, Korean),
symbol fonts and malformed UTF-8 bytes, as LibreOffice reads them."""
import json

import pytest

import _velorin
from mdjson import blocks
from tools import libreoffice_words


def compact(data):
    return blocks(json.loads(_velorin.convert("rtf", "json", data))["blocks"])


def hexes(b):
    return b"".join(b"\\'%02x" % x for x in b)


def doc(body, page=1252, fonts=b""):
    return b"{\\rtf1\\ansi\\ansicpg%d\\deff0{\\fonttbl{\\f0 Arial;}%s}%s\\par}" % (page, fonts, body)


CJK_FONTS = (rb"{\f1\fcharset128 MS Mincho;}{\f2\fcharset134 SimSun;}{\f3\fcharset129 Gulim;}"
             rb"{\f4\fcharset136 MingLiU;}")

SYMBOL_FONTS = (rb"{\f5\froman\fcharset2{\*\panose 05050102010706020507}Symbol;}{\f6\fnil\fcharset2 Wingdings;}"
                rb"{\f7 Symbol;}")

MAC_FONTS = (rb"{\f1\fcharset88 Geneva;}{\f2\fcharset86 Monaco;}{\f3\fcharset89 Charcoal;}"
             rb"{\f4\fcharset85 Chicago;}")

MAC_EAST_ASIAN = rb"{\f1\fcharset78 Osaka;}{\f2\fcharset79 AppleGothic;}{\f3\fcharset80 STSong;}{\f4\fcharset81 LiSong;}"

# Each row read by LibreOffice alike, unless it is marked False (the reason
# at the row).
PAGES = [
    # The Mac Japanese, Korean and Chinese pages, named by the document or
    # by a font's set, read as the standards they share with Windows.
    (doc(b"\\f0 " + hexes("表示".encode("shift_jis")), 10001), "表示", True),
    (doc(b"\\f0 " + hexes("中文".encode("big5")), 10002), "中文", True),
    (doc(b"\\f0 " + hexes("한국어".encode("euc_kr")), 10003), "한국어", True),
    (doc(b"\\f0 " + hexes("中文".encode("gb2312")), 10008), "中文", True),
    (doc(b"\\f1 " + hexes("表示".encode("shift_jis")) + b" \\f2 " + hexes("한국어".encode("euc_kr")) + b" \\f3 "
         + hexes("中文".encode("gb2312")) + b" \\f4 " + hexes("中文".encode("big5")), fonts=MAC_EAST_ASIAN),
     "表示 한국어 中文 中文", True),
    # The Mac Chinese pages' own single bytes (a no-break space, (c), TM, an
    # ellipsis, private-use characters) take no trail byte, and open no pair
    # before a brace; in Mac Korean 0x80 and 0xFF are single.
    (doc(rb"X\'a0AB \'fd\'feA \'ffB \'80\'81\'82C " + hexes("中文".encode("big5")), 10002),
     "X\u00a0AB \u00a9\u2122A \u2026B \uf180\uf880\uf881C 中文", True),
    (doc(rb"X\'a0AB \'fd\'feA \'ffB \'80\'81\'82C " + hexes("中文".encode("gb2312")), 10008),
     "X\u00a0AB \u00a9\u2122A \u2026B \uf180\uf880\uf881C 中文", True),
    (doc(rb"\f3 X\'a0AB \'fd\'feA \f4 \'ffB \'80C {\i A\'a0}B", fonts=MAC_EAST_ASIAN),
     "X\u00a0AB \u00a9\u2122A \u2026B \uf180C <Emph A\u00a0>B", True),
    (doc(rb"x\'80 y\'ff z\'b0\'a1 \f2 \'80\'ff", 10003, fonts=MAC_EAST_ASIAN), "x\uf180 y\uf1ff z가 \uf180\uf1ff", True),
    (doc(b"{\\i A\xa0}B {\\b \xfd}", 10002), "<Emph A\u00a0>B <Strong \u00a9>", True),
    # Outside page 932 an unescaped lead byte before a control word or a
    # "\'" byte is a character cut short: the control stays one, the
    # escaped byte is read on its own.
    (doc(b"X\xd6\\b Y\\b0  \xd6\\'41B \xd6\\'a4\\'a4 \xd6\\~Y", 10002),
     "X\ufffd<Strong Y> \ufffdAB \ufffd中 \ufffd\u00a0Y", True),
    (doc(b"\\f2 X\xd6\\b Y\\b0  \xd6\\'41B \\f4 X\xd6\\b Y\\b0  \xd6\\'a4\\'a4", fonts=CJK_FONTS),
     "X\ufffd<Strong Y> \ufffdAB X\ufffd<Strong Y> \ufffd中", True),
    # In the Mac Chinese pages 0x83 to 0x9F open pairs with no character,
    # escaped or written as itself, in the document's page or a font's;
    # there a lead byte takes any printable trail byte,
    (doc(rb"X\'90A| \'83\'a4\'a4Y \'9f\'21Z", 10008), "X\ufffd| \ufffd\ufffd \ufffdZ", True),
    (doc(rb"X\'83\'a4\'a4Y", 10002), "X\ufffd丸", True),
    (doc(b"X\x90A| \\f3 X\x83\x41| \\f4 X\x9f\x41|", 10002, fonts=MAC_EAST_ASIAN), "X\ufffd| X\ufffd| X\ufffd|", True),
    # and a space, a control character, 0x7F, 0xFF or a zero byte too, as
    # in the Mac Korean page.
    (doc(b"X\\'a4 Y X\\'a4\\'20Y X\\'90\\'ffY X\\'a4\x7fY X\\'a4\\'1fY X\\'a4\\'00Y X\xa4 Y X\xa4\xffY", 10008),
     "X\ufffdY X\ufffdY X\ufffdY X\ufffdY X\ufffdY X\ufffdY X\ufffdY X\ufffdY", True),
    (doc(b"X\\'a4 Y X\\'90\\'ffY X\\'a4\x01Y X\xa4 Y", 10002), "X\ufffdY X\ufffdY X\ufffdY X\ufffdY", True),
    (doc(rb"X\'a4!Y X\'81 Y X\'a4\'ffY X\'a4\'20Y", 10003), "X\ufffdY X\ufffdY X\ufffdY X\ufffdY", True),
    # An escaped backslash or brace is never their trail byte: the lead byte
    # is a character cut short and the sign stays.
    (doc(rb"X\'90\}Y X\'90\\Y X\'b0\{Y X\'a4\}Y", 10008), "X\ufffd}Y X\ufffd\\Y X\ufffd{Y X\ufffd}Y", True),
    (doc(rb"X\'90\}Y X\'b0\\Y X\'a4\{Y", 10002), "X\ufffd}Y X\ufffd\\Y X\ufffd{Y", True),
    (doc(rb"\f4 X\'9f\{Y \f3 X\'b0\}Y X\'b0\\Y \f2 X\'b0\}Y", fonts=MAC_EAST_ASIAN),
     "X\ufffd{Y X\ufffd}Y X\ufffd\\Y X\ufffd}Y", True),
    # Their pairs are the standards' alone: GB2312 without the extension
    # rows, Big5 without the kana and Cyrillic rows, no user-defined
    # characters. The Windows pages keep the extensions.
    (doc(rb"a\'b0\'41 b\'a1\'40 c\'a8\'bc d\'f8\'a1 e\'b0\'a1", 10008), "a\ufffd b\ufffd c\u1e3f d\ufffd e啊", True),
    (doc(rb"a\'c7\'40 b\'c6\'a1 c\'fa\'40 d\'a4\'40", 10002), "a\ufffd b\ufffd c\ufffd d一", True),
    (doc(rb"\f2 a\'b0\'41 b\'a1\'40", fonts=CJK_FONTS), "a癆 b\ufffd", True),
    # A lead byte written as itself and an escaped backslash or brace after
    # it: a character cut short and the sign (the pair only in page 932).
    (doc(b"X\xd6\\}Y X\xd6\\{Y X\xd6\\\\Y", 936), "X\ufffd}Y X\ufffd{Y X\ufffd\\Y", True),
    (doc(b"X\xd6\\}Y X\xb0\\{Y", 950), "X\ufffd}Y X\ufffd{Y", True),
    (doc(b"X\xd6\\}Y X\xb0\\\\Y", 10002), "X\ufffd}Y X\ufffd\\Y", True),
    (doc(b"X\xd6\\}Y", 10008), "X\ufffd}Y", True),
    (doc(b"\\f3 X\xd6\\}Y \\f4 X\xd6\\{Y", fonts=MAC_EAST_ASIAN), "X\ufffd}Y X\ufffd{Y", True),
    (doc(b"\\f2 X\xd6\\}Y \\f4 X\xb0\\\\Y", fonts=CJK_FONTS), "X\ufffd}Y X\ufffd\\Y", True),
    # Nor a backslash written as itself, whatever control follows it.
    (doc(b"a\xd6\\|b\xd6\\:c\xd6\\0d\xd6\\Ae\xd6\\\xb0f \xd6\\ g", 950), "a\ufffdb\ufffdc\ufffdd\ufffd\ufffdf \ufffdg",
     True),
    (doc(b"a\xd6\\|b\xd6\\0c", 10002), "a\ufffdb\ufffdc", True),
    # Nor does such a lead byte take a brace written as itself.
    (doc(b"X\xd6{B\xd6}C", 936), "X\ufffdB\ufffdC", True),
    (doc(b"\\f4 X\xd6{B\xd6}C", fonts=CJK_FONTS), "X\ufffdB\ufffdC", True),
    # Lead and trail bytes escaped, in the document's page or the font's.
    (doc(b"\\f0 A" + hexes("表示ソ".encode("cp932")) + b"B", 932), "A表示ソB", True),
    (doc(b"\\f2 " + hexes("中文".encode("cp936")) + b" \\f3 " + hexes("한국어".encode("cp949")) +
         b" \\f4 " + hexes("中文許功".encode("cp950")), fonts=CJK_FONTS), "中文 한국어 中文許功", True),
    (doc(b"\\f0 " + hexes("한국어".encode("cp949")), 949), "한국어", True),
    # Unescaped bytes, the trail byte a backslash or a brace as written.
    (doc(b"\\f0 A" + "表示ソボマ".encode("cp932") + b"B", 932), "A表示ソボマB", True),
    # Such trail bytes are pairs only in page 932: elsewhere the braces and
    # backslashes stay structure and controls ("\\x81" and "\\xa5" are
    # control symbols, "\\B" a control word).
    (doc(b"\\f0 A" + "乗亄亇".encode("cp936") + b"B", 936), "A\ufffd\ufffdB", True),
    (doc(b"\\f0 A" + "中文許功".encode("cp950") + b"B", 950), "A中文\ufffd", True),
    # An escaped lead byte with an ASCII trail byte as written; a single
    # byte (half-width katakana); a lead byte no trail follows.
    (doc(b"\\f1 \\'82a\\'82` \\'b1\\'b2 x\\'95", fonts=CJK_FONTS), "ＢＡ ｱｲ x\ufffd", True),
    # An escaped lead byte with an escaped backslash or brace: Word's form.
    # LibreOffice reads "\ufffd\\" for each.
    (doc(b"\\f1 A\\'95\\\\\\'8e\\'a6\\'83\\{B", fonts=CJK_FONTS), "A表示ボB", False),
    # A group of another font between the bytes ends the character.
    (doc(b"\\f1 \\'95{\\f0 \\'5c}", fonts=CJK_FONTS), "\ufffd\\", True),
    # So does a byte that is no trail byte (0x5C in page 949), and it is
    # read on its own; LibreOffice drops it.
    (doc(b"\\f3 \\'c7\\'5c", fonts=CJK_FONTS), "\ufffd\\", False),
    # Symbol fonts: the Symbol font's letters and signs are their Unicode
    # characters (LibreOffice gives the private-use ones the font draws them
    # at); any other symbol font's bytes are those private-use characters.
    (doc(rb"\f5 abg \'b9\'e5\'b3\'b7 D\f0  x", fonts=SYMBOL_FONTS), "αβγ ≠∑≥• Δ x", False),
    (doc(rb"{\f6 J\'f0} {\f7 a\'b9}", fonts=SYMBOL_FONTS), "\uf04a\uf0f0 a¹", True),
    # Malformed UTF-8: one U+FFFD for each sequence its lead byte opens.
    (doc(b"A\\'e4\\'b8 x \\'ff\\'fe y \\'e4\\'b8\\'41 z \\'c0\\'af v \\'ed\\'a0\\'80 \\'80B", 65001),
     "A\ufffd x \ufffd\ufffd y \ufffdA z \ufffd v \ufffd \ufffdB", True),
    # The old five- and six-byte forms are one sequence each.
    (doc(b"x\\'f8\\'88 y \\'fc\\'80\\'80\\'80\\'80\\'80 z \\'f8\\'41 w", 65001), "x\ufffd y \ufffd z \ufffdA w", True),
    # Page 932's single bytes outside its standard table.
    (doc(b"x\\'80 \\'a0 \\'fd\\'fe\\'ff y", 932), "x\\ \u00a0 \u00a9\u2122\u2026 y", True),
    # A "\uc1" fallback byte left over that opens a two-byte character
    # takes the next letter as its trail byte.
    (doc(b"x\\uc1\\u8364\\'88\\'9fA y", 932), "x\u20ac\u8617 y", True),
    # The Mac pages other than Roman, named by the document or by a font's
    # character set (Greek 85, Turkish 86, Central European 88, Cyrillic 89).
    (doc(b"x " + hexes("Ωμέγα".encode("mac_greek")), 10006), "x Ωμέγα", True),
    (doc(b"\\f1 " + hexes("Łódź".encode("mac_latin2")) + b" \\f2 " + hexes("İğş".encode("mac_turkish")) +
         b" \\f3 " + hexes("Привет".encode("mac_cyrillic")) + b" \\f4 " + hexes("Ψ".encode("mac_greek")),
         fonts=MAC_FONTS), "Łódź İğş Привет Ψ", True),
    # Johab, the Korean page of composed Hangul: syllables, a letter on its
    # own, symbols and Hanja.
    (doc(b"x" + hexes(bytes.fromhex("8861 8862 b4a1 8841 d931 d9a1 e031 f9fe")), 1361),
     "x가각야ㄱ\u3000⇒伽詰", True),
    (doc(b"\\f1 " + hexes(bytes.fromhex("8861")), fonts=rb"{\f1\fcharset130 Gulim;}"), "가", True),
    # Johab's bytes outside its tables: 0xDF opens a pair with no character,
    # 0xD4 to 0xD7 and 0xFA to 0xFE are single private-use characters, 0xD8 the user row; a
    # final consonant alone that an initial writes has none, nor have two
    # symbols of page 949.
    (doc(rb"x\'df\'e9]y \'d4\'31 \'d8\'31\'d8\'91\'fe \'84\'44\'84\'42\'84\'41 \'d9\'e6\'d9\'e5", 1361),
     "x\ufffd]y \uf1d41 \ue000\ue05e\uf1fe \u3133\ufffd\ufffd \ufffd\u2121", True),
    # A raw Johab pair never ends in a brace: the braces stay groups, in the
    # document's page or a Johab font's.
    (doc(b"a\x88{b\x88}c", 1361), "a\ufffdb\ufffdc", True),
    (doc(b"\\f1 a\x88{b\x88}c", fonts=rb"{\f1\fcharset130 Gulim;}"), "a\ufffdb\ufffdc", True),
    # The Mac Greek and Cyrillic bytes that later revisions of the code-page
    # tables moved.
    (doc(rb"x\'9c\'ff y", 10006), "x\u00ad\uf8a0 y", True),
    (doc(rb"x\'a2\'b6\'ff", 10007), "x\u00a2\u2202\u00a4", True),
    # Raw pairs with brace trails where the font is set by a bare "\f"
    # (font 0) or by "\plain" without a default font (the document's page),
    # and after a "\bin" with no bytes.
    (b"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset128 M;}{\\f1 Arial;}}\\f1 x\\f A\x83{B\x83}C\\par}",
     "xA\u30dcB\u30deC", True),
    (b"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset0 Arial;}}\\plain A\x83{B\x83}C\\par}",
     "A\u30dcB\u30deC", True),
    (b"{\\rtf1\\ansi\\ansicpg932 {A\x83}B\\bin-2 }}C\\par}", "A\u30deBC", True),
    # In a symbol font no byte opens a two-byte character, in a name (a
    # bookmark, a title, a shape property's name in a picture) too: the raw
    # pairs elsewhere keep their brace trail bytes.
    (doc(b"A\x83{B\x83}C {\\f6 {\\*\\bkmkstart a\x83}x} after", 932, fonts=SYMBOL_FONTS),
     "A\u30dcB\u30deC <Span \uf078 after>", True),
    (doc(b"{\\info{\\title\\f6 t\x83}}A\x83{B\x83}C after", 932, fonts=SYMBOL_FONTS), "A\u30dcB\u30deC after", True),
    (doc(b"A\x83{B\x83}C {\\f6 {\\pict{\\*\\picprop{\\sp{\\sn a\x83}{\\sv 1}}}\\pngblip}x} after", 932,
         fonts=SYMBOL_FONTS), "A\u30dcB\u30deC \uf078 after", True),
    # A font switched in a group the reader passes over (a picture, a style)
    # sets the page its raw bytes are read in.
    (doc(b"{\\pict\\f1 \x83{}A {\\f1 A\x83{B\x83}C} after", fonts=CJK_FONTS), "A A\u30dcB\u30deC after", True),
    (doc(b"{\\stylesheet{\\s1\\f1 \x83{;}}A {\\f1 A\x83{B\x83}C} after", fonts=CJK_FONTS),
     "A A\u30dcB\u30deC after", True),
    # So do the switches of the list tables, the information group and a
    # field, for the groups inside them.
    (doc(b"{\\*\\listtable{\\list\\f1{\\listname \x83{;}\\listid1}}A {\\f1 A\x83{B\x83}C} after", fonts=CJK_FONTS),
     "A A\u30dcB\u30deC after", True),
    (doc(b"{\\info\\f1{\\*\\company \x83{}}A {\\f1 A\x83{B\x83}C} after", fonts=CJK_FONTS),
     "A A\u30dcB\u30deC after", True),
    (doc(b"{\\field\\f1{\\*\\fldinst x}{\\*\\datafield \x83{}{\\fldrslt go}}A {\\f1 A\x83{B\x83}C} after",
         fonts=CJK_FONTS), "goA A\u30dcB\u30deC after", True),
    # And those of a shape and its properties, for the values passed over.
    (doc(b"{\\shp{\\*\\shpinst\\f1{\\sp{\\sn a}{\\sv \x83{}}}}A {\\f1 A\x83{B\x83}C} after", fonts=CJK_FONTS),
     "A A\u30dcB\u30deC after", True),
    # LibreOffice converts no text of this one.
    (doc(b"{\\shp{\\*\\shpinst{\\sp\\f1{\\sn a}{\\sv \x83{}}{\\*\\x\\f1 \x83{}}}A {\\f1 A\x83{B\x83}C} after",
         fonts=CJK_FONTS), "A A\u30dcB\u30deC after", False),
    # LibreOffice shows an override's level text as text ("\u30dcA ...").
    (doc(b"{\\*\\listoverridetable{\\listoverride\\f1{\\lfolevel \x83{}\\ls1}}A {\\f1 A\x83{B\x83}C} after",
         fonts=CJK_FONTS), "A A\u30dcB\u30deC after", False),
    # A Johab lead byte takes any byte after it, a space too, but never an
    # escaped brace or backslash; 0x80 alone stands for itself, 0xFF alone
    # is a private-use character.
    (doc(b"a\x88\\{b a\x88\\}b a\x88\\\\b \\'88\\{ \\'88\\\\ x\\'df y\\'88!z", 1361),
     "a\ufffd{b a\ufffd}b a\ufffd\\b \ufffd{ \ufffd\\ x\ufffdy\ufffdz", True),
    (doc(rb"x\'80 y\'ff z", 1361), "x\x80 y\uf1ff z", True),
    # Page 936's pairs that the page leaves to private use: the user-defined
    # rows F8 to FE, then AA to AF, number private-use characters 96 to a
    # row; m with acute is its own character; the third user-defined area
    # and the signs left to private use have none.
    (doc(rb"\'aa\'a1 \'af\'fe \'f8\'a1 \'fe\'a0 \'a8\'bc \'a1\'40 \'a2\'ab \'fe\'50 \'81\'40", 936),
     "\ue2a1 \ue4de \ue001 \ue240 \u1e3f \ufffd \ufffd \ufffd \u4e02", True),
    (doc(rb"\f2 \'aa\'a1\'a1\'40", fonts=CJK_FONTS), "\ue2a1\ufffd", True),
    # The Mac Arabic, Hebrew and Thai pages, named by the document or by a
    # font's set, in Apple's tables (Hebrew 0xC0 is lamed with its holam).
    # LibreOffice has no table for them and reads their bytes as Latin-1.
    (doc(hexes("سلام ٣".encode("mac_arabic")), 10004), "سلام ٣", False),
    (doc(b"\\f1 " + hexes("سلام".encode("mac_arabic")), fonts=rb"{\f1\fcharset84 Geeza;}"), "سلام", False),
    (doc(rb"\'f9\'ec\'e5\'ed \'c0 \'a6", 10005), "שלום \u05dc\u05b9 \u20aa", False),
    (doc(rb"\f1 \'f9\'ec\'e5\'ed", fonts=rb"{\f1\fcharset83 Raanana;}"), "שלום", False),
    (doc(rb"\'e4\'b7\'c2 \'83", 10021), "ไทย \u0e48", False),
    (doc(rb"\f1 \'e4\'b7\'c2", fonts=rb"{\f1\fcharset87 Thonburi;}"), "ไทย", False),
]

# A stray unescaped lead byte before a brace (a Latin-1 letter in a file
# that names page 932) never undoes the groups: the brace stays structure
# and the byte reads as U+FFFD. Where taking the braces as trail bytes
# keeps the groups balanced, they are (as in the table above), in the font
# table too. LibreOffice opens none of the first three.
STRUCTURE = [
    (b"{\\rtf1\\ansi\\ansicpg932{\\v A\x82}visible\\par more\\par}", '[Para "visible", Para "more"]'),
    (b"{\\rtf1\\ansi\\ansicpg932 {\\i caf\xe9}. Next\\par}", '[Para "<Emph caf\ufffd>. Next"]'),
    (b"{\\rtf1\\ansi\\ansicpg932 {\\footnote A\x82}C\\par}", '[Para "<Note [Para "A\ufffd"]>C"]'),
    (doc(b"{\\f1 A\x83{B}\\par {\\b bold}", 932, fonts=b"{\\f1\\fcharset128 \x83{;}"),
     '[Para "A\u30dcB", Para "<Strong bold>"]'),
    # Raw pairs with a brace trail stay pairs where single-byte letters,
    # a Latin font's byte, binary data or a missing final brace stand
    # elsewhere in the file: only a brace reading that balances where the
    # trail reading does not makes them structure.
    (doc(b"A\x83{B\\par {\\b \xb1\x83}}\\par", 932),
     '[Para "A\u30dcB", Para "<Strong \uff71\u30de>"]'),
    (doc(b"A\x83{B\\par {\\f1 caf\xe9}\\par", 932, fonts=b"{\\f1\\fcharset0 Arial;}"),
     '[Para "A\u30dcB", Para "caf\u00e9"]'),
    (doc(b"A\x83{B\\par {\\*\\foo\\bin3 {{{}\\par", 932), '[Para "A\u30dcB"]'),
    (b"{\\rtf1\\ansi\\ansicpg932 A\x83{B\\par {\\b bold}\\par", '[Para "A\u30dcB", Para "<Strong bold>"]'),
    # A byte is a lead byte in the page of its own font: a Japanese font's
    # single-byte katakana before a brace in a document of page 1252 leaves
    # the raw pairs pairs.
    (doc(b"{\\f1 \xb1} {\\f1 A\x83{B\x83}C}", fonts=CJK_FONTS), '[Para "\uff71 A\u30dcB\u30deC"]'),
    # Nor, in the Chinese and Korean pages, a "\par" after one (LibreOffice
    # alike): the paragraph ends there.
    (doc(b"X\xd6\\par Y", 10002), '[Para "X\ufffd", Para "Y"]'),
    (doc(b"\\f2 X\xd6\\par \\f4 Y\xd6\\par Z", fonts=CJK_FONTS), '[Para "X\ufffd", Para "Y\ufffd", Para "Z"]'),
    # Nor a backslash written as itself, whatever follows it: a backslash at
    # the end of a line is a paragraph break (LibreOffice alike).
    (doc(b"X\xd6\\\nY", 936), '[Para "X\ufffd", Para "Y"]'),
    (doc(b"X\xd6\\\rY", 950), '[Para "X\ufffd", Para "Y"]'),
    (doc(b"X\xd6\\\nY {\\i a\\\r\nb}", 10008), '[Para "X\ufffd", Para "Y <Emph a>", Para "<Emph b>"]'),
    # An escaped line end breaks the paragraph too, in any page, and cuts
    # short a character waiting for its trail byte (LibreOffice alike).
    (doc(rb"A\'0aB\'0dC", 1252), '[Para "A", Para "B", Para "C"]'),
    (doc(rb"X\'b0\'0aY X" + b"\xb0" + rb"\'0dZ", 936), '[Para "X\ufffd", Para "Y X\ufffd", Para "Z"]'),
    (doc(rb"X\'a4\'0aY", 10002), '[Para "X\ufffd", Para "Y"]'),
    (doc(rb"X\'88\'0dY", 1361), '[Para "X\ufffd", Para "Y"]'),
    (doc(rb"X\'e4\'0aY", 65001), '[Para "X\ufffd", Para "Y"]'),
    # The Mac Japanese page reads as page 932, but an unescaped lead byte
    # there takes no unescaped backslash as its trail (LibreOffice alike).
    (doc(b"A\x95\\\nB A\x95\\\\B A\x95\\'5cB", 10001), '[Para "A\ufffd", Para "B A\ufffd\\B A\ufffd\\B"]'),
    (doc(b"\\f1 A\x95\\par B", fonts=MAC_EAST_ASIAN), '[Para "A\ufffd", Para "B"]'),
    (doc(b"A\x95\\\nB", 932), '[Para "A\u8868B"]'),
]


@pytest.mark.parametrize("data, expected", STRUCTURE)
def test_stray_lead_bytes_keep_the_groups(data, expected):
    assert compact(data) == expected


def test_names_in_a_symbol_font_are_not_its_letters():
    fonts = rb"{\f6\fnil\fcharset2 Wingdings;}"
    link = doc(rb'{\f6 {\*\bkmkstart abc}x{\*\bkmkend abc}} {\field{\*\fldinst HYPERLINK \\l "abc"}{\fldrslt go}}',
               fonts=fonts)
    assert '<span id="abc">' in _velorin.convert("rtf", "html", link)
    shape = doc(rb"{\f6{\shp{\*\shpinst{\sp{\sn pib}{\sv {\pict\pngblip 89504e47}}}}}}", fonts=fonts)
    assert "Image" in compact(shape)
    info = json.loads(_velorin.convert("rtf", "json", doc(rb"{\info{\title\f6 Title}}x", fonts=fonts)))
    assert info["meta"]["title"]["c"] == [{"t": "Str", "c": "Title"}]
    # An escaped pair there is a character of the document's page.
    info = json.loads(_velorin.convert("rtf", "json", doc(rb"{\info{\title\f6 \'83\'7b\'83\'7d}}x", 932, fonts)))
    assert info["meta"]["title"]["c"] == [{"t": "Str", "c": "\u30dc\u30de"}]


@pytest.mark.parametrize("data, expected, _", PAGES)
def test_pages(data, expected, _):
    assert compact(data) == f'[Para "{expected}"]'


def test_information_group_in_a_double_byte_page():
    data = doc(b"{\\info{\\title " + hexes("表示".encode("cp932")) + b"}}x", 932)
    meta = json.loads(_velorin.convert("rtf", "json", data))["meta"]
    assert "表示" in json.dumps(meta["title"], ensure_ascii=False)


def test_pages_as_libreoffice_reads_them(tmp_path):
    documents = [data for data, _, same in PAGES if same]
    for data, theirs in zip(documents, libreoffice_words(tmp_path, documents, ".rtf")):
        assert _velorin.convert("rtf", "plain", data).split() == theirs, data
