/*
 * Pins down the URI helpers the writers share: which scheme names count, when a text is a URI,
 * when it is already percent-escaped, when a link's label says the same as its URL, and what
 * escaping changes. Most tests run a table of cases and print the failing one. The label cases go
 * through both forms of the comparison, plain string and link text, with as_inlines building the
 * second from the first. The last test ties the quick check in core to the writers' escaping, so a
 * change to the escaped characters must reach both.
 */
#include "writers/common/uri.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "core/uri.hpp"

using namespace velorin::writers::common::uri;

TEST(Uri, Schemes) {
  // The exact count means that adding or removing a scheme has to be matched here.
  EXPECT_EQ(known_scheme_count(), 273u);
  for (const char* s : {"HTTP", "Mailto", "z39.50s", "aaa", "xmpp", "ms-settings-wifi"})
    EXPECT_TRUE(is_known_scheme(s)) << s;
  // Names match whole: "z39" is refused although "z39.50s" is known, and a trailing colon is not
  // part of a name.
  for (const char* s : {"htp", "", "http:", "z39"}) EXPECT_FALSE(is_known_scheme(s)) << s;
  EXPECT_TRUE(is_uri_scheme("a+b-c.d"));
  EXPECT_FALSE(is_uri_scheme("1abc"));
  EXPECT_FALSE(is_uri_scheme("a b"));
  EXPECT_FALSE(is_uri_scheme(""));
}

