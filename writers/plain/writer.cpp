// The plain-text writer: blocks, inlines and notes.
#include <algorithm>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/render.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/markdown/common.hpp"
#include "writers/common/uri.hpp"
#include "writers/markdown/markdown.hpp"
#include "writers/math/math.hpp"
#include "writers/plain/plain.hpp"

namespace velorin::writers::plain {

using ast::Block;
using ast::Inline;
using BK = Block::Kind;
using IK = Inline::Kind;
using common::fill::indent_block;

namespace {

// Compares without regard to ASCII case. The size test keeps longer names out and the indexing in
// range, so PLAIN matches and plaintext does not.
bool is_plain_format(std::string_view f) {
  if (f.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    char c = f[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "plain"[i]) return false;
  }
  return true;
}

bool script_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<ast::Inlines> figure_caption_inlines(const ast::Blocks& blocks) {
  return markdown::helpers::caption_blocks_as_inlines(blocks);
}

// All or nothing: one character without a form discards the whole result, and script then falls
// back to its bracketed notation. Superscript 2+ maps to U+00B2 U+207A, while 2n yields nothing.
// Empty text yields an empty string, which counts as mapped.
std::optional<std::string> map_script(std::string_view text, bool subscript) {
  std::string out;
  // A mapped character takes at most three bytes in UTF-8 and comes from at least one byte, so the
  // output fits without growing.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    // Decoding moves i past the character, which is why the loop header has no increment; the
    // start is kept in at so white space can be copied byte for byte.
    const char32_t c = unicode::decode_utf8(text, i);
    char32_t m = 0;
    if (script_white(c)) {
      out.append(text.substr(at, i - at));
      continue;
    }
    if (subscript) {
      switch (c) {
        case '(': m = 0x208D; break;
        case ')': m = 0x208E; break;
        case '+': m = 0x208A; break;
        case '-': m = 0x208B; break;
        case '=': m = 0x208C; break;
        default:
          if (c >= '0' && c <= '9') m = 0x2080 + (c - '0');
      }
    } else {
      // Superscript 1, 2 and 3 lie outside the run that holds the other digits, so they need cases
      // of their own. From 4 on the offset works: 6 gives 0x2074 + 2 = 0x2076.
      switch (c) {
        case '(': m = 0x207D; break;
        case ')': m = 0x207E; break;
        case '+': m = 0x207A; break;
        case '-':
        case 0x2212: m = 0x207B; break;
        case '=': m = 0x207C; break;
        case '0': m = 0x2070; break;
        case '1': m = 0xB9; break;
        case '2': m = 0xB2; break;
        case '3': m = 0xB3; break;
        default:
          if (c >= '4' && c <= '9') m = 0x2074 + (c - '4');
      }
    }
    // Zero stands for no form, as no mapping above produces it.
    if (m == 0) return std::nullopt;
    unicode::append_utf8(out, m);
  }
  return out;
}

// The chain picks the first of title, author and date that is set, and each branch ends with a
// blank line. The body is therefore set off from whatever heads it, and starts at the top when
// none of them is set.
std::optional<std::string_view> PlainWriter::default_template() const {
  return "$if(title)$\n$title$\n$if(author)$\n$for(author)$$author$$sep$; $endfor$\n$endif$\n$if(date)$\n"
         "$date$\n$endif$\n\n$elseif(author)$\n$for(author)$$author$$sep$; $endfor$\n$if(date)$\n$date$\n"
         "$endif$\n\n$elseif(date)$\n$date$\n\n$endif$\n$if(toc)$\n$toc$\n\n$endif$\n$body$\n";
}

core::Result<std::string> PlainWriter::write(const ast::Document& document,
                                             const core::WriterOptions& options) const {
  // A new state for each call, so the const writer carries nothing from one document to the next.
  State st;
  st.smart = options.extensions.contains(core::extensions::Extension::smart);
  return st.body(document.blocks, options.columns_or_default(), options.wrap);
}

std::string State::fill(const Pieces& pieces, std::size_t width, std::size_t first_column, bool leading) const {
  return common::render::fill(pieces, {.width = width, .wrap = wrap, .first_column = first_column, .leading = leading});
}

namespace {

// Loose blocks joined as LooseBlocks joins them; tight ones by line feeds.
class Blocks final : public common::render::LooseBlocks {
 public:
  Blocks(State& st, std::size_t width, State::Place place)
      : st_(st), width_(width), loose_(place.loose), at_start_(place.at_start) {}

