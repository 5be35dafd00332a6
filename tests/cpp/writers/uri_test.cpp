#include "writers/common/uri.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/uri.hpp"

using namespace velorin::writers::common::uri;

TEST(Uri, Schemes) {
  EXPECT_EQ(known_scheme_count(), 273u);
  for (const char* s : {"HTTP", "Mailto", "z39.50s", "aaa", "xmpp", "ms-settings-wifi"})
    EXPECT_TRUE(is_known_scheme(s)) << s;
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
  EXPECT_FALSE(is_percent_escaped_uri("caf\xC3\xA9", false));
  EXPECT_TRUE(is_percent_escaped_uri("caf\xC3\xA9", true));
  EXPECT_FALSE(is_percent_escaped_uri("abc%", true));
  EXPECT_FALSE(is_percent_escaped_uri("abc%4", true));
  EXPECT_TRUE(is_percent_escaped_uri("a%4Fb!#$&'()*+,-./:;=?_~@", false));
}

TEST(Uri, LabelMatchesUrl) {
  EXPECT_TRUE(label_matches_url("http://x/a b", "http://x/a b"));
  EXPECT_TRUE(label_matches_url("http://x/a b", "http://x/a%20b"));
  EXPECT_TRUE(label_matches_url("a/b", "a%2fb"));
  EXPECT_FALSE(label_matches_url("a", "a%"));
  EXPECT_FALSE(label_matches_url("a%2", "a%2"  "x"));
  EXPECT_FALSE(label_matches_url("a\xFF", "a%ff"));
  EXPECT_TRUE(label_matches_url("\xC3\xA9", "%C3%A9"));
  EXPECT_FALSE(label_matches_url("x", "y"));
}

TEST(Uri, EscapeUri) {
  EXPECT_EQ(escape_uri("a b|c"), "a%20b%7Cc");
  EXPECT_EQ(escape_uri("100%\xC3\xA9"), "100%\xC3\xA9");
  EXPECT_EQ(escape_uri("\t\n\f\r\"<>[]^`{}"), "%09%0A%0C%0D%22%3C%3E%5B%5D%5E%60%7B%7D");
}

TEST(Uri, NeedsEscapeAgreesWithEscapeAtEveryPosition) {
  // Blocks of sixteen bytes go through a wider net first: the characters
  // next to the escaped ones must not be taken for them.
  for (std::size_t n = 1; n <= 40; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (int c = 1; c < 256; ++c) {
        std::string text(n, 'a');
        text[at] = static_cast<char>(c);
        ASSERT_EQ(velorin::core::uri::needs_escape(text), escape_uri(text) != text) << n << " " << at << " " << c;
      }
    }
  }
}
