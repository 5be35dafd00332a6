// Section structure, chapter files, identifiers and internal links.
#include <charconv>
#include <limits>
#include <span>

#include "ast/plain.hpp"
#include "core/stack.hpp"
#include "core/walk.hpp"
#include "writers/common/attrs.hpp"
#include "writers/epub/epub.hpp"

namespace velorin::writers::epub {

using ast::Block;
using ast::Blocks;

namespace {

// Turns the flat list of blocks into nested section divs, cuts these into chapter files and points
// internal links at the right file. make_sections runs first, then split_chapters and
// build_chapter_files. The caller next records the identifiers of all chapters in one map, and
// only then rewrites links, since a link may lead to a later chapter. The depth of a section
// travels between the steps as a class such as "level2", written when sections are built and read
// back by section_level when they are split.
std::string candidate_for(const ast::Inlines& inlines) {
  std::string s = ast::slug(ast::to_plain_text(inlines));
  return s.empty() ? std::string("section") : s;
}

// The identifier goes on the div and not on the heading, as in build_sections. An empty title
// gives the candidate "section".
Block synthetic_section(const ast::Inlines& title, Blocks blocks, UniqueIds& ids) {
  ast::Attr attr;
  attr.identifier = ids.unique(candidate_for(title));
  attr.classes = {"section", "level1", "unnumbered"};
  ast::Attr heading_attr;
  heading_attr.classes = {"unnumbered"};
  Blocks content;
  content.reserve(blocks.size() + 1);
  content.push_back(Block::header(1, std::move(heading_attr), title));
  for (Block& b : blocks) content.push_back(std::move(b));
  return Block::div(std::move(attr), std::move(content));
}

// One pass with a stack of open sections: a heading closes every open
// section of its level or deeper, then opens its own.
Blocks build_sections(std::span<Block> blocks, UniqueIds& ids) {
  struct Open {
    std::int32_t level;
    ast::Attr attr;
    Blocks content;
  };
  Blocks result;
  std::vector<Open> open;
  // Looked up afresh on each call, because the innermost open section changes as sections open and
  // close.
  auto target = [&]() -> Blocks& { return open.empty() ? result : open.back().content; };
  auto close = [&] {
    // The section is moved out and popped before it is stored, so that target() then names its
    // parent, or the result if none is open.
    Open o = std::move(open.back());
    open.pop_back();
    target().push_back(Block::div(std::move(o.attr), std::move(o.content)));
  };
  // Headings of levels 1, 2, 2, 1 show the rule: the second 2 closes the first and becomes its
  // sibling, and the last 1 closes both the open 2 and the first 1. A 3 straight after a 1 nests
  // directly inside it.
  for (Block& b : blocks) {
    auto* h = b.get_if<Block::Header>();
    if (!h) {
      target().push_back(std::move(b));
      continue;
    }
    while (!open.empty() && open.back().level >= h->level) close();
    Open o;
    o.level = h->level;
    if (!h->attr->identifier.empty()) {
      o.attr.identifier = h->attr->identifier;
      ids.add(h->attr->identifier.str());
    } else {
      o.attr.identifier = ids.unique(candidate_for(h->content));
    }
    o.attr.classes.reserve(h->attr->classes.size() + 2);
    // The generated level class has to precede the heading's own classes, because section_level
    // returns the first one that parses and a heading might carry a class like "level9".
    o.attr.classes.push_back("section");
    o.attr.classes.push_back(ast::Text("level" + std::to_string(h->level)));
    for (const auto& c : h->attr->classes) o.attr.classes.push_back(c);
    o.attr.attributes = h->attr->attributes;
    ast::Attr heading_attr = *h->attr;
    // The identifier now belongs to the section div; left on the heading as well, it would occur
    // twice in the file.
    heading_attr.identifier = ast::Text();
    o.content.push_back(Block::header(h->level, std::move(heading_attr), std::move(h->content)));
    open.push_back(std::move(o));
  }
  while (!open.empty()) close();
  return result;
}

// std::from_chars refuses a leading plus, so one is taken off first. The rest has to be digits
// after an optional minus, and a number outside 32 bits fails.
bool parse_signed32(std::string_view s, std::int32_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  std::string_view digits = s.front() == '-' ? s.substr(1) : s;
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool has_class(const ast::Attr& attr, std::string_view name) {
  for (const auto& c : attr.classes)
    if (c == name) return true;
  return false;
}

// With a split level of 2, a level 1 section holding some text and two level 2 sections gives
// three chapters: the heading with its text, then each subsection. A block that is not a section
// becomes a chapter by itself.
void push_chapter(Block block, std::int32_t split_level, std::vector<Blocks>& chapters) {
  auto* div = block.get_if<Block::Div>();
  std::optional<std::int32_t> level = div ? section_level(div->attr->classes) : std::nullopt;
  // Asks for the "section" class as well as a level, so a div that merely has a class like
  // "level2" is not cut out.
  auto qualifies = [&](const Block& child) {
    const auto* d = child.get_if<Block::Div>();
    if (!d || !has_class(*d->attr, "section")) return false;
    auto m = section_level(d->attr->classes);
    return m && *m <= split_level;
  };
  bool split = false;
  // A section already at the split level is kept whole.
  if (level && *level < split_level)
    for (const Block& c : div->content)
      if (qualifies(c)) split = true;
  if (!split) {
    Blocks one;
    one.push_back(std::move(block));
    chapters.push_back(std::move(one));
    return;
  }
  Blocks rest;
  Blocks sub;
  for (Block& c : div->content) (qualifies(c) ? sub : rest).push_back(std::move(c));
  Blocks intro;
  // The intro keeps the section's attributes, and with them its identifier, so links to the
  // section still find a target. It is pushed before the subsections to keep the reading order.
  intro.push_back(Block::div(*div->attr, std::move(rest)));
  chapters.push_back(std::move(intro));
  for (Block& c : sub) core::stack::ensure_writer_stack([&] { push_chapter(std::move(c), split_level, chapters); });
}

}  // namespace

ast::Blocks make_sections(ast::Blocks blocks, const ast::Inlines& title) {
  std::size_t k = 0;
  while (k < blocks.size() && !blocks[k].is<Block::Header>()) ++k;
  // Collects the identifiers of the whole document before any is generated, so that a new name
  // cannot take one used further on. The file name plays no part here, hence the empty string.
  IdMap recorded;
  record_ids(blocks, std::string(), recorded);
  IdSet used;
  used.reserve(recorded.size());
  for (auto& [id, file] : recorded) used.insert(id);
  UniqueIds ids(std::move(used));
  Blocks result;
  if (k > 0)
    result.push_back(synthetic_section(
        title, Blocks(std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.begin() + k)), ids));
  Blocks rest = build_sections(std::span<Block>(blocks).subspan(k), ids);
  for (Block& b : rest) result.push_back(std::move(b));
  // A document without blocks still gets a section that holds just the title's heading; without a
  // title the result stays empty.
  if (!title.empty() && result.empty()) result.push_back(synthetic_section(title, {}, ids));
  return result;
}

// The first class that parses wins: "level2" gives 2, while "level" and "levels" are passed over.
std::optional<std::int32_t> section_level(const std::vector<ast::Text>& classes) {
  for (const auto& c : classes) {
    std::string_view v = c.view();
    if (v.substr(0, 5) != "level") continue;
    std::int32_t n = 0;
    if (parse_signed32(v.substr(5), n)) return n;
  }
  return std::nullopt;
}

std::vector<ast::Blocks> split_chapters(ast::Blocks blocks, std::int32_t split_level) {
  std::vector<Blocks> chapters;
  for (Block& b : blocks) push_chapter(std::move(b), split_level, chapters);
  return chapters;
}

std::vector<Chapter> build_chapter_files(std::vector<ast::Blocks> pieces) {
  std::vector<Chapter> out;
  out.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    char name[32];
    // Pads to three digits and counts from 1: "ch001.xhtml", and "ch1000.xhtml" for the
    // thousandth. The manifest id made from the first is "ch001_xhtml".
    std::snprintf(name, sizeof name, "ch%03zu.xhtml", i + 1);
    out.push_back(Chapter{name, item_id_for(name), std::move(pieces[i])});
  }
  return out;
}