  // A figure counts as in place unless it reduces to one captioned picture, which goes through
  // leaf as a paragraph. The description filled in here is thrown away; figure computes it again
  // when it writes the picture.
  bool in_place(const Block& b) override {
    ast::Inlines description;
    return st_.in_place(b) || (b.is<Block::Figure>() && !st_.caption_picture(b.as<Block::Figure>(), description));
  }
  // Only the first block of the list can be at the start: once there is a previous block the flag
  // is off.
  std::string leaf(const Block& b, const Block* prev) override { return st_.block(b, width_, at_start_ && !prev); }
  std::string_view separator(const Block& prev, const Block& b, const std::string* text) override {
    return loose_ ? LooseBlocks::separator(prev, b, text) : "\n";
  }
  // Figures are tested first because in_place adds them to the blocks that the state itself
  // reports as in place.
  void enter(common::PrefixedOut& out, const Block& b) override {
    if (b.is<Block::Figure>()) st_.figure_into(out, b.as<Block::Figure>(), width_);
    else st_.container_into(out, b, width_);
  }

 private:
  State& st_;
  std::size_t width_;
  bool loose_, at_start_;
};

}  // namespace

void State::blocks_into(common::PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, Place place) {
  Blocks handlers(*this, width, place);
  common::render::walk(out, blocks, handlers);
}

// Each item is its filled term followed by its definitions, indented by two columns. Items are set
// apart by a blank line whether their definitions are loose or tight.
void State::definition_list_into(common::PrefixedOut& out, const Block::DefinitionList& list, std::size_t width) {
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i) out.append("\n\n");
    const auto& item = list.items[i];
    Pieces term;
    extend_pieces(item.term, term);
    // Taken after the separator between items, so that the separator does not count as output of
    // this item.
    const auto start = out.mark();
    out.append(fill(term, width, 0, false));
    for (const auto& d : item.definitions) {
      // The first block decides: a definition opening with Plain follows on the next line, while
      // one opening with anything else, or an empty one, gets a blank line before it.
      const bool is_loose = d.empty() || !d.front().is<Block::Plain>();
      // When the term came out empty there is nothing to separate from, and the definition starts
      // the item directly.
      if (out.wrote_since(start)) out.append(is_loose ? "\n\n" : "\n");
      common::render::hang(out, "  ", "  ", [&] {
        // The two columns of the indent come off the width; the saturating subtraction turns a
        // width of 1 into 0 instead of wrapping round.
        blocks_into(out, d, core::saturating_sub(width, 2), {.at_start = true, .loose = is_loose});
      });
    }
  }
}

std::string State::render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                           std::size_t first_column) {
  Pieces pieces;
  extend_pieces(inlines, pieces);
  return fill(pieces, width, first_column, false);
}

std::string State::paragraph(const ast::Inlines& inlines, std::size_t width, bool first) {
  Pieces pieces;
  extend_pieces(inlines, pieces);
  return fill(pieces, width, 0, first);
}

// Code is indented but never filled, so a long line runs past the width rather than being broken.
std::string State::code(const Block::CodeBlock& c) {
  return indent_block(markdown_common::strip_one_line_feed(c.text), "    ", "    ");
}

std::string State::raw(const Block::RawBlock& r) {
  if (!is_plain_format(r.format)) return {};
  return std::string(markdown_common::strip_one_line_feed(r.text));
}

// Joined with a space where line_block uses a line feed, and not filled, so the width has no
// effect on a header.
std::string State::header(const Block::Header& h) {
  Pieces pieces;
  extend_pieces(h.content, pieces);
  return join_pieces(pieces, ' ');
}

