// Link-syntax, entity, autolink and raw-HTML scanners.
#include <gtest/gtest.h>

#include "readers/commonmark/inline/scan.hpp"
#include "readers/commonmark/inline/text_index.hpp"

using namespace velorin::readers::commonmark::scan;

namespace {

// Joins the text and the end offset, so one comparison checks both. The offset counts the
// delimiters: "<a b>" gives "a b@5".
std::optional<std::string> dest(std::string_view t) {
  auto r = scan_destination(t, 0);
  if (!r) return std::nullopt;
  return r->text + "@" + std::to_string(r->end);
}

// The "|" is written even when both parts are empty, so "()" gives "|@2", which differs from no
// match at all.
std::optional<std::string> target(std::string_view t) {
  auto r = scan_inline_target(t, 0);
  if (!r) return std::nullopt;
  return r->url.str() + "|" + r->title.str() + "@" + std::to_string(r->end);
}

// "label|destination|title|rest", or nothing.
std::optional<std::string> refdef(std::string_view t, bool family) {
  auto r = parse_link_reference_definition(t, family);
  if (!r) return std::nullopt;
  return r->label + "|" + r->destination + "|" + r->title + "|" + std::string(r->rest);
}

std::optional<std::string> tag(std::string_view t) {
  auto r = scan_html_tag(t, 0);
  // Each tag is scanned with and without the index, and both must agree, so the cases below also
  // cover the indexed path.
  TextIndex index(t);
  auto indexed = scan_html_tag(t, 0, &index);
  EXPECT_EQ(r, indexed) << t;
  if (!r) return std::nullopt;
  // The scan starts at 0, so the returned end offset is also the length of the tag.
  return std::string(t.substr(0, *r));
}

}  // namespace

TEST(InlineScan, TextTransforms) {
  EXPECT_EQ(escape_uri("a b|c"), "a%20b%7Cc");
  // "%" is left alone, so a URL that is already encoded is not encoded twice. Backslash, non-ASCII
  // bytes and DEL pass through as well.
  EXPECT_EQ(escape_uri("%20\\é\x7f"), "%20\\é\x7f");
  EXPECT_EQ(escape_uri("\t\n\f\r\"<>[]^`{}"), "%09%0A%0C%0D%22%3C%3E%5B%5D%5E%60%7B%7D");
  EXPECT_EQ(normalize_label("  Foo\n  BAR "), "foo bar");
  // Labels are case-folded and not merely lowered, which is why one letter becomes two here.
  EXPECT_EQ(normalize_label("ẞ"), "ss");
  EXPECT_EQ(normalize_label("\t\n"), "");
  EXPECT_EQ(normalize_label("a\u00A0\u3000b"), "a b");
  EXPECT_EQ(unescape_string("&auml;"), "ä");
  // The escaped "&" no longer starts an entity, so the rest stays literal. One pass must handle
  // both escapes and entities; decoding the result again would give "&".
  EXPECT_EQ(unescape_string("\\&amp;"), "&amp;");
  EXPECT_EQ(unescape_string("a\\\\*b"), "a\\*b");
  EXPECT_EQ(unescape_string("\\q&bogus;"), "\\q&bogus;");
  EXPECT_EQ(char_at("é", 0), 0xE9);
  // Offsets are in bytes: 1 falls on the second byte of the letter and 2 is past the end, and both
  // give -1.
  EXPECT_EQ(char_at("é", 1), -1);
  EXPECT_EQ(char_at("é", 2), -1);
}

TEST(InlineScan, Destinations) {
  EXPECT_EQ(dest("<a b>"), "a b@5");
  // The scanner returns the source text with its backslash still there; unescaping is a later
  // step.
  EXPECT_EQ(dest("<a\\>b>"), "a\\>b@6");
  EXPECT_EQ(dest("<a\nb>"), std::nullopt);
  EXPECT_EQ(dest("<a<b>"), std::nullopt);
  EXPECT_EQ(dest("<>"), "@2");
  EXPECT_EQ(dest("a(b(c))d"), "a(b(c))d@8");
  // An open "(" that finds no partner rejects the destination, while a ")" too many simply ends
  // it.
  EXPECT_EQ(dest("a(b"), std::nullopt);
  EXPECT_EQ(dest("a)b"), "a@1");
  EXPECT_EQ(dest("a\\)b"), "a\\)b@4");
  EXPECT_EQ(dest("a\u0085b"), "a@1");  // C1 controls stop a bare destination
  // The four characters kept are the raw text, without the "@6" that dest appends.
  EXPECT_EQ(unescape_string(dest("<a\\>b>")->substr(0, 4)), "a>b");
}

