// The Org block parser: each construct is recognised by its first line, in
// a fixed order; headlines, comments, rules, fixed-width areas, drawers and
// paragraphs are read here.
#include <algorithm>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "readers/org/internal.hpp"

namespace velorin::readers::org {

using ast::Block;
using ast::Inline;

namespace {

// Caption and name waiting for the element they belong to.
struct Affiliated {
  std::optional<ast::Inlines> caption;
  std::optional<std::string> name;
  bool empty() const { return !caption && !name; }
  void clear() {
    caption.reset();
    name.reset();
  }
};

std::size_t star_run(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '*') ++n;
  return n;
}

bool is_headline(std::string_view line) {
  const std::size_t n = star_run(line);
  return n > 0 && n < line.size() && line[n] == ' ';
}

bool is_comment(std::string_view line) {
  std::string_view rest = trim_start(line);
  return rest == "#" || rest.starts_with("# ");
}

bool is_rule(std::string_view line) {
  std::string_view t = trim(line);
  return t.size() >= 5 && t.find_first_not_of('-') == std::string_view::npos;
}

bool is_fixed_width(std::string_view line) {
  std::string_view rest = trim_start(line);
  return rest == ":" || rest.starts_with(": ");
}

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' ||
         c == '%' || c == '_' || c == ':';
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The start of the last white-space character of the text, or npos.
std::size_t last_white_space(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    if (unicode::is_white_space(unicode::decode_utf8(s, j))) return start;
    end = start;
  }
  return std::string_view::npos;
}

std::vector<std::string> split_tags(std::string_view tags) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= tags.size()) {
    std::size_t colon = tags.find(':', start);
    std::string_view piece = tags.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!piece.empty()) out.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

bool is_dropped_drawer(std::string_view name) { return equals_ci(name, "logbook") || equals_ci(name, "properties"); }

// The first ":end:" line at or after each line (or the line count), found
// once per line list so that unclosed drawers never rescan.
class DrawerEnds {
 public:
  explicit DrawerEnds(std::span<const std::string_view> lines) : lines_(lines) {}

  std::size_t at_or_after(std::size_t i) {
    if (next_.empty()) {
      next_.assign(lines_.size() + 1, lines_.size());
      for (std::size_t k = lines_.size(); k-- > 0;) next_[k] = is_drawer_end(lines_[k]) ? k : next_[k + 1];
    }
    return next_[std::min(i, lines_.size())];
  }

 private:
  std::span<const std::string_view> lines_;
  std::vector<std::size_t> next_;
};

class BlockParser {
 public:
  BlockParser(std::span<const std::string_view> lines, const Context& ctx, std::size_t depth)
      : lines_(lines), ctx_(ctx), depth_(depth), ends_(lines) {}

  ast::Blocks run() {
    std::size_t i = 0;
    while (i < lines_.size()) i += step(i);
    return std::move(out_);
  }

 private:
  ast::Inlines inlines(std::string_view text) {
    return parse_inlines(text, *ctx_.extensions, *ctx_.footnotes);
  }

  // A drawer opening whose drawer is read as a drawer: properties and
  // logbook drawers without an end line would yield nothing and take the
  // rest of the text with them, so their opening line stays text.
  std::optional<std::string_view> drawer_at(std::size_t i) {
    auto name = drawer_open(lines_[i]);
    if (name && is_dropped_drawer(*name) && ends_.at_or_after(i + 1) == lines_.size()) return std::nullopt;
    return name;
  }

  // Whether line i starts a construct other than a paragraph.
  bool starts_other(std::size_t i) {
    std::string_view l = lines_[i];
    return is_blank_line(l) || is_headline(l) || is_comment(l) || is_rule(l) || is_fixed_width(l) ||
           drawer_at(i).has_value();
  }

  std::size_t step(std::size_t i) {
    std::string_view line = lines_[i];
    if (is_blank_line(line)) return 1;
    if (is_headline(line)) {
      pending_.clear();
      return headline(i);
    }
    if (is_comment(line)) return 1;
    if (is_rule(line)) {
      pending_.clear();
      out_.push_back(Block(Block::HorizontalRule{}));
      return 1;
    }
    if (is_fixed_width(line)) {
      pending_.clear();
      return fixed_width(i);
    }
    if (auto name = drawer_at(i)) {
      pending_.clear();
      return drawer(i, *name);
    }
    return paragraph(i);
  }

  std::size_t fixed_width(std::size_t i) {
    std::string text;
    std::size_t j = i;
    for (; j < lines_.size() && is_fixed_width(lines_[j]); ++j) {
      std::string_view rest = trim_start(lines_[j]);
      if (rest.size() > 1) text.append(rest.substr(2));
      text.push_back('\n');
    }
    out_.push_back(Block(Block::CodeBlock{ast::Attr{}, text}));
    return j - i;
  }

  std::size_t drawer(std::size_t i, std::string_view name) {
    const std::size_t end = ends_.at_or_after(i + 1);
    const std::size_t consumed = (end == lines_.size() ? lines_.size() : end + 1) - i;
    if (is_dropped_drawer(name)) return consumed;
    ast::Attr attr;
    attr.classes.emplace_back(name);
    attr.classes.emplace_back("drawer");
    out_.push_back(Block(Block::Div{attr, parse_blocks(lines_.subspan(i + 1, end - i - 1), ctx_, depth_ + 1)}));
    return consumed;
  }

  std::size_t paragraph(std::size_t i) {
    std::size_t j = i + 1;
    while (j < lines_.size() && !starts_other(j)) ++j;
    std::string text;
    for (std::size_t k = i; k < j; ++k) {
      if (k > i) text.push_back('\n');
      text.append(trim(lines_[k]));
    }
    push_affiliated(Block(Block::Para{inlines(text)}));
    return j - i;
  }