// Lines are joined without filling, and an empty one still takes its place: a, nothing, b gives a,
// a blank line, b.
std::string State::line_block(const Block::LineBlock& lb) {
  std::string out;
  for (std::size_t i = 0; i < lb.lines.size(); ++i) {
    if (i) out += '\n';
    Pieces pieces;
    extend_pieces(lb.lines[i], pieces);
    out += join_pieces(pieces, '\n');
  }
  return out;
}

// Succeeds only when the figure is one Plain block holding one image, neither has attributes, and
// the caption can be turned into inlines. The pointer refers into the figure and lives as long as
// it does; description is assigned only on success.
const Inline::Image* State::caption_picture(const Block::Figure& f, ast::Inlines& description) const {
  if (!f.attr->empty() || f.content.size() != 1 || !f.content[0].is<Block::Plain>()) return nullptr;
  const auto& in = f.content[0].as<Block::Plain>().content;
  if (in.size() != 1 || !in[0].is<Inline::Image>() || !in[0].as<Inline::Image>().attr->empty()) return nullptr;
  auto caption = figure_caption_inlines(f.caption->long_caption);
  if (!caption) return nullptr;
  description = std::move(*caption);
  return &in[0].as<Inline::Image>();
}

std::string State::figure(const Block& b, std::size_t width) {
  const auto& f = b.as<Block::Figure>();
  ast::Inlines description;
  if (const Inline::Image* im = caption_picture(f, description)) {
    Pieces pieces;
    // The caption takes the place of the image's own description, which is not shown in this form.
    inline_(Inline::image(*im->attr, std::move(description), *im->target), pieces);
    return join_pieces(pieces, '\n');
  }
  common::PrefixedOut out = output();
  figure_into(out, f, width);
  return out.take();
}

void State::figure_into(common::PrefixedOut& out, const Block::Figure& f, std::size_t width) {
  // The caption follows the figure's blocks, a paragraph of its own.
  const auto start = out.mark();
  blocks_into(out, f.content, width, {});
  if (!common::figure_caption_adds(f)) return;
  // Marked before the blank line, so that the rollback below removes the separator together with a
  // caption that wrote nothing. Otherwise the figure would end in stray line feeds.
  const auto before = out.mark();
  // The blank line is needed only if the figure's blocks wrote something; a figure without visible
  // content starts with its caption.
  if (out.wrote_since(start)) out.append("\n\n");
  const auto caption = out.mark();
  blocks_into(out, f.caption->long_caption, width, {});
  if (!out.wrote_since(caption)) out.rollback(before);
}

// Appends to the pieces already in out and looks at the last of them, so callers may pass a list
// that is partly filled. Nested inlines come back here through handlers such as strikeout and
// link, which is why the work runs inside the stack guard.
void State::extend_pieces(const ast::Inlines& inlines, Pieces& out) {
  core::stack::ensure_writer_stack([&] {
    for (std::size_t i = 0; i < inlines.size(); ++i) {
      const Inline& node = inlines[i];
      // The next inline is passed along because the decision depends on the pair; when the call
      // returns true the node has been dealt with and must not be written again.
      if (bang_before_link(node, i + 1 < inlines.size() ? &inlines[i + 1] : nullptr, out, false)) continue;
      // A line feed in the text is a soft break between words, as a
      // reader of the text takes it: the line may break there (and does
      // when breaks are kept); beside a space it adds none.
      if (node.is<Inline::Str>() && common::line_feeds::has_line_end(node.as<Inline::Str>().text)) {
        // The other line ends (form feed, U+2028, ...) break a line as the
        // line feed does, and raw they would show as control characters.
        const std::string fed = common::line_feeds::as_line_feeds(node.as<Inline::Str>().text);
        common::line_feeds::split(
            fed, [&](std::string_view w) { text(w, out, false); },
            [&] {
              // A trailing space is turned into the break instead of being followed by one, so the
              // words keep a single gap. After a soft or hard break nothing is added.
              if (!out.empty() && out.back().kind == Piece::Kind::Space) out.back() = Piece::soft_break();
              else if (out.empty() || out.back().kind == Piece::Kind::Text) out.push_back(Piece::soft_break());
            });
        continue;
      }
      if (node.is<Inline::Space>() || node.is<Inline::SoftBreak>()) {
        // After a line feed of the text the space is already there.
        if (!out.empty() && out.back().kind == Piece::Kind::SoftBreak && i > 0 && inlines[i - 1].is<Inline::Str>()) continue;
      }
      inline_(node, out);
    }
  });
}

