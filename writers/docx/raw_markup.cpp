// The blocks raw Office markup writes, read from its top-level tags: the
// writer keeps two tables apart and ends a cell with a paragraph around it.
#include <unordered_map>
#include <optional>
#include <vector>

#include "writers/docx/docx.hpp"
#include "writers/docx/namespaces.hpp"

namespace velorin::writers::docx::document {

namespace {

constexpr bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr RawBlocks kNothing{};
constexpr RawBlocks kParagraph{true, false, false};
constexpr RawBlocks kTable{true, true, true};

// What `a` then `b` write: a side that may write nothing lets the other
// give the first or last block.
constexpr RawBlocks then(RawBlocks a, RawBlocks b) {
  return {a.written || b.written, a.opens_table || (!a.written && b.opens_table),
          b.ends_table || (!b.written && a.ends_table)};
}

// What `a` or `b` writes, whichever shows.
constexpr RawBlocks either(RawBlocks a, RawBlocks b) {
  return {a.written && b.written, a.opens_table || b.opens_table, a.ends_table || b.ends_table};
}

// One pass over a fragment that may be malformed: only start and end tags
// count, comments, processing instructions, CDATA and text are skipped.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {
    bindings_["w"].push_back(ns::kW);
    frames_.push_back({Role::Blocks, 0});
  }

  RawBlocks run() {
    while (pos_ < text_.size()) {
      const std::size_t lt = text_.find('<', pos_);
      if (lt == std::string_view::npos) break;
      pos_ = lt;
      if (starts("<!--")) skip_past("-->");
      else if (starts("<![CDATA[")) skip_past("]]>");
      else if (starts("<?")) skip_past("?>");
      else if (starts("<!")) skip_past(">");
      else if (starts("</")) end_tag();
      else start_tag();
    }
    // Elements left open end with the fragment.
    while (frames_.size() > 1) pop();
    return frames_.back().shown;
  }

 private:
  // What an open element's children are: blocks (the fragment itself, a
  // content control's content, custom markup, an alternative), a
  // content control's parts, alternatives, or anything else, whose inside
  // is not read.
  enum class Role { Blocks, Control, Alternatives };
  struct Frame {
    Role role;
    std::size_t bound;  // bindings declared on the element
    // What the children read so far write: in turn, or for alternatives,
    // whichever shows.
    RawBlocks shown = role == Role::Alternatives ? kParagraph : kNothing;
    bool fallback = false;  // alternatives: one stands where none is taken
  };

  bool starts(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  void skip_past(std::string_view end) {
    const std::size_t at = text_.find(end, pos_);
    pos_ = at == std::string_view::npos ? text_.size() : at + end.size();
  }

  void end_tag() {
    skip_past(">");
    if (unread_ > 0) {
      --unread_;
    } else if (frames_.size() > 1) {
      pop();
    }
  }

  // Closes the innermost element, giving what it writes to its parent.
  void pop() {
    Frame done = frames_.back();
    frames_.pop_back();
    unbind(done.bound);
    // With no fallback, a reader taking no choice shows nothing.
    if (done.role == Role::Alternatives && !done.fallback) done.shown = either(done.shown, kNothing);
    add(done.shown);
  }

  void add(RawBlocks blocks) {
    Frame& parent = frames_.back();
    parent.shown = parent.role == Role::Alternatives ? either(parent.shown, blocks) : then(parent.shown, blocks);
  }

  void unbind(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      bindings_[declared_.back()].pop_back();
      declared_.pop_back();
    }
  }

  // Reads the name and attributes of a start tag (values may hold ">"),
  // noting its namespace declarations when `bind`; true when self-closed.
  bool read_tag(std::string_view& name, bool bind, std::size_t& bound) {
    ++pos_;
    const std::size_t name_start = pos_;
    while (pos_ < text_.size() && !space(text_[pos_]) && text_[pos_] != '>' && text_[pos_] != '/') ++pos_;
    name = text_.substr(name_start, pos_ - name_start);
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '>') {
        ++pos_;
        return false;
      }
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
        pos_ += 2;
        return true;
      }
      if (space(c) || c == '/') {
        ++pos_;
        continue;
      }
      const std::size_t attr_start = pos_;
      while (pos_ < text_.size() && !space(text_[pos_]) && text_[pos_] != '=' && text_[pos_] != '>') ++pos_;
      const std::string_view attr = text_.substr(attr_start, pos_ - attr_start);
      while (pos_ < text_.size() && space(text_[pos_])) ++pos_;
      if (pos_ >= text_.size() || text_[pos_] != '=') continue;
      ++pos_;
      while (pos_ < text_.size() && space(text_[pos_])) ++pos_;
      if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) continue;
      const std::size_t close = text_.find(text_[pos_], pos_ + 1);
      const std::size_t value_end = close == std::string_view::npos ? text_.size() : close;
      const std::string_view value = text_.substr(pos_ + 1, value_end - pos_ - 1);
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
      if (!bind) continue;
      std::string_view prefix;
      if (attr == "xmlns") prefix = "";
      else if (attr.starts_with("xmlns:")) prefix = attr.substr(6);
      else continue;
      bindings_[prefix].push_back(value);
      declared_.push_back(prefix);
      ++bound;
    }
    return false;
  }

  // The local name of an element of namespace `uri`; empty for others.
  std::string_view local_in(std::string_view name, std::string_view uri) {
    const std::size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    const auto it = bindings_.find(prefix);
    if (it == bindings_.end() || it->second.empty() || it->second.back() != uri) return {};
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }

  void start_tag() {
    std::string_view name;
    std::size_t bound = 0;
    if (unread_ > 0) {
      if (!read_tag(name, false, bound)) ++unread_;
      return;
    }
    const bool closed = read_tag(name, true, bound);
    const std::string_view local = local_in(name, ns::kW);
    const Role parent = frames_.back().role;
    std::optional<Role> role;
    if (parent == Role::Blocks) {
      if (local == "p") add(kParagraph);
      else if (local == "tbl") add(kTable);
      else if (local == "sdt") role = Role::Control;
      else if (local == "customXml") role = Role::Blocks;
      else if (local_in(name, ns::kMc) == "AlternateContent") role = Role::Alternatives;
    } else if (parent == Role::Control) {
      if (local == "sdtContent") role = Role::Blocks;
    } else if (const std::string_view mc = local_in(name, ns::kMc); mc == "Choice" || mc == "Fallback") {
      // Readers differ in the choices they take: any may show.
      role = Role::Blocks;
      if (mc == "Fallback") frames_.back().fallback = true;
    }
    if (!role) {
      unbind(bound);
      if (!closed) ++unread_;
      return;
    }
    if (closed) {
      // An empty alternative shows nothing; other empty elements add nothing.
      unbind(bound);
      if (parent == Role::Alternatives) add(kNothing);
      return;
    }
    frames_.push_back({*role, bound});
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Depth inside an element whose inside is not read.
  std::size_t unread_ = 0;
  std::vector<Frame> frames_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> bindings_;
  std::vector<std::string_view> declared_;
};

}  // namespace

RawBlocks raw_blocks(std::string_view markup) { return Scanner(markup).run(); }

}  // namespace velorin::writers::docx::document
