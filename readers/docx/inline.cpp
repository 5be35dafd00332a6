#include "readers/docx/inline.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/common/field_instructions.hpp"
#include "readers/docx/helpers.hpp"

namespace velorin::readers::docx::inline_ {

using ast::Inline;
using ast::Inlines;

namespace {

bool is_break_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

void InlineBuilder::flush_text() {
  if (text_.empty()) return;
  leaves_.push_back(Leaf{text_fmt_, Inline::str(ast::Text(text_))});
  text_.clear();
}

void InlineBuilder::resolve_space() {
  if (!pending_space_) return;
  RunFmt fmt = std::move(*pending_space_);
  pending_space_.reset();
  // A space already placed (before a field's result, or before what a
  // field held) stands for this one too.
  if (!leaves_.empty() && leaves_.back().inline_.kind() == Inline::Kind::Space) return;
  if (has_content_) leaves_.push_back(Leaf{std::move(fmt), Inline::space()});
}

void InlineBuilder::push_text(const RunFmt& fmt, std::string_view text) {
  if (in_instruction()) {
    hold(Held::Kind::Text, fmt, std::string(text));
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_break_space(text[i])) {
      if (!has_content_) leading_space_ = true;
      flush_text();
      pending_space_ = fmt;
      while (i < text.size() && is_break_space(text[i])) ++i;
      continue;
    }
    // A stretch without white space shares one formatting decision.
    std::size_t j = i;
    while (j < text.size() && !is_break_space(text[j])) ++j;
    resolve_space();
    if (!text_.empty() && !(text_fmt_ == fmt)) flush_text();
    if (text_.empty()) text_fmt_ = fmt;
    text_.append(text.substr(i, j - i));
    has_content_ = true;
    i = j;
  }
}

void InlineBuilder::push_space(const RunFmt& fmt) {
  if (in_instruction()) {
    hold(Held::Kind::Space, fmt);
    return;
  }
  if (!has_content_) leading_space_ = true;
  flush_text();
  pending_space_ = fmt;
}

void InlineBuilder::push_break(const RunFmt& fmt) {
  if (in_instruction()) {
    hold(Held::Kind::Break, fmt);
    return;
  }
  flush_text();
  pending_space_.reset();
  leaves_.push_back(Leaf{fmt, Inline::line_break()});
  has_content_ = true;
}

void InlineBuilder::push_node(const RunFmt& fmt, Inline node) {
  if (in_instruction()) {
    hold(Held::Kind::Node, fmt, {}, std::move(node));
    return;
  }
  flush_text();
  resolve_space();
  leaves_.push_back(Leaf{fmt, std::move(node)});
  has_content_ = true;
}

void InlineBuilder::push_code(std::size_t run, std::string text) {
  ast::Inline code = Inline::code(ast::Attr{}, ast::Text(text));
  if (in_instruction()) {
    hold(Held::Kind::Node, RunFmt{}, {}, std::move(code), run);
    return;
  }
  flush_text();
  resolve_space();
  leaves_.push_back(Leaf{RunFmt{}, std::move(code), run});
  has_content_ = true;
}

void InlineBuilder::field_begin() {
  fields_.emplace_back();
  fields_.back().held_start = held_.size();
}

void InlineBuilder::hold(Held::Kind kind, const RunFmt& fmt, std::string text, std::optional<Inline> node,
                         std::size_t code_run) {
  // Text before the field is a leaf of its own by the time the field
  // separates or ends, so it counts among the leaves before.
  flush_text();
  held_.push_back({kind, fmt, std::move(text), std::move(node), leaves_.size(), pending_space_, code_run});
}

void InlineBuilder::drop_held(const FieldFrame& frame) {
  if (frame.held_start < held_.size()) held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(frame.held_start), held_.end());
}

void InlineBuilder::field_separate() {
  flush_text();
  resolve_space();
  if (fields_.empty()) return;
  drop_held(fields_.back());
  fields_.back().separated = true;
  fields_.back().result_start = leaves_.size();
}

