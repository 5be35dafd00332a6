/*
 * Supplies the shared behaviour around readers and writers: default links between plain reads and
 * reads with media, metadata rendering through a writer's own write(), and a UTF-8 check ahead of
 * text readers. AnyReader and AnyWriter each hold either a text or a bytes implementation, and
 * AnyReader sends a call to whichever is present. Failures travel back as Error values, moved from
 * one Result type into another.
 */
#include "core/interfaces.hpp"

#include "ast/unicode.hpp"

namespace velorin::core {

// A text reader yields only a document here, so it is paired with an empty media bag.
Result<ReadOutput> Reader::read_media(std::string_view input, const ReaderOptions& options) const {
  auto doc = read(input, options);
  if (!doc) return std::move(doc).error();
  return ReadOutput{std::move(doc).value(), MediaBag()};
}

// Works the other way round from Reader::read_media: the full read runs and its media is dropped.
// A read_media built on this method would recurse without end.
Result<ast::Document> BytesReader::read(std::string_view input, const ReaderOptions& options) const {
  auto r = read_media(input, options);
  if (!r) return std::move(r).error();
  return std::move(std::move(r).value().document);
}

// Strips line feeds only, so "a\n\n" becomes "a", "a\n \n" keeps its space, and text made of line
// feeds alone becomes empty.
void trim_trailing_line_feeds(std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == '\n') --n;
  text.resize(n);
}

namespace {

// Wraps the blocks in a document with default metadata, because write() takes a whole document. A
// write error is returned as it is.
Result<std::string> render_trimmed(const Writer& writer, ast::Blocks blocks, const WriterOptions& options) {
  ast::Document doc;
  doc.blocks = std::move(blocks);
  auto text = writer.write(doc, options);
  if (!text) return text;
  std::string s = std::move(text).value();
  trim_trailing_line_feeds(s);
  return s;
}

}  // namespace

Result<std::string> Writer::render_meta_inlines(const ast::Inlines& inlines, const WriterOptions& options) const {
  ast::Blocks blocks;
  // The inlines need a block around them to enter a document; a single plain block holds them all.
  blocks.push_back(ast::Block::plain(inlines));
  return render_trimmed(*this, std::move(blocks), options);
}

Result<std::string> Writer::render_meta_blocks(const ast::Blocks& blocks, const WriterOptions& options) const {
  return render_trimmed(*this, blocks, options);
}

Status check_utf8(std::string_view input) {
  std::size_t bad = 0;
  std::size_t ok = unicode::valid_utf8_prefix(input, &bad);
  if (ok == input.size()) return {};
  // A bad length still at 0 means the input ended inside a sequence, and nullopt makes the error
  // say "incomplete" instead of "invalid".
  return Error::utf8(ok, bad == 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(bad)));
}

// Returns a borrowed pointer, or null when the other alternative is held; callers use that null to
// choose the branch.
const Reader* AnyReader::text() const {
  auto* p = std::get_if<0>(&r_);
  return p ? p->get() : nullptr;
}

const BytesReader* AnyReader::bytes() const {
  auto* p = std::get_if<1>(&r_);
  return p ? p->get() : nullptr;
}

namespace {
// A text reader's input must be UTF-8, unless the caller made it from text.
Status check_text_input(std::string_view input, const ReaderOptions& options) {
  return options.input_is_utf8 ? Status() : check_utf8(input);
}
}  // namespace

Result<ReadOutput> AnyReader::read_media(std::string_view input, const ReaderOptions& options) const {
  if (const Reader* r = text()) {
    if (Status s = check_text_input(input, options); !s) return std::move(s).error();
    return r->read_media(input, options);
  }
  // Relies on r_ holding a bytes reader once text() is null. The input skips the UTF-8 check, as
  // binary formats need not pass it.
  return bytes()->read_media(input, options);
}

std::optional<Result<ast::MetaMap>> AnyReader::read_each(std::string_view input, const ReaderOptions& options,
                                                         BlockSink sink) const {
  if (const Reader* r = text()) {
    // Naming the Result type fills the optional with a failure, so the caller gets the error and
    // not an empty optional. The sink has received nothing at this point.
    if (Status s = check_text_input(input, options); !s) return Result<ast::MetaMap>(std::move(s).error());
    return r->read_each(input, options, sink);
  }
  return bytes()->read_each(input, options, sink);
}

// Selects by index as AnyReader does: 0 is the text writer, 1 the bytes writer.
const Writer* AnyWriter::text() const {
  auto* p = std::get_if<0>(&w_);
  return p ? p->get() : nullptr;
}

const BytesWriter* AnyWriter::bytes() const {
  auto* p = std::get_if<1>(&w_);
  return p ? p->get() : nullptr;
}

}  // namespace velorin::core
