// Inline conversion: text, spans, notes, links, anchors, formulas and
// pictures.
#include <algorithm>
#include <charconv>

#include "ast/plain.hpp"
#include "core/limits.hpp"
#include "readers/mathml/mathml.hpp"
#include "readers/odt/converter.hpp"
#include "readers/odt/support.hpp"

namespace velorin::readers::odt {

namespace {

constexpr std::uint64_t kMaxSpaces = core::limits::kOdtSpaces;

// Comments, ends of marks, macros and the number label that the office
// program caches for a numbered item (the tree numbers them; headings take
// theirs before their text is read).
bool dropped_inline(std::string_view local) {
  return local == "annotation" || local == "annotation-start" || local == "annotation-end" ||
         local == "bookmark-end" || local == "reference-mark" || local == "reference-mark-end" ||
         local == "soft-page-break" || local == "script" || local == "number";
}

// The text of a heading without its cached number label: what its
// identifier is made from.
std::string heading_text(const Element& h) {
  std::string out;
  for (const auto& node : h.children) {
    if (const Element* e = node.element()) {
      if (e->local_name() != "number") out += e->inner_text();
    } else {
      out += *node.text();
    }
  }
  return out;
}

}  // namespace

ast::Inlines Converter::convert_inlines(const std::vector<xml::Node>& nodes, std::size_t from) {
  ast::Inlines out;
  for (std::size_t i = from; i < nodes.size(); ++i) {
    if (const Element* e = nodes[i].element()) {
      made_ += kNodeBytes;
      convert_inline_element(*e, out);
    } else {
      made_ += nodes[i].text()->size();
      support::push_text(out, *nodes[i].text());
    }
  }
  support::coalesce_text(out);
  return out;
}

void Converter::push_spaces(const Element& e, ast::Inlines& out) {
  std::uint64_t count = 1;
  if (auto c = e.attribute("c")) {
    std::string_view s = *c;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::uint64_t v = 0;
    if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc() && p == s.data() + s.size()) count = v;
    }
  }
  count = std::min(count, kMaxSpaces);
  if (count == 0) return;
  // Spaces that the document asks for beyond its allowance come out as one
  // each, so that small markup cannot demand unbounded output.
  if (!spaces_.take(count)) count = 1;
  made_ += count * kNodeBytes;
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(ast::Inline::space());
}

void Converter::convert_span(const Element& e, ast::Inlines& out) {
  const TextProps* props = nullptr;
  if (auto name = e.attribute("style-name")) {
    auto it = text_styles_.find(*name);
    if (it != text_styles_.end()) props = &it->second;
  }
  if (props && props->code) {
    const bool enclosed = std::exchange(in_code_span_, true);
    ast::Inlines inner = convert_inlines(e.children);
    in_code_span_ = enclosed;
    if (enclosed) {
      std::move(inner.begin(), inner.end(), std::back_inserter(out));
      return;
    }
    // Code holds text alone: what else the span shows is kept beside it.
    const std::size_t before = out.size();
    support::code_pieces(inner, out);
    if (out.size() == before) out.push_back(ast::Inline::code({}, std::string()));
    return;
  }
  ast::Inlines inner = convert_inlines(e.children);
  if (!props) {
    std::move(inner.begin(), inner.end(), std::back_inserter(out));
    return;
  }
  // A span of notes alone is their marks' formatting (Word's raised note
  // reference): every writer raises a note's mark already.
  const bool only_notes = !inner.empty() && std::all_of(inner.begin(), inner.end(), [](const ast::Inline& in) {
    return in.kind() == ast::Inline::Kind::Note;
  });
  auto wrap = [&](ast::Inline (*make)(ast::Inlines)) {
    ast::Inline w = make(std::move(inner));
    inner = ast::Inlines{};
    inner.push_back(std::move(w));
  };
  if (props->strikeout) wrap(&ast::Inline::strikeout);
  if (props->bold) wrap(&ast::Inline::strong);
  if (props->italic) wrap(&ast::Inline::emph);
  if (!only_notes && props->position == TextPosition::Super) wrap(&ast::Inline::superscript);
  else if (!only_notes && props->position == TextPosition::Sub) wrap(&ast::Inline::subscript);
  std::move(inner.begin(), inner.end(), std::back_inserter(out));
}

std::optional<std::string> Converter::formula_tex(const Element& object) {
  if (const Element* math = object.descendant("math")) {
    std::string tex = mathml::to_tex(*math);
    made_ += tex.size();
    return tex;
  }
  auto href = object.attribute("href");
  if (!href) return std::nullopt;
  std::string_view path = *href;
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.ends_with("/")) path.remove_suffix(1);
  std::string entry = std::string(path) + "/content.xml";
  if (auto cached = formulas_.find(entry); cached != formulas_.end()) {
    // Every frame of one object holds its own copy of the TeX, so a small
    // package showing a long formula in many frames would multiply it.
    if (!cached->second || !formula_copies_.take(cached->second->size())) return std::nullopt;
    made_ += cached->second->size();
    return cached->second;
  }
  std::optional<std::string> tex;
  if (auto it = entries_.find(entry); it != entries_.end()) {
    if (auto root = xml::parse(it->second, kXmlDepth)) {
      const Element* math = root->local_name() == "math" ? &*root : root->descendant("math");
      if (math) tex = mathml::to_tex(*math);
    }
  }
  if (tex) made_ += tex->size();
  formulas_.emplace(std::move(entry), tex);
  return tex;
}