void InlineBuilder::append_instruction(std::string_view text) {
  if (!fields_.empty()) fields_.back().instruction.append(text);
}

void InlineBuilder::field_end(const RunFmt& fmt) {
  flush_text();
  if (fields_.empty()) return;
  FieldFrame frame = std::move(fields_.back());
  fields_.pop_back();
  drop_held(frame);
  const std::size_t result_start = frame.separated ? std::min(frame.result_start, leaves_.size()) : leaves_.size();
  if (result_start == leaves_.size()) {
    // A field without a result may still show text of its own.
    if (auto prompt = field_instructions::macro_button_text(frame.instruction)) push_text(fmt, *prompt);
  }
  auto target = field_instructions::link_target(frame.instruction);
  if (!target) return;
  if (converter_ && target->starts_with('#')) target = converter_->internal_target(std::string_view(*target).substr(1));
  std::size_t start = frame.separated ? std::min(frame.result_start, leaves_.size()) : leaves_.size();
  std::vector<Leaf> taken(std::make_move_iterator(leaves_.begin() + static_cast<std::ptrdiff_t>(start)),
                          std::make_move_iterator(leaves_.end()));
  leaves_.resize(start);
  Inlines content = build_nested(std::move(taken));
  if (content.empty()) return;
  leaves_.push_back(Leaf{RunFmt{}, Inline::link(ast::Attr{}, std::move(content), ast::Target{ast::Text(*target), {}})});
  has_content_ = true;
}

void InlineBuilder::release_held() {
  fields_.clear();
  flush_text();
  std::vector<Held> held = std::exchange(held_, {});
  std::vector<Leaf> old = std::exchange(leaves_, {});
  pending_space_.reset();
  has_content_ = false;
  std::size_t pos = 0;
  // The leaves met after held content are kept as they are; only a space
  // the held content leaves pending goes between it and the next words.
  auto copy_until = [&](std::size_t end) {
    for (; pos < end; ++pos) {
      flush_text();
      const Inline::Kind kind = old[pos].inline_.kind();
      if (kind == Inline::Kind::Space || kind == Inline::Kind::LineBreak) pending_space_.reset();
      else resolve_space();
      leaves_.push_back(std::move(old[pos]));
      has_content_ = true;
    }
  };
  for (std::size_t i = 0; i < held.size(); ++i) {
    Held& h = held[i];
    if (i == 0 || h.at != held[i - 1].at) {
      copy_until(std::min(h.at, old.size()));
      // The space pending before the field, placed later, stands before
      // what the field held.
      if (h.space_before) {
        if (pos < old.size() && old[pos].inline_.kind() == Inline::Kind::Space) copy_until(pos + 1);
        else pending_space_ = h.space_before;
      }
    }
    switch (h.kind) {
      case Held::Kind::Text: push_text(h.fmt, h.text); break;
      case Held::Kind::Space: push_space(h.fmt); break;
      case Held::Kind::Break: push_break(h.fmt); break;
      case Held::Kind::Node:
        push_node(h.fmt, std::move(*h.node));
        leaves_.back().code_run = h.code_run;
        break;
    }
  }
  copy_until(old.size());
}

Inlines InlineBuilder::finish() && {
  // A field still without a result at the paragraph's end shows what it
  // held as text.
  if (!held_.empty()) release_held();
  flush_text();
  pending_space_.reset();
  return build_nested(std::move(leaves_));
}

std::vector<Wrapper> wrappers(const RunFmt& fmt) {
  using K = Wrapper::Kind;
  std::vector<Wrapper> out;
  for (auto it = fmt.custom_styles.rbegin(); it != fmt.custom_styles.rend(); ++it) out.push_back({K::Style, *it});
  if (fmt.italic) out.push_back({K::Emph, {}});
  if (fmt.bold) out.push_back({K::Strong, {}});
  if (fmt.highlight) out.push_back({K::Highlight, {}});
  if (fmt.small_caps) out.push_back({K::SmallCaps, {}});
  if (fmt.strike) out.push_back({K::Strikeout, {}});
  if (fmt.superscript) out.push_back({K::Superscript, {}});
  if (fmt.subscript) out.push_back({K::Subscript, {}});
  if (fmt.underline) out.push_back({K::Underline, {}});
  return out;
}

