// Inline content: formatting groups, fields, notes, math, pictures and the
// escaping of text.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "writers/common/dimensions.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/uri.hpp"
#include "writers/image_size/image_size.hpp"
#include "writers/rtf/internal.hpp"
#include "writers/rtf/rtf.hpp"

namespace velorin::writers::rtf {

namespace {

// ASCII bytes copied as they are; the rest go through the escaper.
constexpr auto kPlain = [] {
  // The table starts all false, so bytes from 0x80 up stay false and reach the UTF-8 decoder.
  // ASCII control characters not cleared below count as plain and are copied unchanged.
  std::array<bool, 256> t{};
  for (int b = 0; b < 0x80; ++b) t[b] = true;
  t['\\'] = t['{'] = t['}'] = t['\t'] = t['\n'] = t['\r'] = t['\f'] = t['\v'] = false;
  return t;
}();

void append_unicode(std::string& out, std::uint32_t unit) {
  out += "\\u";
  append_unsigned(out, unit);
  out += " ?";
}

// `open` must bring its own "{" and end with the space that closes its control word; the matching
// "}" is added here.
void group(State& s, std::string_view open, const ast::Inlines& content) {
  s.out += open;
  s.inlines(content);
  s.out += '}';
}

constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The picture kind word for data RTF readers can show, or nothing.
std::string_view picture_kind(std::string_view data) {
  // The cast matters where char is signed: 0x89 would otherwise compare as a negative number and
  // the signature would never match.
  if (data.size() >= 8 && std::equal(data.begin(), data.begin() + 8, kPngSignature,
                                     [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
    return "\\pngblip";
  if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xD8)
    return "\\jpegblip";
  return {};
}

// A requested size in twips from a "width" or "height" attribute; pixels
// are taken at 96 per inch, percentages give nothing.
std::optional<double> requested_twips(const ast::Attr& attr, std::string_view key) {
  namespace dim = common::dimensions;
  auto value = dim::attribute_value(attr, key);
  if (!value) return std::nullopt;
  auto d = dim::parse_dimension(*value);
  if (!d) return std::nullopt;
  // An inch is 1440 twips, so 48 pixels give 48 / 96 * 1440 = 720.
  if (const auto* px = std::get_if<dim::Pixels>(&*d)) return static_cast<double>(px->value) / 96 * 1440;
  if (const auto* len = std::get_if<dim::Length>(&*d)) return len->value * dim::unit_inches(len->unit) * 1440;
  return std::nullopt;
}

// Floor, limited to the unsigned 64-bit range; negative and NaN give 0.
std::uint64_t twips(double x) {
  // Written as a negated test because every comparison with NaN is false, so NaN leaves here
  // together with the negatives.
  if (!(x >= 0)) return 0;
  // The limit is 2^64 as a double. Converting a value that large to the integer type would be
  // undefined behaviour, so it is caught before the cast.
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::floor(x));
}

}  // namespace

// Alternates between copying a run of plain bytes in one append and handling the one character
// that stopped it. Every branch has to move `i` forward or the loop would not end.
void rtf_escape_into(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && kPlain[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text, i, run - i);
    i = run;
    if (i >= text.size()) break;
    switch (text[i]) {
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '{':
        out += "\\{";
        ++i;
        continue;
      case '}':
        out += "\\}";
        ++i;
        continue;
      case '\t':
        out += "\\tab ";
        ++i;
        continue;
      // Readers pass over a line end in RTF text, joining the words around
      // it (formula text, code): it is written as the line break it shows.
      // A form feed or vertical tab, which they drop too, breaks the line.
      case '\f':
      case '\v':
        out += "\\line ";
        ++i;
        continue;
      case '\r':
        // A CR LF pair is one line end: the CR is skipped here and the LF handled below, so only
        // one "\line" is written.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        [[fallthrough]];
      case '\n':
        out += "\\line ";
        ++i;
        continue;
      default:
        break;
    }
    // Only bytes from 0x80 up get this far. The loop relies on the decoder to move `i` past the
    // sequence it reads.
    char32_t c = unicode::decode_utf8(text, i);
    switch (c) {
      // No space is needed after these numbers: the punctuation mark ends the control word and is
      // itself the fallback character.
      case 0x2013: out += "\\u8211-"; break;
      case 0x2014: out += "\\u8212-"; break;
      case 0x2018: out += "\\u8216'"; break;
      case 0x2019: out += "\\u8217'"; break;
      case 0x201C: out += "\\u8220\""; break;
      case 0x201D: out += "\\u8221\""; break;
      default:
        if (c <= 0xFFFF) {
          append_unicode(out, c);
        } else {
          std::uint32_t v = c - 0x10000;
          append_unicode(out, 0xD800 + (v >> 10));
          append_unicode(out, 0xDC00 + (v & 0x3FF));
        }
    }
  }
}

std::string rtf_escape(std::string_view text) {
  std::string out;
  rtf_escape_into(out, text);
  return out;
}

void append_hex(std::string& out, std::string_view data) {
  // Two digits per byte, stored as one two-byte unit from a table.
  static constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 256> t{};
    constexpr char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) t[b] = {digits[b >> 4], digits[b & 15]};
    return t;
  }();
  // The buffer grows once and is then filled in place. The pointer is taken after the resize,
  // which may move the storage; for the same reason `data` must not be a view into `out`.
  std::size_t at = out.size();
  out.resize(at + 2 * data.size());
  char* p = out.data() + at;
  for (unsigned char b : data) {
    std::memcpy(p, kPairs[b].data(), 2);
    p += 2;
  }
}