void State::text(std::string_view t, Pieces& out, bool) {
  out.push_back(Piece::text(smart ? common::smart_punct::fold(t, common::smart_punct::kAscii) : std::string(t)));
}

// The markers are pieces of their own, so spaces inside the content stay separate pieces and the
// struck text can still be filled.
void State::strikeout(const ast::Inlines& content, Pieces& out) {
  out.push_back(Piece::text("~~"));
  extend_pieces(content, out);
  out.push_back(Piece::text("~~"));
}

// The content is flattened to one string first, since the mapping must succeed for all of it or
// not at all. Superscript 2 becomes the raised digit and n becomes ^(n), or _(n) as a subscript.
// Struck-out content falls back too, as its tildes have no such form.
void State::script(const ast::Inlines& content, bool sub, Pieces& out) {
  Pieces inner;
  extend_pieces(content, inner);
  std::string text = join_pieces(inner, '\n');
  if (auto mapped = map_script(text, sub)) out.push_back(Piece::text(std::move(*mapped)));
  else out.push_back(Piece::text((sub ? "_(" : "^(") + text + ")"));
}

// The outermost small caps upper-cases everything inside it once.
void State::small_caps(const ast::Inlines& content, Pieces& out) {
  // Pieces before this index belong to the text outside and must keep their case.
  const std::size_t start = out.size();
  ++small_caps_depth;
  extend_pieces(content, out);
  --small_caps_depth;
  // An inner small caps leaves the depth above zero and its pieces untouched; they lie within the
  // range the outermost one converts.
  if (small_caps_depth == 0)
    for (std::size_t k = start; k < out.size(); ++k)
      if (out[k].is_text()) out[k].str = unicode::to_upper(out[k].str);
}

void State::inline_code(const Inline::Code& c, Pieces& out) { out.push_back(Piece::text(c.text.str())); }

// Display math is put between line breaks in either form. Inlines made from the formula go through
// the usual handlers, so its scripts are mapped or bracketed like those of the text.
void State::math(const Inline::Math& m, Pieces& out) {
  const bool display = m.type == ast::MathType::DisplayMath;
  if (display) out.push_back(Piece::line_break());
  if (auto inl = math::to_inlines(m.text)) {
    for (const Inline& x : *inl) inline_(x, out);
  } else if (display) {
    out.push_back(Piece::text("$$" + m.text.str() + "$$"));
  } else {
    // Inline TeX is trimmed so the dollar signs touch the formula: a space, x and a space give
    // $x$. Display TeX is kept as written.
    out.push_back(Piece::text("$" + std::string(readers::white_space::trim(m.text)) + "$"));
  }
  if (display) out.push_back(Piece::line_break());
}

void State::raw_inline(const Inline::RawInline& r, Pieces& out) {
  if (is_plain_format(r.format)) out.push_back(Piece::text(r.text.str()));
}

// A link shows its URL where its text is the URL, its text otherwise.
void State::link(const Inline::Link& l, Pieces& out) {
  std::string_view url = l.target->url;
  // Applies only to a single Str, so a label with any other markup is written as its own text. The
  // URL is pushed directly rather than through text, which keeps smart punctuation from changing
  // its characters.
  if (l.content.size() == 1 && l.content[0].is<Inline::Str>() && common::uri::is_uri(url) &&
      common::uri::label_matches_url(l.content[0].as<Inline::Str>().text, url)) {
    out.push_back(Piece::text(std::string(url)));
  } else {
    extend_pieces(l.content, out);
  }
}

void State::image(const Inline::Image& im, Pieces& out) {
  out.push_back(Piece::text("["));
  // A description that merely repeats the URL is left out and only the brackets remain; a
  // description of cat gives [cat].
  if (!ast::plain_text_is(im.content, im.target->url)) extend_pieces(im.content, out);
  out.push_back(Piece::text("]"));
}

}  // namespace velorin::writers::plain