namespace {

Inline wrap(const Wrapper& w, Inlines content) {
  using K = Wrapper::Kind;
  switch (w.kind) {
    case K::Style: return Inline::span(helpers::custom_style_attr(w.name), std::move(content));
    case K::Emph: return Inline::emph(std::move(content));
    case K::Strong: return Inline::strong(std::move(content));
    case K::Highlight: {
      ast::Attr a;
      a.classes.emplace_back("mark");
      return Inline::span(std::move(a), std::move(content));
    }
    case K::SmallCaps: return Inline::small_caps(std::move(content));
    case K::Strikeout: return Inline::strikeout(std::move(content));
    case K::Superscript: return Inline::superscript(std::move(content));
    case K::Subscript: return Inline::subscript(std::move(content));
    case K::Underline: return Inline::underline(std::move(content));
  }
  return Inline::span(ast::Attr{}, std::move(content));
}

bool has(const std::vector<Wrapper>& ws, const Wrapper& w) { return std::find(ws.begin(), ws.end(), w) != ws.end(); }

bool is_space(const Inline& i) { return i.kind() == Inline::Kind::Space; }

}  // namespace

namespace {

// Groups items[begin, end) into `out`; wrappers are taken off the items as
// they are placed, so each level works on shorter lists.
void group_range(Grouped& items, std::size_t begin, std::size_t end, Inlines& out) {
  std::size_t i = begin;
  while (i < end) {
    if (items[i].first.empty()) {
      out.push_back(std::move(items[i].second));
      ++i;
      continue;
    }
    auto run_length = [&](const Wrapper& w) {
      std::size_t n = 0;
      while (i + n < end && has(items[i + n].first, w)) ++n;
      return n;
    };
    const auto& first = items[i].first;
    std::size_t chosen = 0;
    std::size_t best = run_length(first[0]);
    for (std::size_t k = 1; k < first.size(); ++k) {
      std::size_t len = run_length(first[k]);
      if (len > best) {
        best = len;
        chosen = k;
      }
    }
    Wrapper w = first[chosen];
    for (std::size_t k = i; k < i + best; ++k) std::erase(items[k].first, w);
    Inlines middle;
    group_range(items, i, i + best, middle);
    i += best;
    std::size_t lead = 0;
    while (lead < middle.size() && is_space(middle[lead])) ++lead;
    std::size_t trail = 0;
    while (trail < middle.size() - lead && is_space(middle[middle.size() - 1 - trail])) ++trail;
    for (std::size_t k = 0; k < lead; ++k) out.push_back(Inline::space());
    if (middle.size() > lead + trail) {
      Inlines core(std::make_move_iterator(middle.begin() + static_cast<std::ptrdiff_t>(lead)),
                   std::make_move_iterator(middle.end() - static_cast<std::ptrdiff_t>(trail)));
      out.push_back(wrap(w, std::move(core)));
    }
    for (std::size_t k = 0; k < trail; ++k) out.push_back(Inline::space());
  }
}

}  // namespace

Inlines build_grouped(Grouped items) {
  Inlines out;
  out.reserve(items.size());
  group_range(items, 0, items.size(), out);
  return out;
}

