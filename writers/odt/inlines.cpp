// Inline runs: text collected into runs, each written in one span whose
// style carries every decoration around it; links, notes, pictures and
// formula frames between the runs.
#include <algorithm>

#include "ast/unicode.hpp"
#include "core/container/xml.hpp"
#include "core/media.hpp"
#include "core/stack.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/uri.hpp"
#include "writers/odt/odt.hpp"

namespace velorin::writers::odt {
namespace {

using core::container::xml::escape_attribute;
using core::container::xml::escape_text;

// Returns a new set and leaves the caller's as it was, so siblings of a decorated element still
// see only their own surroundings.
DecoSet with(DecoSet decos, Deco d) { return static_cast<DecoSet>(decos | bit(d)); }

// Only a decoration standing alone can use these names. Underline and SmallCaps have none, so
// deco_style gives them an automatic style even on their own.
std::optional<std::string_view> named_style(Deco d) {
  switch (d) {
    case Deco::Emphasis: return "Emphasis";
    case Deco::Strong: return "Strong_20_Emphasis";
    case Deco::Strikeout: return "Strikeout";
    case Deco::Superscript: return "Superscript";
    case Deco::Subscript: return "Subscript";
    default: return std::nullopt;
  }
}

}  // namespace

void Builder::paragraph(std::string_view style, const ast::Inlines& inlines) {
  out += "<text:p text:style-name=\"";
  escape_attribute(style, out);
  out += "\">";
  put_marks(out);
  walk(inlines, 0);
  out += "</text:p>";
}

// Nested content comes back through here rather than straight to walk_impl, so the stack check
// runs again at each level of nesting.
void Builder::walk(std::span<const ast::Inline> inlines, DecoSet decos) {
  core::stack::ensure_writer_stack([&] { walk_impl(inlines, decos); });
}

// Gathers neighbouring text-like elements into run and flushes it at the first element of another
// kind. For Str "a", Space, Emph[Str "b"], the run "a " is written with the outer decorations,
// then the Emph content is walked with Emphasis added.
void Builder::walk_impl(std::span<const ast::Inline> inlines, DecoSet decos) {
  using I = ast::Inline;
  std::vector<const ast::Inline*> run;
  for (const auto& x : inlines) {
    switch (x.kind()) {
      case I::Kind::Str:
      case I::Kind::Space:
      case I::Kind::SoftBreak:
      case I::Kind::LineBreak:
      case I::Kind::Math:
        run.push_back(&x);
        continue;
      case I::Kind::RawInline:
        // Raw text of another format is dropped without ending the run, so the text on both sides
        // of it still shares one span.
        if (is_opendocument(x.as<I::RawInline>().format)) run.push_back(&x);
        continue;
      default:
        break;
    }
    // Text gathered so far must go out before this element writes anything, or it would land after
    // it.
    flush_run(run, decos);
    switch (x.kind()) {
      case I::Kind::Emph: walk(x.as<I::Emph>().content, with(decos, Deco::Emphasis)); break;
      case I::Kind::Strong: walk(x.as<I::Strong>().content, with(decos, Deco::Strong)); break;
      case I::Kind::Underline: walk(x.as<I::Underline>().content, with(decos, Deco::Underline)); break;
      case I::Kind::SmallCaps: walk(x.as<I::SmallCaps>().content, with(decos, Deco::SmallCaps)); break;
      case I::Kind::Strikeout: walk(x.as<I::Strikeout>().content, with(decos, Deco::Strikeout)); break;
      case I::Kind::Superscript: walk(x.as<I::Superscript>().content, with(decos, Deco::Superscript)); break;
      case I::Kind::Subscript: walk(x.as<I::Subscript>().content, with(decos, Deco::Subscript)); break;
      case I::Kind::Cite: walk(x.as<I::Cite>().content, decos); break;
      case I::Kind::Code:
        point_mark(x.as<I::Code>().attr->identifier, out);
        // Emphasised or struck-out code keeps its decorations around the
        // code style, as the runs beside it do.
        if (decos) out += "<text:span text:style-name=\"" + deco_style(decos) + "\">";
        out += "<text:span text:style-name=\"Source_20_Text\">";
        push_verbatim(x.as<I::Code>().text);
        out += "</text:span>";
        if (decos) out += "</text:span>";
        break;
      case I::Kind::Quoted: {
        const auto& q = x.as<I::Quoted>();
        bool single = q.type == ast::QuoteType::SingleQuote;
        // The marks take the decorations of the text around them.
        auto mark = [&](std::string_view m) {
          if (decos) out += "<text:span text:style-name=\"" + deco_style(decos) + "\">";
          out += m;
          if (decos) out += "</text:span>";
        };
        mark(single ? "\xE2\x80\x98" : "\xE2\x80\x9C");
        walk(q.content, decos);
        mark(single ? "\xE2\x80\x99" : "\xE2\x80\x9D");
        break;
      }
      case I::Kind::Link: link(x.as<I::Link>(), decos); break;
      case I::Kind::Span: span(x.as<I::Span>(), decos); break;
      // The decorations are not handed on: a note inside emphasised text starts with an
      // undecorated body.
      case I::Kind::Note: note(x.as<I::Note>().content); break;
      case I::Kind::Image: image(x.as<I::Image>()); break;
      default: break;
    }
  }
  flush_run(run, decos);
}

// Writes the run and empties it for reuse. Spaces and soft breaks in a row collapse to one space,
// held back until the next element or the end of the run: "a", Space, SoftBreak, "b" gives "a b".
void Builder::flush_run(std::vector<const ast::Inline*>& run, DecoSet decos) {
  if (run.empty()) return;
  using I = ast::Inline;
  // The opening tag is inserted here afterwards, once it is known that the run produced output. A
  // run of empty strings therefore leaves no empty span and registers no style.
  std::size_t at = out.size();
  bool pending = false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const ast::Inline& x = *run[i];
    if (x.is<I::Space>() || x.is<I::SoftBreak>()) {
      pending = true;
      if (i + 1 == run.size()) out += ' ';
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    if (auto* s = x.get_if<I::Str>()) push_verbatim(s->text);
    else if (x.is<I::LineBreak>()) out += "<text:line-break />";
    else if (auto* r = x.get_if<I::RawInline>()) out += r->text.view();
    else if (auto* m = x.get_if<I::Math>()) formula(*m);
  }
  run.clear();
  if (decos == 0 || out.size() == at) return;
  out.insert(at, "<text:span text:style-name=\"" + deco_style(decos) + "\">");
  out += "</text:span>";
}

// The span style of a set of decorations: a named style for one that has
// one, else an automatic style made once per set.
std::string Builder::deco_style(DecoSet decos) {
  Decos key;
  // Going through the bits in ascending order gives one key per set, so Strong inside Emph and
  // Emph inside Strong share a style. The loop stops at Subscript; a decoration numbered above it
  // would be left out of the key.
  for (unsigned d = 0; d <= static_cast<unsigned>(Deco::Subscript); ++d)
    if (decos & (1u << d)) key.push_back(static_cast<Deco>(d));
  if (key.size() == 1 && named_style(key[0])) return std::string(*named_style(key[0]));
  // The style name is the position in text_styles plus one, so the first set stored is T1. Entries
  // must not be moved or removed once a name has been written.
  auto found = std::find(text_styles.begin(), text_styles.end(), key);
  std::size_t index = static_cast<std::size_t>(found - text_styles.begin());
  if (found == text_styles.end()) text_styles.push_back(std::move(key));
  return "T" + std::to_string(index + 1);
}

// Escapes text while keeping its spaces, since a reader collapses plain white space. Two or more
// spaces, or even one at the start of the string, become a text:s element: "a  b" yields a count
// of 2, while "a b" keeps its plain space.
void Builder::push_verbatim(std::string_view text) {
  bool at_start = true;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ') {
      std::size_t j = i;
      while (j < text.size() && text[j] == ' ') ++j;
      std::size_t k = j - i;
      if (k >= 2 || at_start) out += "<text:s text:c=\"" + std::to_string(k) + "\" />";
      else out += ' ';
      i = j;
      at_start = false;
      continue;
    }
    at_start = false;
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\t') out += "<text:tab />";
    else if (static_cast<unsigned char>(c) < 0x80) {
      if (core::container::xml::is_xml_char(static_cast<unsigned char>(c))) out += c;
    } else {
      std::size_t j = i;
      // Moves j past the sequence; the original bytes are then copied, or skipped if XML does not
      // allow the character.
      char32_t cp = unicode::decode_utf8(text, j);
      if (core::container::xml::is_xml_char(cp)) out.append(text, i, j - i);
      i = j;
      continue;
    }
    ++i;
  }
}