TEST(InlineScan, InlineTargets) {
  EXPECT_EQ(target("( <x> 't' )"), "x|t@11");
  // After a bare destination a title needs whitespace, so the quotes here belong to the URL. After
  // the closing ">" in the next case it does not.
  EXPECT_EQ(target("(x't')"), "x't'|@6");
  EXPECT_EQ(target("(<x>\"t\")"), "x|t@8");
  // A title in parentheses ends at the first unescaped ")", giving "t (u". The next ")" closes the
  // target at offset 10 and the last one is left over.
  EXPECT_EQ(target("(x (t (u)))"), "x|t (u@10");
  EXPECT_EQ(target("()"), "|@2");
  EXPECT_EQ(target("(\n/u\n\"t\"\n)"), "/u|t@10");
  EXPECT_EQ(target("(x \"t)"), std::nullopt);
  EXPECT_EQ(target("(x y)"), std::nullopt);
  // Here escapes and entities are already decoded, unlike with scan_destination, yet the end still
  // counts source bytes: 1 + 6 + 2 + 1 = 10.
  EXPECT_EQ(target("(&auml;\\*)"), "ä*|@10");
}

TEST(InlineScan, LabelsAndTitles) {
  auto label = [](std::string_view t) {
    auto r = scan_following_label(t, 0);
    return r ? std::optional(r->text) : std::nullopt;
  };
  EXPECT_EQ(label("[a\\]b]"), "a\\]b");
  EXPECT_EQ(label("[a\nb]"), "a\nb");
  // An unescaped "[" inside a label rejects it, while an escaped bracket is kept together with its
  // backslash.
  EXPECT_EQ(label("[a[b]"), std::nullopt);
  EXPECT_EQ(label("[ab"), std::nullopt);
  // The title scanner itself accepts a blank line and a second "(" inside parentheses.
  auto title = scan_title("(a\n\n(b)", 0);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text, "a\n\n(b");
  EXPECT_EQ(scan_title("'a\\'b'", 0)->text, "a\\'b");
  // The outcomes must stay apart. A complete title with other text after it is Rejected. A quote
  // followed directly by a letter gives NotATitle, the same as an unclosed title, but "(t)x" is
  // Rejected because ")" closes whatever follows.
  EXPECT_EQ(try_reference_title("'t' x", 0).kind, TitleProbeKind::Rejected);
  EXPECT_EQ(try_reference_title("'t'x", 0).kind, TitleProbeKind::NotATitle);
  EXPECT_EQ(try_reference_title("(t)x", 0).kind, TitleProbeKind::Rejected);
  EXPECT_EQ(try_reference_title("'t", 0).kind, TitleProbeKind::NotATitle);
  EXPECT_EQ(try_reference_title("x", 0).kind, TitleProbeKind::NoOpener);
  auto found = try_reference_title("'t'  \nrest", 0);
  EXPECT_EQ(found.kind, TitleProbeKind::Found);
  // The end covers the three characters of the title and the two trailing spaces, but not the
  // newline.
  EXPECT_EQ(found.end, 5u);
}

TEST(InlineScan, ReferenceDefinitions) {
  struct Case {
    const char* text;
    bool family;
    std::optional<std::string> want;
  };
  // Text after a title on the destination's line rejects the definition, but if the title sits on
  // the next line, that line is just handed back as the rest. The markdown family allows an empty
  // destination and spaces within it, and shrinks a run of spaces to one. Three spaces of indent
  // are accepted and four are not.
  const Case cases[] = {
      {"[foo]: /url 'title'", false, "foo|/url|title|"},
      {"[foo]:\n/url\n'title'", false, "foo|/url|title|"},
      {"[foo]: /url 'title' more", false, std::nullopt},
      {"[foo]: /url\n'title' more", false, "foo|/url||'title' more"},
      {"[foo]:", false, std::nullopt},
      {"[foo]:", true, "foo|||"},
      {"[foo]: <>", false, "foo|||"},
      {"[foo]: <>", true, "foo|||"},
      {"[foo]: /my  url 'x'", true, "foo|/my url|x|"},
      {"[foo]: a\\ b", true, "foo|a b||"},
      {"[foo]: a b\nnext", true, "foo|a b||next"},
      {"[foo]: 'only title'", true, "foo||only title|"},
      {"[foo]: a 'x' y", true, std::nullopt},
      {"[ ]: /url", false, std::nullopt},
      {"[\n]: /url", false, std::nullopt},
      {"    [foo]: /url", false, std::nullopt},
      {"   [Foo Bar]: /url\nrest", false, "foo bar|/url||rest"},
      {"[foo]:\n\n/url", false, std::nullopt},
      {"[foo] : /url", false, std::nullopt},
      {"[foo]: /u&amp;rl \"t\\\"x\"", false, "foo|/u&rl|t\"x|"},
  };
  for (const auto& c : cases) EXPECT_EQ(refdef(c.text, c.family), c.want) << c.text << " family=" << c.family;
}

TEST(InlineScan, AbbreviationDefinitions) {
  // The result is the text left after the definition line: empty when nothing follows, and no
  // value when the line is not a definition. The expansion is not returned.
  EXPECT_EQ(parse_abbreviation_definition("*[HTML]: Hyper Text Markup Language"), "");
  EXPECT_EQ(parse_abbreviation_definition("*[HTML]: Hyper\nText"), "Text");
  // Balanced brackets may appear inside the label.
  EXPECT_EQ(parse_abbreviation_definition("*[a[b]c]: x"), "");
  EXPECT_EQ(parse_abbreviation_definition("*[a]b: x"), std::nullopt);
  EXPECT_EQ(parse_abbreviation_definition("*[a\n]: x"), std::nullopt);
  EXPECT_EQ(parse_abbreviation_definition(" *[a]: x"), std::nullopt);
}