namespace {

// The run flag of a formatting a link's whole text may carry.
bool* flag_of(RunFmt& f, Inline::Kind k) {
  using K = Inline::Kind;
  switch (k) {
    case K::Emph: return &f.italic;
    case K::Strong: return &f.bold;
    case K::Strikeout: return &f.strike;
    case K::SmallCaps: return &f.small_caps;
    case K::Superscript: return &f.superscript;
    case K::Subscript: return &f.subscript;
    default: return nullptr;
  }
}

// A link is built apart from the runs around it: where its whole text
// carries a formatting a neighbouring run carries too, the formatting
// becomes the link's own, so that the two join in one span.
void lift_link_formatting(std::vector<Leaf>& leaves) {
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    Inline& link = leaves[i].inline_;
    if (link.kind() != Inline::Kind::Link) continue;
    for (;;) {
      Inlines& content = *link.children();
      if (content.size() != 1) break;
      bool* own = flag_of(leaves[i].fmt, content[0].kind());
      if (!own || *own) break;
      const Inline::Kind k = content[0].kind();
      // A neighbour carries it as its run's own or as a link of it alone
      // (links side by side in one italic line).
      auto carries = [&](Leaf& n) {
        if (*flag_of(n.fmt, k)) return true;
        if (n.inline_.kind() != Inline::Kind::Link) return false;
        const Inlines& c = *n.inline_.children();
        return c.size() == 1 && c[0].kind() == k;
      };
      const bool before = i > 0 && carries(leaves[i - 1]);
      const bool after = i + 1 < leaves.size() && carries(leaves[i + 1]);
      if (!before && !after) break;
      Inlines inner = std::move(*content[0].children());
      content = std::move(inner);
      *own = true;
    }
  }
}

// Code pieces of one verbatim run that a field mark parted, the field
// being no link, are one piece again.
void join_code_runs(std::vector<Leaf>& leaves) {
  auto joins = [&](std::size_t a, std::size_t b) {
    return leaves[b].code_run != 0 && leaves[a].code_run == leaves[b].code_run &&
           leaves[a].inline_.kind() == Inline::Kind::Code && leaves[b].inline_.kind() == Inline::Kind::Code;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < leaves.size(); ++kept) {
    std::size_t end = i + 1;
    while (end < leaves.size() && joins(i, end)) ++end;
    if (end > i + 1) {
      auto* first = leaves[i].inline_.get_if<Inline::Code>();
      std::string text(first->text.view());
      for (std::size_t k = i + 1; k < end; ++k) text += leaves[k].inline_.get_if<Inline::Code>()->text.view();
      first->text = ast::Text(text);
    }
    if (kept != i) leaves[kept] = std::move(leaves[i]);
    i = end;
  }
  leaves.resize(kept);
}

}  // namespace

Inlines build_nested(std::vector<Leaf> leaves) {
  join_code_runs(leaves);
  lift_link_formatting(leaves);
  Grouped items;
  items.reserve(leaves.size());
  for (auto& l : leaves) items.emplace_back(wrappers(l.fmt), std::move(l.inline_));
  return build_grouped(std::move(items));
}

void push_code_runs(const Element& element, std::string& out) {
  each_element(element, [&](const Element& e) {
    const Element* c = &e;
    std::string_view n = c->local_name();
    if (n == "t") {
      c->collect_text(out);
    } else if (n == "br") {
      auto type = c->attribute("type");
      if (!type || *type == "textWrapping") out += '\n';
    } else if (n == "cr") {
      out += '\n';
    } else if (n == "tab") {
      out += '\t';
    } else if (n == "sym") {
      if (auto code = helpers::parse_char_code(c->attribute("char").value_or(""))) unicode::append_utf8(out, *code);
    } else if (n == "noBreakHyphen") {
      out += "\u2011";
    } else if (n == "rPr" || n == "pPr" || n == "del" || n == "delText" || n == "instrText") {
      return;
    } else if (n == "txbxContent") {
      // A text box's blocks follow the code, as they follow any paragraph.
      return;
    } else if (n == "AlternateContent") {
      // One alternative shows, as in running text: the others would
      // repeat its text.
      if (const Element* chosen = helpers::alternate_content(*c)) push_code_runs(*chosen, out);
    } else {
      push_code_runs(*c, out);
    }
  });
}

std::string code_paragraph_text(const Element& element) {
  std::string out;
  push_code_runs(element, out);
  return out;
}

}  // namespace velorin::readers::docx::inline_
