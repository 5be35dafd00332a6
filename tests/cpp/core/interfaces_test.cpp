/*
 * Checks the behaviour that the reader and writer base classes supply by themselves, using minimal
 * subclasses. FixedWriter returns a preset result and records the document passed to it, which
 * exposes both sides of the default metadata renderings. EchoReader and BagReader are wrapped in
 * AnyReader to show that text input is validated as UTF-8 before it is read while byte input goes
 * through untouched. The last test fixes the values of a default-constructed WriterOptions.
 */
#include "core/interfaces.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velorin::core;
using velorin::ast::Block;
using velorin::ast::Blocks;
using velorin::ast::Document;
using velorin::ast::Inline;
using velorin::ast::Inlines;

namespace {

// A writer whose body text is fixed; it remembers the document it saw.
class FixedWriter : public Writer {
 public:
  explicit FixedWriter(Result<std::string> out) : out_(std::move(out)) {}
  Result<std::string> write(const Document& doc, const WriterOptions&) const override {
    seen = doc;
    return out_;
  }
  // Mutable because write() is const yet has to record its argument; each call overwrites the
  // document of the one before.
  mutable Document seen;

 private:
  Result<std::string> out_;
};

// Reports the input it was given as a one-Str document.
class EchoReader : public Reader {
 public:
  Result<Document> read(std::string_view input, const ReaderOptions&) const override {
    // A magic input that lets a test see an error raised by the reader itself, after the UTF-8
    // check has passed.
    if (input == "fail") return Error::metadata("bad");
    Document d;
    d.blocks.push_back(Block::plain({Inline::str(input)}));
    return d;
  }
};

class BagReader : public BytesReader {
 public:
  Result<ReadOutput> read_media(std::string_view input, const ReaderOptions&) const override {
    ReadOutput out;
    out.media.insert("raw", std::nullopt, std::string(input));
    return out;
  }
};

}  // namespace

TEST(Writer, DefaultMetaRenderingsTrimLineFeedsOnly) {
  // Only line feeds at the very end go: "abc\r\n" keeps its carriage return, "x \t\n" its blank
  // and tab, and "a\n\nb\n" its inner empty line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc\n\n\n", "abc"}, {"\n\n", ""}, {"abc\r\n", "abc\r"}, {"a\n\nb\n", "a\n\nb"}, {"x \t\n", "x \t"},
  };
  WriterOptions opts;
  for (const auto& [body, want] : cases) {
    FixedWriter w(body);
    auto inl = w.render_meta_inlines({Inline::str("x")}, opts);
    ASSERT_TRUE(inl.ok());
    EXPECT_EQ(*inl, want);
    auto blk = w.render_meta_blocks({}, opts);
    ASSERT_TRUE(blk.ok());
    EXPECT_EQ(*blk, want);
  }
}

TEST(Writer, DefaultMetaRenderingsBuildTheirDocument) {
  WriterOptions opts;
  FixedWriter w(std::string("ok"));
  (void)w.render_meta_inlines({}, opts);
  // Even an empty inline list is wrapped in one Plain block, so the writer still sees a document
  // with a single block.
  ASSERT_EQ(w.seen.blocks.size(), 1u);
  EXPECT_TRUE(w.seen.blocks[0].is<Block::Plain>());
  EXPECT_TRUE(w.seen.blocks[0].as<Block::Plain>().content.empty());
  EXPECT_EQ(w.seen.api_version.numbers, (std::vector<std::uint32_t>{1, 23, 1, 2}));
  EXPECT_TRUE(w.seen.meta.empty());

  Blocks blocks = {Block::para({Inline::str("a")}), Block::horizontal_rule()};
  (void)w.render_meta_blocks(blocks, opts);
  // Blocks are handed over as they are, without a wrapper; an empty list therefore gives a
  // document with no blocks.
  EXPECT_EQ(w.seen.blocks, blocks);
  (void)w.render_meta_blocks({}, opts);
  EXPECT_TRUE(w.seen.blocks.empty());

  // An error from write() must come back unchanged through the default rendering, with nothing
  // trimmed or added.
  FixedWriter failing(Error::unrepresentable("nope"));
  auto r = failing.render_meta_blocks(blocks, opts);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::unrepresentable("nope"));
}