TEST(InlineScan, Entities) {
  auto ent = [](std::string_view t) {
    auto r = scan_entity(t, 0);
    return r ? std::optional(r->text + "@" + std::to_string(r->end)) : std::nullopt;
  };
  EXPECT_EQ(ent("&amp;"), "&@5");
  EXPECT_EQ(ent("&AMP;"), "&@5");
  EXPECT_EQ(ent("&nosuchname;"), std::nullopt);
  EXPECT_EQ(ent("&#35;"), "#@5");
  EXPECT_EQ(ent("&#0;"), "\uFFFD@4");
  // A surrogate is no valid character, so it is replaced; so is 1234567 in the next case, which
  // exceeds the highest code point, 1114111.
  EXPECT_EQ(ent("&#xD800;"), "\uFFFD@8");
  EXPECT_EQ(ent("&#1234567;"), "\uFFFD@10");
  // Eight decimal digits are too many, as are seven hexadecimal ones, so these stay text instead
  // of becoming U+FFFD.
  EXPECT_EQ(ent("&#12345678;"), std::nullopt);
  EXPECT_EQ(ent("&#x1234567;"), std::nullopt);
  EXPECT_EQ(ent("&#;"), std::nullopt);
  EXPECT_EQ(ent("&#x;"), std::nullopt);
  EXPECT_EQ(ent("&;"), std::nullopt);
  // The ";" may be the 32nd character after "&" but not the 33rd.
  EXPECT_EQ(ent("&" + std::string(31, 'a') + ";"), std::nullopt);
  EXPECT_FALSE(scan_entity("&" + std::string(32, 'a') + ";", 0));
  // The name has 31 letters, so with "&" and ";" the end is 33: a known name of the greatest
  // length still resolves. The run of 31 "a" above fails because no such name exists.
  EXPECT_EQ(ent("&CounterClockwiseContourIntegral;"), "\u2233@33");
}

TEST(InlineScan, Autolinks) {
  auto al = [](std::string_view t) -> std::optional<std::string> {
    auto r = scan_autolink(t, 0);
    if (!r) return std::nullopt;
    return r->url + "|" + r->text + (r->email ? "|email" : "|uri");
  };
  EXPECT_EQ(al("<ab:c/d?e=f>"), "ab:c/d?e=f|ab:c/d?e=f|uri");
  // A scheme needs at least two characters, so a single letter before ":" is not enough.
  EXPECT_EQ(al("<a:b>"), std::nullopt);
  EXPECT_EQ(al("<made-up+scheme.1:x>"), "made-up+scheme.1:x|made-up+scheme.1:x|uri");
  EXPECT_EQ(al("<ab:c d>"), std::nullopt);
  EXPECT_EQ(al("<ab:c\u00A0d>"), std::nullopt);
  EXPECT_EQ(al("<ab:c\u0085d>"), std::nullopt);
  // The "mailto:" prefix goes into the URL alone. The domain needs no dot, but it may not end with
  // one.
  EXPECT_EQ(al("<a@b>"), "mailto:a@b|a@b|email");
  EXPECT_EQ(al("<a@b-c>"), "mailto:a@b-c|a@b-c|email");
  EXPECT_EQ(al("<a@b.>"), std::nullopt);
  EXPECT_EQ(al("<@b>"), std::nullopt);
  EXPECT_EQ(al("<>"), std::nullopt);
  EXPECT_EQ(al("<ab:c"), std::nullopt);
}

TEST(InlineScan, HtmlTags) {
  // "<!-->" and "<!--->" count as complete comments, and attributes may be spread over several
  // lines.
  for (const char* ok : {"<!-->", "<!--->", "<!-- a -- b -->", "<![CDATA[x]]>", "<!DOCTYPE html>",
                         "<?php x ?>", "<a href='x' data-y=z disabled/>", "<a/>", "</div >",
                         "<a\nhref=\"x\"\n>", "<x-y _a:b.c-d = \"1\">"})
    EXPECT_EQ(tag(ok), ok) << ok;
  // Attributes need whitespace between them even after a closing quote, a closing tag takes none,
  // and the CDATA keyword must be in capitals.
  for (const char* bad : {"<!--", "<a href=>", "<a href='x>", "<a b='1'c>", "</div x>", "<![cdata[x]]>",
                          "<!x", "<?x", "<1a>", "< a>", "<a"})
    EXPECT_EQ(tag(bad), std::nullopt) << bad;
  EXPECT_EQ(tag("<a>tail"), "<a>");
  // A comment ends at the first "-->", so the later one remains in the text that follows.
  EXPECT_EQ(tag("<!-- x --> y -->"), "<!-- x -->");
}