TEST(Uri, IsUri) {
  struct Case {
    const char* text;
    bool uri;
  };
  // A colon alone is not enough, as "foo:bar" shows. Bytes past ASCII are accepted, while a
  // percent sign needs two hex digits after it: "%20" passes, "%zz" and a final "%" do not.
  const Case cases[] = {
      {"no colon here", false},
      {"foo:bar", false},
      {"mailto:someone@example.org", true},
      {"http://example.org/\xC3\xA9t\xC3\xA9", true},
      {"HTTPS://example.org/a%20b", true},
      {"http://example.org/a b", false},
      {"http://example.org/100%", false},
      {"http://example.org/%zz", false},
      {"http://example.org/a<b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_uri(c.text), c.uri) << c.text;
}

TEST(Uri, PercentEscaped) {
  EXPECT_TRUE(is_percent_escaped_uri("", false));
  // The flag decides only whether bytes past ASCII may stand unescaped; a cut-off escape such as
  // "%4" fails even with it set.
  EXPECT_FALSE(is_percent_escaped_uri("caf\xC3\xA9", false));
  EXPECT_TRUE(is_percent_escaped_uri("caf\xC3\xA9", true));
  EXPECT_FALSE(is_percent_escaped_uri("abc%", true));
  EXPECT_FALSE(is_percent_escaped_uri("abc%4", true));
  EXPECT_TRUE(is_percent_escaped_uri("a%4Fb!#$&'()*+,-./:;=?_~@", false));
}

// The label as a link's text: words, spaces, and the last word emphasised,
// which adds nothing to its plain text.
velorin::ast::Inlines as_inlines(std::string_view label) {
  using velorin::ast::Inline;
  velorin::ast::Inlines out;
  for (std::size_t start = 0;;) {
    const std::size_t space = label.find(' ', start);
    const std::string word(label.substr(start, space == std::string_view::npos ? label.npos : space - start));
    if (space == std::string_view::npos) {
      out.push_back(Inline::emph({Inline::str(word)}));
      return out;
    }
    out.push_back(Inline::str(word));
    out.push_back(Inline::space());
    start = space + 1;
  }
}

TEST(Uri, LabelMatchesUrl) {
  // A label matches the URL as written or once decoded, so "a/b" matches "a%2fb". A broken escape
  // matches nothing here, nor does "%ff", which decodes to a byte that is not valid UTF-8, even
  // against a label holding that byte.
  const struct {
    const char* label;
    const char* url;
    bool match;
  } cases[] = {
      {"http://x/a b", "http://x/a b", true},
      {"http://x/a b", "http://x/a%20b", true},
      {"a/b", "a%2fb", true},
      {"\xC3\xA9", "%C3%A9", true},
      {"a", "a%", false},
      {"a%2", "a%2x", false},
      {"a\xFF", "a%ff", false},
      {"x", "y", false},
      {"http://x/a", "http://x/a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_matches_url(c.label, c.url), c.match) << c.label << " " << c.url;
    // The link-text form answers the same without building the text.
    EXPECT_EQ(label_matches_url(as_inlines(c.label), c.url), c.match) << c.label << " " << c.url;
  }
}

// Link texts of other inline kinds. Inlines that add no text cost nothing
// at the text's own level; inside a nested link they count, and a long run
// of them there answers "no".
TEST(Uri, LabelMatchesUrlInlineKinds) {
  using velorin::ast::Attr;
  using velorin::ast::Inline;
  using velorin::ast::Inlines;
  using velorin::ast::Target;
  // The text comes first and the n empties after it, so the plain text is the same for every n and
  // only their number can change the answer.
  auto with_empties = [](Inline empty, std::size_t n) {
    Inlines out{Inline::str("http://x.org/a")};
    for (std::size_t i = 0; i < n; ++i) out.push_back(empty);
    return out;
  };
  const Inline empty_span = Inline::span(Attr{}, {});
  const Inline raw = Inline::raw_inline("html", "<b>");
  const struct {
    const char* name;
    Inlines label;
    const char* url;
    bool match;
  } cases[] = {
      {"empty spans", with_empties(empty_span, 200), "http://x.org/a", true},
      {"empty strs", with_empties(Inline::str(""), 200), "http://x.org/a", true},
      {"raw inlines", with_empties(raw, 200), "http://x.org/a", true},
      {"nested link within budget",
       {Inline::link(Attr{}, with_empties(empty_span, 100), Target{"http://x.org/a", ""})}, "http://x.org/a", true},
      {"nested link past budget",
       {Inline::link(Attr{}, with_empties(empty_span, 200), Target{"http://x.org/a", ""})}, "http://x.org/a", false},
      {"code", {Inline::code(Attr{}, "http://x.org/a")}, "http://x.org/a", true},
      {"code decoded", {Inline::code(Attr{}, "http://x/a b")}, "http://x/a%20b", true},
      {"soft break", {Inline::str("a"), Inline::soft_break(), Inline::str("b")}, "a%20b", true},
      {"soft break is no text", {Inline::str("a"), Inline::soft_break(), Inline::str("b")}, "ab", false},
      {"note adds nothing",
       {Inline::str("http://x.org"), Inline::note({velorin::ast::Block::plain({Inline::str("n")})})}, "http://x.org",
       true},
      {"mailto whole", {Inline::str("mailto:me@x.org")}, "mailto:me@x.org", true},
      {"mailto address only", {Inline::str("me@x.org")}, "mailto:me@x.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(label_matches_url(c.label, c.url), c.match) << c.name;
}

TEST(Uri, EscapeUri) {
  EXPECT_EQ(escape_uri("a b|c"), "a%20b%7Cc");
  // Percent signs stay as they are, so escapes already in the text are not escaped twice.
  EXPECT_EQ(escape_uri("100%\xC3\xA9"), "100%\xC3\xA9");
  EXPECT_EQ(escape_uri("\t\n\f\r\"<>[]^`{}"), "%09%0A%0C%0D%22%3C%3E%5B%5D%5E%60%7B%7D");
}

TEST(Uri, NeedsEscapeAgreesWithEscapeAtEveryPosition) {
  // Blocks of sixteen bytes go through a wider net first: the characters
  // next to the escaped ones must not be taken for them.
  for (std::size_t n = 1; n <= 40; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (int c = 1; c < 256; ++c) {
        // The filler needs no escaping, so the byte at this place alone decides the answer.
        std::string text(n, 'a');
        text[at] = static_cast<char>(c);
        ASSERT_EQ(velorin::core::uri::needs_escape(text), escape_uri(text) != text) << n << " " << at << " " << c;
      }
    }
  }
}