std::string picture_size(std::string_view data, const ast::Attr& attr) {
  image_size::PixelSize px = image_size::image_dimensions(data);
  // Leaving on a zero side also protects the divisions by `w` and `h` below.
  if (px.width == 0 || px.height == 0) return {};
  const double w = px.width, h = px.height;
  auto want_w = requested_twips(attr, "width");
  auto want_h = requested_twips(attr, "height");
  std::uint64_t gw = 0, gh = 0;
  // With one side requested, the other follows the image's proportions: a 200 by 100 image with a
  // height of 50 pixels gets gh = 750 and gw = 200 * 750 / 100 = 1500. With both requested, each
  // is used as given and the proportions may change.
  if (want_h) {
    gh = twips(*want_h);
    gw = want_w ? twips(*want_w) : twips(w * *want_h / h);
  } else if (want_w) {
    gw = twips(*want_w);
    gh = twips(h * *want_w / w);
  } else {
    image_size::Resolution dpi = image_size::image_dpi(data);
    // Widened to 64 bits before multiplying so the product cannot overflow. 300 pixels at 72 per
    // inch give 6000 twips; a resolution of zero is taken as 1 to avoid dividing by zero.
    gw = std::uint64_t{px.width} * 1440 / (dpi.x ? dpi.x : 1);
    gh = std::uint64_t{px.height} * 1440 / (dpi.y ? dpi.y : 1);
  }
  std::string out = "\\picw";
  append_unsigned(out, px.width);
  out += "\\pich";
  append_unsigned(out, px.height);
  out += "\\picwgoal";
  append_unsigned(out, gw);
  out += "\\pichgoal";
  append_unsigned(out, gh);
  return out;
}

void State::inlines(const ast::Inlines& content) {
  for (const ast::Inline& node : content) inline_node(node);
}

// Nested content comes back through here at each level (inline_impl, group, inlines), so the stack
// check runs before every step down.
void State::inline_node(const ast::Inline& node) {
  core::stack::ensure_writer_stack([&] { inline_impl(node); });
}

void State::inline_impl(const ast::Inline& node) {
  using I = ast::Inline;
  switch (node.kind()) {
    case I::Kind::Str:
      rtf_escape_into(out, node.as<I::Str>().text.view());
      break;
    case I::Kind::Emph:
      group(*this, "{\\i ", node.as<I::Emph>().content);
      break;
    case I::Kind::Underline:
      group(*this, "{\\ul ", node.as<I::Underline>().content);
      break;
    case I::Kind::Strong:
      group(*this, "{\\b ", node.as<I::Strong>().content);
      break;
    case I::Kind::Strikeout:
      group(*this, "{\\strike ", node.as<I::Strikeout>().content);
      break;
    case I::Kind::Superscript:
      // The count covers everything inside the group, so note() can tell that its reference sits
      // in superscript, however deep.
      ++superscript_depth;
      group(*this, "{\\super ", node.as<I::Superscript>().content);
      --superscript_depth;
      break;
    case I::Kind::Subscript:
      group(*this, "{\\sub ", node.as<I::Subscript>().content);
      break;
    case I::Kind::SmallCaps:
      group(*this, "{\\scaps ", node.as<I::SmallCaps>().content);
      break;
    case I::Kind::Quoted: {
      const auto& q = node.as<I::Quoted>();
      bool single = q.type == ast::QuoteType::SingleQuote;
      out += single ? "\\u8216'" : "\\u8220\"";
      inlines(q.content);
      out += single ? "\\u8217'" : "\\u8221\"";
      break;
    }
    case I::Kind::Cite:
      inlines(node.as<I::Cite>().content);
      break;
    case I::Kind::Code:
      out += "{\\f1 ";
      rtf_escape_into(out, node.as<I::Code>().text.view());
      out += '}';
      break;
    case I::Kind::Space:
    case I::Kind::SoftBreak:
      out += ' ';
      break;
    case I::Kind::LineBreak:
      out += "\\line ";
      break;
    case I::Kind::Math: {
      const auto& m = node.as<I::Math>();
      // A missing renderer and a formula it cannot convert end the same way, with the TeX source
      // escaped between dollar signs.
      if (auto rendered = math ? math(m.text.view()) : std::nullopt) {
        inlines(*rendered);
      } else {
        std::string_view delim = m.type == ast::MathType::DisplayMath ? "$$" : "$";
        out += delim;
        rtf_escape_into(out, m.text.view());
        out += delim;
      }
      break;
    }
    case I::Kind::RawInline: {
      const auto& raw = node.as<I::RawInline>();
      // Raw text goes out unescaped, and only when the passthrough check accepts it for "rtf";
      // otherwise nothing is written.
      if (auto text = common::raw_passthrough(raw.format.view(), raw.text.view(), "rtf", 0)) out += *text;
      break;
    }
    case I::Kind::Link: {
      const auto& link = node.as<I::Link>();
      // A link can itself be a target (a contents entry its heading links back to).
      bookmark(out, link.attr->identifier);
      // The field has an instruction group with the target and a result group with the visible
      // text. The target is trimmed, URI-escaped and then RTF-escaped, in that order, so a brace
      // or backslash left in it cannot unbalance the groups.
      out += "{\\field{\\*\\fldinst{HYPERLINK \"";
      rtf_escape_into(out, common::uri::escape_uri(common::uri::trimmed_target(link.target->url.view())));
      out += "\"}}{\\fldrslt{\\ul\n";
      inlines(link.content);
      out += "\n}}}\n";
      break;
    }
    case I::Kind::Image:
      image(node.as<I::Image>());
      break;
    case I::Kind::Note:
      note(node.as<I::Note>().content);
      break;
    case I::Kind::Span: {
      const auto& span = node.as<I::Span>();
      bookmark(out, span.attr->identifier);
      inlines(span.content);
      break;
    }
  }
}