void Converter::convert_frame(const Element& frame, ast::Inlines& out) {
  if (const Element* object = frame.child("object")) {
    if (auto tex = formula_tex(*object)) {
      out.push_back(ast::Inline::math(ast::MathType::InlineMath, std::move(*tex)));
      return;
    }
  }
  if (frame.child("image")) {
    std::string title;
    if (const Element* t = frame.child("title")) title = ast::slug(t->inner_text());
    if (auto image = image_from_frame(frame, {}, std::move(title))) out.push_back(std::move(*image));
    return;
  }
  if (const Element* box = frame.child("text-box")) {
    if (auto found = figure_image(*box)) {
      if (auto image = image_from_frame(*found->first, std::move(found->second), "fig:"))
        out.push_back(std::move(*image));
    } else if (floats_) {
      ast::Blocks blocks = text_box_blocks(*box);
      std::move(blocks.begin(), blocks.end(), std::back_inserter(*floats_));
    }
  }
}

ast::Blocks Converter::text_box_blocks(const Element& box) {
  // The box is not part of the heading it may be anchored in.
  HeadingState* heading = heading_;
  heading_ = nullptr;
  ast::Blocks blocks = with_own_outline([&] { return convert_blocks(box, 1, std::nullopt, false); });
  heading_ = heading;
  return blocks;
}

void Converter::convert_bookmark(const Element& e, ast::Inlines& out) {
  std::string_view name = e.attribute("name").value_or("");
  if (heading_) {
    if (!heading_->slug) heading_->slug = ast::slug(heading_text(*heading_->element));
    if (*heading_->slug == name) {
      // The bookmark names its heading: references to it go to the
      // heading's own identifier, unless an earlier reference already gave
      // the name an anchor.
      auto it = bookmark_ids_.find(name);
      if (it != bookmark_ids_.end()) out.push_back(support::empty_span(it->second));
      else heading_->bookmarks.emplace_back(name);
      return;
    }
  }
  out.push_back(support::empty_span(support::intern_anchor(bookmark_ids_, ids_, name, "anchor")));
}

void Converter::convert_inline_element(const Element& e, ast::Inlines& out) {
  auto local = e.local_name();
  if (local == "a") {
    std::string_view href = support::beside_package(e.attribute("href").value_or(""));
    ast::Target target{std::string(href), std::string(e.attribute("title").value_or(""))};
    // A link to a bookmark or section of this document goes where it is.
    if (auto inside = link_target(href)) target.url = std::move(*inside);
    out.push_back(ast::Inline::link({}, convert_inlines(e.children), std::move(target)));
  } else if (local == "s") {
    push_spaces(e, out);
  } else if (local == "tab") {
    out.push_back(code_line_ ? ast::Inline::str("\t") : ast::Inline::space());
  } else if (local == "line-break") {
    out.push_back(ast::Inline::line_break());
  } else if (local == "span") {
    convert_span(e, out);
  } else if (local == "note") {
    ast::Blocks body;
    if (const Element* b = e.child("note-body"))
      body = with_own_outline([&] { return convert_blocks(*b, 1, std::nullopt, false); });
    out.push_back(ast::Inline::note(std::move(body)));
  } else if (local == "frame") {
    convert_frame(e, out);
  } else if (local == "bookmark" || local == "bookmark-start") {
    convert_bookmark(e, out);
  } else if (local == "bookmark-ref" || local == "reference-ref") {
    std::string_view name = e.attribute("ref-name").value_or("");
    std::string id = local == "bookmark-ref" ? support::intern_anchor(bookmark_ids_, ids_, name, "anchor")
                                             : support::intern_anchor(reference_ids_, ids_, name, name);
    out.push_back(ast::Inline::link({}, convert_inlines(e.children), ast::Target{"#" + id, ""}));
  } else if (local == "reference-mark-start") {
    std::string_view name = e.attribute("name").value_or("");
    out.push_back(support::empty_span(support::intern_anchor(reference_ids_, ids_, name, name)));
  } else if (local == "ruby") {
    // The base text is what reads in line; the guide text above it is left.
    if (const Element* base = e.child("ruby-base")) {
      ast::Inlines inner = convert_inlines(base->children);
      std::move(inner.begin(), inner.end(), std::back_inserter(out));
    }
  } else if (dropped_inline(local)) {
    return;
  } else {
    ast::Inlines inner = convert_inlines(e.children);
    std::move(inner.begin(), inner.end(), std::back_inserter(out));
  }
}

std::optional<ast::Inline> Converter::image_from_frame(const Element& frame, ast::Inlines alt, std::string title) {
  const Element* picture = frame.child("image");
  if (!picture) return std::nullopt;
  std::string href(picture->attribute("href").value_or(""));
  if (!href.empty() && !media_.contains(href)) {
    if (auto it = entries_.find(href); it != entries_.end())
      media_.insert(href, core::media::image_mime_for_extension(href), it->second);
    else
      href = std::string(support::beside_package(href));  // a linked picture
  }
  ast::Attr attr;
  if (auto w = frame.attribute("width")) attr.attributes.emplace_back("width", std::string(*w));
  if (auto h = frame.attribute("height")) attr.attributes.emplace_back("height", std::string(*h));
  return ast::Inline::image(std::move(attr), std::move(alt), ast::Target{std::move(href), std::move(title)});
}

std::optional<std::pair<const Element*, ast::Inlines>> Converter::figure_image(const Element& text_box) {
  for (const Element* p : text_box.element_children()) {
    if (p->local_name() != "p") continue;
    for (std::size_t i = 0; i < p->children.size(); ++i) {
      const Element* f = p->children[i].element();
      if (!f || f->local_name() != "frame" || !f->child("image")) continue;
      // The caption is the picture's own, apart from a code span around it.
      const bool code_span = std::exchange(in_code_span_, false);
      auto caption = convert_inlines(p->children, i + 1);
      in_code_span_ = code_span;
      return std::make_pair(f, std::move(caption));
    }
  }
  return std::nullopt;
}

}  // namespace velorin::readers::odt
