/*
 * Pins the message and the kind of errors built through the Error factories, then shows how Result
 * and Status carry either success or such an error. A table drives the first test: each row holds
 * a ready-made error, the kind it must report and its exact text, so a change of wording in the
 * library has to be matched here. The tests share no state and can run in any order.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velorin::core::Error;
using velorin::core::Result;
using velorin::core::Status;

TEST(Error, DisplayTextsOfEveryKind) {
  struct Case {
    Error error;
    Error::Kind kind;
    std::string text;
  };
  // A UTF-8 error takes an index and an optional length: utf8(2, 1) reports an invalid sequence of
  // 1 byte, while std::nullopt as the length reports an incomplete one. A JSON error built without
  // a position leaves out the "at line" part.
  const std::vector<Case> cases = {
      {Error::json("unexpected end", 3, 7), Error::Kind::Json, "JSON error: unexpected end at line 3 column 7"},
      {Error::json("bad value"), Error::Kind::Json, "JSON error: bad value"},
      {Error::io("unexpected token"), Error::Kind::Io, "I/O error: unexpected token"},
      {Error::utf8(2, 1), Error::Kind::Utf8,
       "input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2"},
      {Error::utf8(1, std::nullopt), Error::Kind::Utf8,
       "input is not valid UTF-8: incomplete utf-8 byte sequence from index 1"},
      {Error::binary_input("docx"), Error::Kind::BinaryInput,
       "format 'docx' converts binary data; use the byte-capable API (convert)"},
      {Error::unsupported_format("foo"), Error::Kind::UnsupportedFormat, "unsupported format: foo"},
      {Error::unsupported_format(""), Error::Kind::UnsupportedFormat, "unsupported format: "},
      {Error::format_not_enabled("pdf"), Error::Kind::FormatNotEnabled,
       "format 'pdf' is recognized but not enabled in this build"},
      {Error::unknown_extension("nope"), Error::Kind::UnknownExtension, "unknown extension: nope"},
      {Error::extension_not_supported("emoji", "latex"), Error::Kind::ExtensionNotSupported,
       "The extension 'emoji' is not supported for latex.\nUse --list-extensions=latex to list supported "
       "extensions."},
      {Error::metadata("could not parse YAML metadata block"), Error::Kind::Metadata,
       "invalid document metadata: could not parse YAML metadata block"},
      {Error::template_error("unterminated directive (missing closing `$`)"), Error::Kind::Template,
       "template error: unterminated directive (missing closing `$`)"},
      {Error::unrepresentable("x"), Error::Kind::Unrepresentable,
       "cannot represent this content in the target format: x"},
      {Error::container("worker thread failed"), Error::Kind::Container, "container error: worker thread failed"},
      {Error::filter("f"), Error::Kind::Filter, "filter error: f"},
      {Error::highlight("h"), Error::Kind::Highlight, "syntax highlighting error: h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.message(), c.text);
  }
  // Counting the distinct kinds of the table from 0 gives these same numbers, so a kind inserted
  // in the middle of the enum fails here.
  EXPECT_EQ(static_cast<int>(Error::Kind::ExtensionNotSupported), 7);
  EXPECT_EQ(static_cast<int>(Error::Kind::Highlight), 13);
}

TEST(Error, OsErrorCarriesItsNumber) {
  std::string m = Error::io_os(11).message();
  // Only the two ends are compared; the wording between them is left open.
  EXPECT_TRUE(m.starts_with("I/O error: ")) << m;
  EXPECT_TRUE(m.ends_with("(os error 11)")) << m;
}

TEST(Result, HoldsValueOrError) {
  Result<std::string> ok = "text";
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "text");
  EXPECT_EQ(ok->size(), 4u);

  // An Error converts implicitly to a failed Result, just as the literal above converted to a
  // successful one.
  Result<std::string> bad = Error::container("x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "container error: x");

  Status done;
  EXPECT_TRUE(done.ok());
  Status failed = Error::filter("y");
  EXPECT_EQ(std::move(failed).error().kind(), Error::Kind::Filter);
}