TEST(Writer, DefaultAnswers) {
  // Braces are needed: with parentheses this line would declare a function instead of a writer.
  FixedWriter w{std::string()};
  WriterOptions opts;
  Document doc;
  EXPECT_FALSE(w.default_template().has_value());
  auto standalone = w.standalone_document(doc, opts);
  ASSERT_TRUE(standalone.ok());
  // Two layers: the call succeeded, and the optional inside is empty, meaning the writer has
  // nothing of its own to offer.
  EXPECT_FALSE(standalone->has_value());
  auto title = w.title_block(doc, opts);
  ASSERT_TRUE(title.ok());
  EXPECT_FALSE(title->has_value());
  EXPECT_EQ(w.meta_var_style(), MetaVarStyle::None);
  EXPECT_FALSE(w.meta_json_rendered_apart());
  EXPECT_FALSE(w.body_ends_with_newline());
  EXPECT_FALSE(w.renders_own_toc());
  EXPECT_TRUE(w.toc_link_anchors());
  EXPECT_FALSE(w.template_numbers_sections());
  EXPECT_FALSE(w.numbers_sections_in_tree());
}

TEST(AnyReader, TextInputMustBeUtf8) {
  struct Case {
    std::string input;
    std::string error;  // empty: accepted
  };
  // The length reported is that of the valid start of a broken sequence. In F0 90 80 41 three
  // bytes fit before 41 breaks it, so it says 3; in E0 80 the second byte is already out of range,
  // so it says 1. A sequence cut off by the end of the input is "incomplete" instead. The last row
  // passes its length, as a plain literal would stop at the zero byte.
  const std::vector<Case> cases = {
      {"", ""},
      {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF0\x90\x80\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"xy\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
      {std::string("a\0b", 3), ""},
  };
  AnyReader reader(std::make_unique<EchoReader>());
  EXPECT_EQ(reader.kind(), AnyReader::Kind::Text);
  for (const auto& c : cases) {
    auto r = reader.read_media(c.input, ReaderOptions{});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.input;
      EXPECT_TRUE(r->media.empty());
      EXPECT_EQ(r->document.blocks[0].as<Block::Plain>().content[0].as<Inline::Str>().text.view(), c.input);
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_EQ(r.error().kind(), Error::Kind::Utf8);
      EXPECT_EQ(r.error().message(), "input is not valid UTF-8: " + c.error);
    }
  }
  auto failed = reader.read_media("fail", ReaderOptions{});
  ASSERT_FALSE(failed.ok());
  // The reader's own error keeps its kind and text instead of being turned into a UTF-8 error.
  EXPECT_EQ(failed.error().message(), "invalid document metadata: bad");
}

TEST(AnyReader, BytesPassUnexamined) {
  AnyReader reader(std::make_unique<BagReader>());
  EXPECT_EQ(reader.kind(), AnyReader::Kind::Bytes);
  auto r = reader.read_media("\xFF\xFE", ReaderOptions{});
  ASSERT_TRUE(r.ok());
  // These two bytes are not valid UTF-8, yet they reach the reader and end up in the bag intact.
  EXPECT_EQ(r->media.get("raw")->data, "\xFF\xFE");
  // The default read() of a byte reader drops the bag.
  EXPECT_TRUE(BagReader().read("x", ReaderOptions{}).ok());
}

TEST(Options, UnsetValues) {
  WriterOptions w;
  EXPECT_EQ(w.columns_or_default(), 72u);
  EXPECT_EQ(w.toc_depth_or_default(), 3u);
  EXPECT_EQ(w.wrap, WrapMode::Auto);
  EXPECT_TRUE(w.math.is_plain());
  EXPECT_FALSE(w.highlight.highlighter);
  EXPECT_FALSE(w.highlight.theme);
  EXPECT_TRUE(w.extensions.is_empty());
  // Both pointers are set by default, so code that uses the options need not test them for null.
  ASSERT_TRUE(w.media && w.epub);
  EXPECT_TRUE(w.media->empty());
  // Copies share the shared parts.
  WriterOptions copy = w;
  // Equal addresses show that copying the options does not clone the bag or the EPUB part, so a
  // change through one copy is visible through the other.
  EXPECT_EQ(copy.media.get(), w.media.get());
  EXPECT_EQ(copy.epub.get(), w.epub.get());
}