void State::note(const ast::Blocks& content) {
  // The note's paragraphs start from a clean state: no marker, indent,
  // alignment or table cell of the paragraph that holds the reference.
  bool saved_has_marker = has_marker;
  // The marker is moved out, which leaves the string in an unspecified state; the clear() below
  // makes it truly empty.
  std::string saved_marker = std::move(marker);
  std::int32_t saved_marker_indent = marker_indent;
  std::string_view saved_alignment = alignment;
  std::int32_t saved_indent = indent;
  std::uint32_t saved_depth = list_depth;
  std::uint32_t saved_table_depth = table_depth;
  std::uint32_t saved_superscript_depth = superscript_depth;
  has_marker = false;
  marker.clear();
  marker_indent = 0;
  alignment = "\\ql";
  indent = 0;
  list_depth = 0;
  // At depth zero, table_row() writes a table in the note with ordinary rows, even when the
  // reference stands in a table cell.
  table_depth = 0;
  superscript_depth = 0;
  // A note read while superscript is on makes word processors lose or
  // repeat the superscript text before it: superscript is turned off
  // around the note.
  if (saved_superscript_depth > 0) out += "{\\nosupersub ";
  out += "{\\super\\chftn}{\\*\\footnote\\chftn\\~\\plain\\pard ";
  blocks(content);
  // When the note ends in a paragraph, its group is left open without a paragraph mark and this
  // brace closes it. The next brace closes the footnote, and the one after it the "\nosupersub"
  // group, if one was opened.
  if (open_last_paragraph(out)) out += "}\n";
  out += '}';
  if (saved_superscript_depth > 0) out += '}';
  has_marker = saved_has_marker;
  marker = std::move(saved_marker);
  marker_indent = saved_marker_indent;
  alignment = saved_alignment;
  indent = saved_indent;
  list_depth = saved_depth;
  table_depth = saved_table_depth;
  superscript_depth = saved_superscript_depth;
}

void State::image(const ast::Inline::Image& img) {
  std::string_view url = img.target->url.view();
  std::string_view data;
  std::optional<core::media::DataUri> decoded;
  // The media bag is asked first; the URL is tried as a data URI only when the bag is absent or
  // has no such item.
  const core::media::MediaItem* item = media ? media->get(url) : nullptr;
  if (item) {
    data = item->data;
  } else if ((decoded = core::media::decode_data_uri(url))) {
    data = decoded->data;
  }
  // The kind is judged from the bytes alone, so a file extension or declared type plays no part.
  // Data of another format gets the same placeholder as an image that was not found.
  std::string_view kind = (item || decoded) ? picture_kind(data) : std::string_view();
  if (kind.empty()) {
    out += "{\\cf1 [image: ";
    rtf_escape_into(out, url);
    out += "]\\cf0}";
    return;
  }
  out += "{\\pict";
  out += kind;
  out += picture_size(data, *img.attr);
  // This space ends the last control word. Without it, the first hex digits would be read as part
  // of the height or of the picture kind.
  out += ' ';
  append_hex(out, data);
  out += '}';
}

}  // namespace velorin::writers::rtf