void Builder::formula(const ast::Inline::Math& m) {
  bool display = m.type == ast::MathType::DisplayMath;
  // Without a converter, or when it gives no result, the formula's source is written as escaped
  // text and no object number is used up.
  std::optional<std::string> mathml = math ? math(m.text, display) : std::nullopt;
  if (!mathml) {
    escape_text(m.text, out);
    return;
  }
  // The same number goes into the href and the Formula record, so the two must agree. Pictures
  // draw on this counter too.
  std::uint64_t n = object_count;
  out += display ? "<draw:frame draw:style-name=\"fr2\" text:anchor-type=\"paragraph\">"
                 : "<draw:frame draw:style-name=\"fr1\" text:anchor-type=\"as-char\">";
  out += "<draw:object xlink:href=\"Formula-" + std::to_string(n) +
         "/\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\" /></draw:frame>";
  formulas.push_back(Formula{std::move(*mathml), n, !display});
  object_count += 2;
}

void Builder::link(const ast::Inline::Link& l, DecoSet decos) {
  std::string_view url = common::uri::trimmed_target(l.target->url);
  // A link can itself be a target (a contents entry its heading links back to).
  point_mark(l.attr->identifier, out);
  out += "<text:a xlink:type=\"simple\" xlink:href=\"";
  // A relative target is resolved from inside the document package, so one more "../" is put in at
  // the index found. With index 0, "a/b" becomes "../a/b".
  if (auto p = parent_prefix_index(url)) {
    escape_attribute(url.substr(0, *p), out);
    out += "../";
    escape_attribute(url.substr(*p), out);
  } else {
    escape_attribute(url, out);
  }
  out += "\" office:name=\"";
  escape_attribute(l.target->title, out);
  out += "\"><text:span text:style-name=\"Definition\">";
  walk(l.content, decos);
  out += "</text:span></text:a>";
}