  std::size_t headline(std::size_t i) {
    std::string_view line = lines_[i];
    const std::size_t stars = star_run(line);
    const int level = static_cast<int>(std::min<std::size_t>(stars, 6));
    std::size_t consumed = 1;
    std::optional<std::string> custom_id;
    if (i + 2 < lines_.size() && equals_ci(trim(lines_[i + 1]), ":properties:")) {
      const std::size_t end = ends_.at_or_after(i + 2);
      if (end < lines_.size()) {
        for (std::size_t k = i + 2; k < end; ++k) {
          if (auto rest = strip_prefix_ci(trim(lines_[k]), ":custom_id:")) custom_id = std::string(trim(*rest));
        }
        consumed = end + 1 - i;
      }
    }

    std::string_view text = trim(line.substr(stars));
    std::optional<std::string_view> keyword;
    for (std::string_view kw : {std::string_view("TODO"), std::string_view("DONE")}) {
      if (text == kw || (text.starts_with(kw) && text.size() > 4 && text[4] == ' ')) {
        keyword = kw;
        text = trim_start(text.substr(4));
        break;
      }
    }
    std::vector<std::string> tags;
    std::string_view title = text;
    if (text.ends_with(":")) {
      const std::size_t ws = last_white_space(text);
      if (ws != std::string_view::npos && is_ascii_space(text[ws])) {
        std::string_view tag_text = text.substr(ws + 1);
        const bool shaped = tag_text.size() >= 2 && tag_text.front() == ':' &&
                            tag_text.find_first_not_of(':') != std::string_view::npos &&
                            std::all_of(tag_text.begin(), tag_text.end(), is_tag_char);
        if (shaped) {
          tags = split_tags(tag_text);
          if (!tags.empty()) title = trim_end(text.substr(0, ws));
        }
      }
    }

    ast::Inlines title_inlines = inlines(title);
    ast::Attr attr;
    if (custom_id) {
      ctx_.ids->reserve_native(*custom_id);
      attr.identifier = *custom_id;
    } else {
      attr.identifier = assign_id(*ctx_.ids, ast::to_plain_text(title_inlines), *ctx_.extensions);
    }

    ast::Inlines content;
    if (keyword) {
      ast::Attr k;
      k.classes.emplace_back(*keyword == "TODO" ? "todo" : "done");
      k.classes.emplace_back(*keyword);
      content.push_back(Inline::span(k, {Inline::str(*keyword)}));
      content.push_back(Inline::space());
    }
    for (Inline& x : title_inlines) content.push_back(std::move(x));
    if (!tags.empty()) {
      content.push_back(Inline::space());
      for (std::size_t t = 0; t < tags.size(); ++t) {
        if (t) content.push_back(Inline::str("\u00A0"));
        ast::Attr a;
        a.classes.emplace_back("tag");
        a.attributes.emplace_back("tag-name", tags[t]);
        content.push_back(Inline::span(a, {Inline::small_caps({Inline::str(tags[t])})}));
      }
    }
    out_.push_back(Block(Block::Header{level, ast::Box<ast::Attr>(std::move(attr)), std::move(content)}));
    return consumed;
  }

  // A paragraph or greater block takes the pending caption and name.
  void push_affiliated(Block b) {
    if (pending_.empty()) {
      out_.push_back(std::move(b));
      return;
    }
    std::optional<ast::Inlines> caption = std::move(pending_.caption);
    std::optional<std::string> name = std::move(pending_.name);
    pending_.clear();
    if (const auto* p = b.get_if<Block::Para>(); p && p->content.size() == 1 && p->content[0].is<Inline::Image>()) {
      ast::Attr attr;
      if (name) attr.identifier = *name;
      ast::Caption cap;
      if (caption) cap.long_caption.push_back(Block::plain(std::move(*caption)));
      ast::Blocks content;
      content.push_back(Block::plain(p->content));
      out_.push_back(Block(Block::Figure{ast::Box<ast::Attr>(std::move(attr)), ast::Box<ast::Caption>(std::move(cap)),
                                         std::move(content)}));
      return;
    }
    if (auto* c = b.get_if<Block::CodeBlock>(); c && name) c->attr->identifier = *name;
    out_.push_back(std::move(b));
  }

  std::span<const std::string_view> lines_;
  const Context& ctx_;
  std::size_t depth_;
  DrawerEnds ends_;
  Affiliated pending_;
  ast::Blocks out_;
};

}  // namespace

std::optional<std::string_view> drawer_open(std::string_view line) {
  std::string_view t = trim(line);
  if (t.size() < 3 || t.front() != ':' || t.back() != ':') return std::nullopt;
  std::string_view name = t.substr(1, t.size() - 2);
  if (equals_ci(name, "end")) return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                    c == '%' || c == '-' || c == '_' || c == '@';
    if (!ok) return std::nullopt;
  }
  return name;
}

bool is_drawer_end(std::string_view line) { return equals_ci(trim(line), ":end:"); }

ast::Blocks parse_blocks(std::span<const std::string_view> lines, const Context& ctx, std::size_t depth) {
  if (depth > kMaxBlockDepth) {
    // Too deep to nest further: the lines are read as one paragraph.
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k) text.push_back('\n');
      text.append(trim(lines[k]));
    }
    ast::Blocks out;
    out.push_back(Block(Block::Para{parse_inlines(text, *ctx.extensions, *ctx.footnotes)}));
    return out;
  }
  return BlockParser(lines, ctx, depth).run();
}

}  // namespace velorin::readers::org
