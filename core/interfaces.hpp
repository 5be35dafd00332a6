// The interfaces through which the front end drives every format: text and
// byte readers, text and byte writers, the registry results that put either
// kind behind one value, and the conversion result. Readers and writers are
// stateless; a writer implements write() and overrides only the questions
// in which it differs from the defaults below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ast/document.hpp"
#include "core/error.hpp"
#include "core/function_ref.hpp"
#include "core/media.hpp"
#include "core/options.hpp"

namespace velorin::core {

using media::MediaBag;

// What a reader gives: the document and the resources it unpacked.
struct ReadOutput {
  ast::Document document;
  MediaBag media;
};

// Takes a document's top-level blocks in order, a run at a time; it may
// consume them.
using BlockSink = FunctionRef<void(ast::Blocks&)>;

// Text input (UTF-8).
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<ast::Document> read(std::string_view input, const ReaderOptions& options) const = 0;
  // read(), handing the top-level blocks to `sink` as they are built so
  // that the whole tree never exists at once, and returning the metadata.
  // Nothing when the reader cannot: the caller reads the whole document.
  virtual std::optional<Result<ast::MetaMap>> read_each(std::string_view input, const ReaderOptions& options,
                                                        BlockSink sink) const {
    return std::nullopt;
  }
  // Default: read(), paired with an empty media bag.
  virtual Result<ReadOutput> read_media(std::string_view input, const ReaderOptions& options) const;
};

// Byte input, passed on unexamined.
class BytesReader {
 public:
  virtual ~BytesReader() = default;
  virtual Result<ReadOutput> read_media(std::string_view input, const ReaderOptions& options) const = 0;
  // Default: read_media() with the bag dropped.
  virtual Result<ast::Document> read(std::string_view input, const ReaderOptions& options) const;
  // As Reader::read_each; the resources unpacked are dropped (a body
  // written a run at a time embeds none).
  virtual std::optional<Result<ast::MetaMap>> read_each(std::string_view input, const ReaderOptions& options,
                                                        BlockSink sink) const {
    return std::nullopt;
  }
};

// Which format-specific template variables the standalone assembly adds.
enum class MetaVarStyle : std::uint8_t {
  None = 0,
  Html = 1,   // pagetitle, author-meta, date-meta, highlighting-css
  Latex = 2,  // title-meta, author-meta, date-meta, listings, highlighting-macros
};

// A body written a run of top-level blocks at a time (Writer::body_stream).
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // The size of the input the blocks are read from, told before the first
  // run, so that the output can be given room once instead of growing.
  virtual void expect_input(std::size_t /*bytes*/) {}
  virtual void add(const ast::Blocks& blocks) = 0;
  // Asked once every run is added, before finish(): the body cannot be
  // written right from runs and wants the whole document instead.
  virtual bool wants_whole_document() const { return false; }
  // The body of all the blocks added, as write() gives it.
  virtual Result<std::string> finish() = 0;
};

// Text output. The question operations are constants of the writer type.
class Writer {
 public:
  virtual ~Writer() = default;

  // The body text.
  virtual Result<std::string> write(const ast::Document& document, const WriterOptions& options) const = 0;

  // Default: write() of a document holding one Plain of the inlines, with
  // the trailing line feeds removed.
  virtual Result<std::string> render_meta_inlines(const ast::Inlines& inlines, const WriterOptions& options) const;
  // Default: write() of a document holding the blocks, with the trailing
  // line feeds removed.
  virtual Result<std::string> render_meta_blocks(const ast::Blocks& blocks, const WriterOptions& options) const;