void Builder::span(const ast::Inline::Span& s, DecoSet decos) {
  const auto& id = s.attr->identifier;
  // The result is kept so that the end mark is written exactly when the start mark was.
  const bool marked = claim_mark(id);
  if (marked) mark_end("start", id, out);
  const ast::Text* custom = nullptr;
  // The first custom-style attribute decides: if it is empty, no span is written, even when a
  // later one has a value.
  for (const auto& [k, v] : s.attr->attributes) {
    if (k == "custom-style") {
      custom = &v;
      break;
    }
  }
  if (custom && !custom->empty()) {
    out += "<text:span text:style-name=\"";
    escape_attribute(*custom, out);
    out += "\">";
    walk(s.content, decos);
    out += "</text:span>";
  } else {
    walk(s.content, decos);
  }
  if (marked) mark_end("end", id, out);
}

void Builder::note_body(const ast::Blocks& blocks) {
  // The number is taken before the blocks are rendered, so a note gets a lower number than those
  // nested in it. Ids count from 0 and citations from 1: the first note is ftn0, shown as 1.
  std::uint64_t i = note_count++;
  out += "<text:note text:id=\"ftn" + std::to_string(i) +
         "\" text:note-class=\"footnote\"><text:note-citation>" + std::to_string(i + 1) +
         "</text:note-citation><text:note-body>";
  // The note body is a context of its own: lists around the note do not
  // enclose its blocks.
  auto saved_lists = std::move(lists_);
  // A moved-from container has no guaranteed content, so it is emptied explicitly.
  lists_.clear();
  static const std::string kFootnote = "Footnote";
  std::size_t at = out.size();
  ++note_depth_;
  for (const auto& b : blocks) render_block(b, &kFootnote);
  --note_depth_;
  // A note whose blocks wrote nothing still gets one empty paragraph.
  if (out.size() == at) paragraph("Footnote", {});
  lists_ = std::move(saved_lists);
  out += "</text:note-body></text:note>";
}

void Builder::note(const ast::Blocks& blocks) {
  if (note_depth_ > 0) {
    // Notes may not nest: this one is written after the outermost note,
    // keeping its number and its place among the other deferred notes.
    std::size_t slot = deferred_notes_.size();
    // The slot is reserved before the body is rendered, because deeper notes append their own. If
    // A holds B and then D, and B holds C, the slots are B, C, D. It is addressed by index since
    // growth can move the elements.
    deferred_notes_.emplace_back();
    // The body is rendered into an emptied buffer and the outer text put back afterwards, so
    // offsets that callers hold into out remain valid.
    std::string outer = std::move(out);
    out.clear();
    note_body(blocks);
    deferred_notes_[slot] = std::move(out);
    out = std::move(outer);
    return;
  }
  note_body(blocks);
  for (auto& n : deferred_notes_) out += n;
  // Emptied so that the next outermost note does not write these again.
  deferred_notes_.clear();
}

// Looks for the data in the media collection first, then in a data URI. A stored item without a
// type gets one from the extension of its URL, or a generic binary type.
void Builder::image(const ast::Inline::Image& img) {
  std::string_view url = img.target->url;
  std::string data, mime;
  bool embedded = true;
  if (const core::media::MediaItem* item = options.media ? options.media->get(url) : nullptr) {
    data = item->data;
    if (item->mime) mime = *item->mime;
    else mime = core::media::image_mime_for_extension(url).value_or("application/octet-stream");
  } else if (auto decoded = core::media::decode_data_uri(url)) {
    data = std::move(decoded->data);
    mime = std::move(decoded->mime);
  } else {
    embedded = false;
  }
  // No data to embed: the description stands in, set apart in emphasis.
  // A picture named by links is marked where it stands.
  point_mark(img.attr->identifier, out);
  // Returning here leaves both counters alone, so a picture replaced by its description takes no
  // number.
  if (common::picture_stand_in(img, embedded, [&](const ast::Inlines& d) { walk(d, bit(Deco::Emphasis)); })) return;
  // The file is numbered by object_count, the frame by image_count. With one formula before it,
  // the first picture is file 2 but frame img1.
  std::string name = std::to_string(object_count) + "." + core::media::extension_for_mime(mime);
  out += "<draw:frame draw:name=\"img" + std::to_string(image_count + 1) + "\"";
  out += frame_size_attributes(data, *img.attr);
  out += "><draw:image xlink:href=\"Pictures/" + name +
         "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\" /></draw:frame>";
  // The strings are moved out here, so the frame size and the href have to be written first.
  images.push_back(Image{std::move(name), std::move(mime), std::move(data)});
  ++image_count;
  ++object_count;
}

}  // namespace velorin::writers::odt