// ------------------------------------------------------------ identifiers

void record_id(std::string_view identifier, const std::string& file, IdMap& map) {
  if (identifier.empty()) return;
  // try_emplace keeps the entry already there, so a repeated identifier leads to the file recorded
  // first.
  map.try_emplace(std::string(identifier), file);
}

void record_ids(const ast::Blocks& blocks, const std::string& file, IdMap& map) {
  common::for_each_attr(blocks, [&](const ast::Attr& attr) { record_id(attr.identifier, file, map); });
}

void record_inline_ids(const ast::Inlines& inlines, const std::string& file, IdMap& map) {
  common::for_each_attr(inlines, [&](const ast::Attr& attr) { record_id(attr.identifier, file, map); });
}

// The result can start with a letter or "_" but not a digit or hyphen. "1é.png" in UTF-8 becomes
// "1__png", one "_" each for the accented letter and the dot, and then "_1__png".
std::string item_id_for(std::string_view file_name) {
  std::string out;
  out.reserve(file_name.size() + 1);
  for (unsigned char c : file_name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    // A non-ASCII character becomes one "_", not one per byte.
    if (c >= 0x80 && (c & 0xC0) == 0x80) continue;
    out += keep ? static_cast<char>(c) : '_';
  }
  bool letter = !out.empty() && ((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z') || out[0] == '_');
  if (!letter) out.insert(out.begin(), '_');
  return out;
}

// An identifier found in the map gets its file name before the fragment, even for a link within
// the same chapter. One that is not found keeps only the fragment.
void rewrite_internal_links(ast::Blocks& blocks, const IdMap& map) {
  for_each_fragment_link(blocks, [&](std::string_view id) -> std::optional<std::string> {
    auto it = map.find(std::string(id));
    return (it == map.end() ? std::string() : it->second) + fragment_uri(id);
  });
}

}  // namespace velorin::writers::epub
