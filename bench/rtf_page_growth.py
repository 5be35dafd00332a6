"""Doubling check of the RTF reader's code-page paths: link names and addresses
with font switches, the UTF-8 page, deep groups in an instruction and in the
bookmark scan, the double-byte pages (escaped, unescaped with trail bytes
that are backslashes and braces, lead bytes cut short, stray lead bytes
before braces, braces after lead bytes of a font's own page), symbol
fonts, the Mac pages (the Chinese and Korean ones' single bytes, raw lead
bytes before controls and braces, pairs opened by 0x83 to 0x9F), raw
lead bytes of the Chinese pages before backslashes and braces, Johab, and
font switches in groups passed over.

Usage: python bench/rtf_page_growth.py MODULE_DIR
"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _velorin
FONTS = rb"{\fonttbl{\f0\fswiss A;}{\f1\froman\fcharset204 T;}{\f2\fnil\fcharset161 G;}}"
UNIT = (rb"{\field{\*\fldinst {\f1 HYPERLINK \\l \"\'cf\'f0%d\"}}{\fldrslt to}}\par"
        rb"{\f1 {\*\bkmkstart \'cf\'f0%d}{\*\bkmkend \'cf\'f0%d}Title}\par"
        rb"{\field{\*\fldinst {\f2 HYPERLINK \"http://x/\'e1\"}}{\fldrslt go}}"
        rb"\trowd\cellx1000\intbl a\page b\cell\row\pard "
        rb"{\shp{\*\shpinst{\shptxt boxed {\shp{\*\shpinst{\sp{\sn shapeType}{\sv 1}}}{\shprslt }} text\par}}{\shprslt boxed text\par}}"
        rb"{\f2 \'e1\'e2}\plain\'e1 \par")
def doc(kind, n):
    if kind == "mixed":
        return rb"{\rtf1\ansi\ansicpg1251\deff2" + FONTS + b"".join(UNIT % (i, i, i) for i in range(n)) + b"}"
    if kind == "utf8":
        return rb"{\rtf1\ansi\ansicpg65001 " + (rb"\'d0\'9f\'d1\'80 \'d0x\'f0\'9f\'98\'80 " * n) + b"}"
    if kind == "deep-instruction":
        return (rb"{\rtf1\ansi\ansicpg1251" + FONTS + rb"{\*\bkmkstart a}{\field{\*\fldinst " + b"{\\f1 " * n
                + rb"HYPERLINK \\l \"a\"" + b"}" * n + rb"}{\fldrslt x}}\par}")
    if kind == "double-byte":
        cjk = "表示ソ中文".encode("cp932")
        return (rb"{\rtf1\ansi\ansicpg932{\fonttbl{\f0 M;}{\f1\fcharset134 S;}{\f2\fcharset129 G;}}"
                + (b"".join(b"\\'%02x" % x for x in cjk) + b" " + cjk + rb" \'82a\'95\\ {\f1 \'d6\'d0}"
                   + rb"{\f2 \'c7\'d1}\'95\par " + b"{\\info{\\title " + cjk + b"}}") * n + b"}")
    if kind == "symbol":
        return (rb"{\rtf1\ansi{\fonttbl{\f0 A;}{\f1\fcharset2 Symbol;}{\f2\fcharset2 Wingdings;}}"
                + rb"{\f1 abg \'b9\'e5}{\f2 J\'f0} x\par " * n + b"}")
    if kind == "stray-lead":
        # Lead bytes before braces that would unbalance the groups, in the
        # body, a dropped group and the font table: the braces stay groups.
        return (b"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0 M;}{\\f1\\fcharset128 \x83{;}}}"
                + b"{\\i caf\xe9}. {\\v A\x82}x{\\*\\x \x83}{\\f1 \x83{}}\\par " * n + b"}")
    if kind == "raw-braces":
        # Unescaped trail bytes that are braces, the groups balanced.
        return rb"{\rtf1\ansi\ansicpg932 " + "ボマソ表".encode("cp932") * n + rb" {\b x}\par}"
    if kind == "mac-johab":
        # Mac pages through the platform's converters and Johab, escaped
        # and raw (braces among its trail bytes).
        return (rb"{\rtf1\ansi\ansicpg1361{\fonttbl{\f0 J;}{\f1\fcharset85 G;}{\f2\fcharset89 C;}}"
                + (rb"{\f1 \'e1\'e2}{\f2 \'8f\'f0} \'88\'61\'d9\'a1" + bytes.fromhex("887b887d") + rb"\par ") * n
                + b"}")
    if kind == "mac-east-asian":
        # The Mac Chinese and Korean pages' single bytes among pairs, raw
        # lead bytes before control words, "\'" bytes and escaped braces,
        # raw single bytes before braces, escaped lead bytes before escaped
        # signs, spaces and control characters, in the document's page and
        # in fonts of those sets.
        return (b"{\\rtf1\\ansi\\ansicpg10002{\\fonttbl{\\f0 M;}{\\f1\\fcharset80 S;}{\\f2\\fcharset79 K;}}"
                + (b"\\'a0\\'fd\\'a4\\'a4\\'80 X\xd6\\b Y\\b0 \xd6\\'a4\\'a4\xd6\\{ {\\i A\xa0}B{\\b \xfd}"
                   + b"X\\'90\\}Y\\'b0\\\\ \\'a4 \\'a4\x01\xa4 {\\f2 \\'a4!\\'81 \\'a4\\{}"
                   + b"{\\f1 \\'ff\\'b0\\'a1\xd6\\par}{\\f2 \\'80\\'b0\\'a1\\'ff\xb0\\'41}\\par ") * n + b"}")
    if kind == "raw-controls":
        # Raw lead bytes of the Chinese pages before backslashes (a line
        # end, an ignored destination, control symbols, escaped braces) and
        # raw braces, Mac Chinese pairs opened by 0x83 to 0x9F and pairs
        # outside the tables, in the document's page and in fonts.
        return (b"{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 S;}{\\f1\\fcharset136 M;}{\\f2\\fcharset80 C;}"
                + b"{\\f3\\fcharset81 T;}}"
                + (b"X\xd6\\\nY{\xd6\\*\\foo h}\xd6\\|\xd6\\}\xd6{B\xd6}C{\\f1 \xb0\\\\\xd6{D}}"
                   + b"{\\f2 \x90A\\'83\\'a4\\'b0\\'41\xd6\\{}{\\f3 \\'c7\\'40\x9f\\\r\\'fa\\'40}\\par ") * n + b"}")
    if kind == "font-braces":
        # Raw pairs with brace trails in a Japanese font of a Latin
        # document, among single-byte katakana and font switches, in
        # nested groups.
        return (b"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 A;}{\\f1\\fcharset128 M;}}"
                + b"{\\f1 \xb1}{\\f1 A\x83{B\x83}{\\f0 caf\xe9}C}\\par " * n + b"{\\f1 " * n + b"x" + b"}" * n + b"}")
    if kind == "font-switches":
        # Raw pairs with brace trails under bare font words, "\plain" with
        # no default font, empty binary data and raw Johab braces.
        return (b"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 M;}{\\f1 A;}{\\f2\\fcharset130 J;}}"
                + b"\\f1 x\\f A\x83{B\x83}C\\plain D\x83{E\\bin-2 \x83}{\\f2 a\x88{b\x88}c}\\par " * n + b"}")
    if kind == "skipped-fonts":
        # Raw pairs with brace trails in styles and pictures that switch
        # fonts, names in a symbol font, Johab lead bytes before escaped
        # braces, and deep dropped groups that switch fonts.
        return (b"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0 M;}{\\f1\\fnil\\fcharset2 W;}{\\f2\\fcharset128 J;}"
                + b"{\\f3\\fcharset130 K;}}{\\stylesheet" + b"{\\s1\\f2 \x83{;}" * n + b"}"
                + (b"{\\pict\\f2 \x83{}A {\\f1 {\\*\\bkmkstart a\x83}x}{\\info{\\title\\f1 t\x83}}"
                   + b"{\\f3 a\x88\\{b\\'88\\\\ \\'df c}\\par ") * n
                + b"{\\*\\x " + b"{\\f2 \x83" * n + b"}" * n + b"}}")
    if kind == "header-fonts":
        # Font switches in the list tables, the information group and
        # fields, and names in a symbol font in pictures, among raw pairs
        # with brace trails.
        return (b"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0 M;}{\\f1\\fnil\\fcharset2 W;}{\\f2\\fcharset128 J;}}"
                + b"{\\*\\listtable" + b"{\\list\\f2{\\listname \x83{;}{\\listlevel\\f2{\\leveltext \x83{}}\\listid1}" * n
                + b"}{\\*\\listoverridetable" + b"{\\listoverride\\f2{\\lfolevel \x83{}\\ls1}" * n
                + b"}{\\info\\f2" + b"{\\*\\company \x83{}" * n + b"}"
                + (b"{\\field\\f2{\\*\\fldinst x}{\\*\\datafield \x83{}{\\fldrslt go}}A\x83{B\x83}C"
                   + b"{\\f1 {\\pict{\\*\\picprop{\\sp{\\sn a\x83}{\\sv 1}}}\\pngblip}x}\\par ") * n + b"}")
    if kind == "deep-scan":
        return rb"{\rtf1{\*\bkmkstart a}" + b"{\\f1 x" * n + b"}" * n + b"}"
for kind, base in (("mixed", 2000), ("utf8", 50000), ("deep-instruction", 100000), ("deep-scan", 100000),
                   ("double-byte", 10000), ("symbol", 20000),
                   ("stray-lead", 20000), ("raw-braces", 100000), ("mac-johab", 20000),
                   ("mac-east-asian", 20000), ("raw-controls", 20000),
                   ("font-braces", 20000), ("font-switches", 20000), ("skipped-fonts", 20000),
                   ("header-fonts", 10000)):
    row = []
    for k in (1, 2, 4):
        d = doc(kind, base * k)
        t = time.perf_counter(); _velorin.convert("rtf", "json", d); row.append(time.perf_counter() - t)
    print(f"{kind:17} {len(doc(kind, base))/1e6:.2f} MB x1/x2/x4: " + " / ".join(f"{x:.3f}" for x in row))