  // The template used when standalone output is due and the caller gave
  // none; nothing means the body is the whole output.
  virtual std::optional<std::string_view> default_template() const { return std::nullopt; }
  // A complete standalone document that replaces template rendering.
  virtual Result<std::optional<std::string>> standalone_document(const ast::Document& document,
                                                                 const WriterOptions& options) const {
    return std::optional<std::string>();
  }
  virtual MetaVarStyle meta_var_style() const { return MetaVarStyle::None; }
  // Template variable and meta-json value of each field from two renderings.
  virtual bool meta_json_rendered_apart() const { return false; }
  // The template variable "titleblock".
  virtual Result<std::optional<std::string>> title_block(const ast::Document& document,
                                                         const WriterOptions& options) const {
    return std::optional<std::string>();
  }
  // The body and block metadata get line breaks appended for templates.
  virtual bool body_ends_with_newline() const { return false; }
  // The format builds its own table of contents.
  virtual bool renders_own_toc() const { return false; }
  // Table-of-contents links carry their own identifiers.
  virtual bool toc_link_anchors() const { return true; }
  // The format numbers its own sections (template variable numbersections).
  virtual bool template_numbers_sections() const { return false; }
  // number_sections numbers the headers in the tree before write().
  virtual bool numbers_sections_in_tree() const { return false; }
  // For a writer whose body depends on nothing but the top-level blocks, each
  // rendered after the ones before it: the same body written block run by
  // block run. Null when write() has to see the whole document.
  virtual std::unique_ptr<BodyStream> body_stream(const WriterOptions& options) const { return nullptr; }
};

// Byte output (packages); never passes through templates, section numbering
// or the table of contents.
class BytesWriter {
 public:
  virtual ~BytesWriter() = default;
  virtual Result<std::string> write(const ast::Document& document, const WriterOptions& options) const = 0;
  // The same for a caller that is done with the document: a writer that
  // reworks the tree before writing takes it over instead of copying it.
  virtual Result<std::string> write_owned(ast::Document&& document, const WriterOptions& options) const {
    return write(document, options);
  }
};

// Removes line feeds (only U+000A) from the end of the text.
void trim_trailing_line_feeds(std::string& text);

// Ok when the input is well-formed UTF-8, else the Utf8 error naming the
// valid length and the faulty sequence's length.
Status check_utf8(std::string_view input);

// A text or a byte reader behind one registry result.
class AnyReader {
 public:
  enum class Kind : std::uint8_t { Text = 0, Bytes = 1 };

  explicit AnyReader(std::unique_ptr<Reader> reader) : r_(std::move(reader)) {}
  explicit AnyReader(std::unique_ptr<BytesReader> reader) : r_(std::move(reader)) {}

  Kind kind() const { return static_cast<Kind>(r_.index()); }
  const Reader* text() const;
  const BytesReader* bytes() const;

  // The only entry to a reader: a text reader first requires UTF-8; a byte
  // reader gets the input unchanged.
  Result<ReadOutput> read_media(std::string_view input, const ReaderOptions& options) const;
  // The reader's read_each under the same rule.
  std::optional<Result<ast::MetaMap>> read_each(std::string_view input, const ReaderOptions& options,
                                                BlockSink sink) const;

 private:
  std::variant<std::unique_ptr<Reader>, std::unique_ptr<BytesReader>> r_;
};

// A text or a byte writer behind one registry result.
class AnyWriter {
 public:
  enum class Kind : std::uint8_t { Text = 0, Bytes = 1 };

  explicit AnyWriter(std::unique_ptr<Writer> writer) : w_(std::move(writer)) {}
  explicit AnyWriter(std::unique_ptr<BytesWriter> writer) : w_(std::move(writer)) {}

  Kind kind() const { return static_cast<Kind>(w_.index()); }
  const Writer* text() const;
  const BytesWriter* bytes() const;

 private:
  std::variant<std::unique_ptr<Writer>, std::unique_ptr<BytesWriter>> w_;
};

// The conversion result: UTF-8 text or bytes.
struct Output {
  enum class Kind : std::uint8_t { Text = 0, Bytes = 1 };
  Kind kind = Kind::Text;
  std::string data;

  static Output text(std::string s) { return {Kind::Text, std::move(s)}; }
  static Output bytes(std::string b) { return {Kind::Bytes, std::move(b)}; }
  bool is_text() const { return kind == Kind::Text; }
  bool is_bytes() const { return kind == Kind::Bytes; }
};

}  // namespace velorin::core
