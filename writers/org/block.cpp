// Org blocks: separators, paragraphs, verse, example and src blocks, raw
// blocks, quotes, lists, headlines, figures, drawers and special blocks,
// and the writer's entry point.
#include <algorithm>
#include <limits>

#include "core/extensions.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/notes.hpp"
#include "writers/org/org.hpp"

namespace velorin::writers::org {

using ast::Block;
using ast::Inline;
using BK = Block::Kind;

namespace {

using common::paragraph_inlines;

bool is_named_drawer(const Block& b) {
  const auto* d = b.get_if<Block::Div>();
  if (!d) return false;
  const auto& cs = d->attr->classes;
  return std::find(cs.begin(), cs.end(), "drawer") != cs.end() &&
         std::any_of(cs.begin(), cs.end(), [](const ast::Text& c) { return c != "drawer"; });
}

bool is_raw(const Block& b, std::string_view format) {
  const auto* r = b.get_if<Block::RawBlock>();
  return r && ascii_lower(r->format) == format;
}

std::string_view separator(const Block& prev, const Block& cur) {
  if (prev.is<Block::Header>() && is_named_drawer(cur)) return "\n";
  if (prev.is<Block::Plain>() || prev.is<Block::Header>() || is_raw(prev, "org")) {
    switch (cur.kind()) {
      case BK::LineBlock:
      case BK::BlockQuote:
      case BK::HorizontalRule:
      case BK::Table:
      case BK::Div:
        return "\n\n";
      default:
        return is_raw(cur, "html") ? "\n\n" : "\n";
    }
  }
  return "\n\n";
}

std::vector<const Block*> pointers(const ast::Blocks& bs) {
  std::vector<const Block*> ps;
  ps.reserve(bs.size());
  for (const Block& b : bs) ps.push_back(&b);
  return ps;
}


void code_block(PrefixedOut& out, const Block::CodeBlock& c) {
  std::string body;
  std::string_view text = c.text;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (start) body.push_back('\n');
    body.append(escape_code(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  const ast::Attr& a = *c.attr;
  if (!a.identifier.empty()) {
    out.append("#+name: ");
    out.append(a.identifier);
    out.append("\n");
  }
  std::string begin, end;
  if (a.classes.empty()) {
    begin = "#+begin_example";
    end = "#+end_example";
  } else {
    std::string_view lang = a.classes[0];
    if (lang == "commonlisp") lang = "lisp";
    else if (lang == "bash") lang = "sh";
    else if (lang == "c") lang = "C";
    else if (lang == "r") lang = "R";
    begin = "#+begin_src ";
    begin.append(lang);
    const bool numbered = std::any_of(a.classes.begin(), a.classes.end(), [](const ast::Text& k) {
      return k == "number-lines" || k == "numberLines" || k == "numberlines";
    });
    if (numbered) {
      begin.append(" -n");
      for (const auto& [key, value] : a.attributes) {
        if (key == "startFrom") {
          begin.append(" ").append(value);
          break;
        }
      }
    }
    end = "#+end_src";
  }
  out.append(begin);
  out.append("\n");
  if (!body.empty()) {
    out.append(body);
    out.append("\n");
  }
  out.append(end);
}

}  // namespace

std::string_view org_template() {
  return "$if(title)$\n"
         "#+title: $title$\n"
         "\n"
         "$endif$\n"
         "$if(author)$\n"
         "#+author: $for(author)$$author$$sep$; $endfor$\n"
         "$endif$\n"
         "$if(date)$\n"
         "#+date: $date$\n"
         "\n"
         "$endif$\n"
         "$if(options/pairs)$\n"
         "$for(options/pairs)$\n"
         "#+options: $it.key$:$it.value$\n"
         "$endfor$\n"
         "\n"
         "$endif$\n"
         "$for(header-includes)$\n"
         "$header-includes$\n"
         "\n"
         "$endfor$\n"
         "$if(abstract)$\n"
         "#+begin_abstract\n"
         "$abstract$\n"
         "#+end_abstract\n"
         "$endif$\n"
         "$for(include-before)$\n"
         "$include-before$\n"
         "\n"
         "$endfor$\n"
         "$body$\n"
         "$for(include-after)$\n"
         "\n"
         "$include-after$\n"
         "$endfor$\n";
}

core::Result<std::string> OrgWriter::write(const ast::Document& doc, const core::WriterOptions& options) const {
  State st;
  st.columns = options.columns_or_default();
  st.smart = options.extensions.contains(core::Extension::smart);
  st.task_lists = options.extensions.contains(core::Extension::task_lists);
  st.citations = options.extensions.contains(core::Extension::citations);
  st.wrap = options.wrap;
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(doc.blocks);
  st.nesting = &nesting;
  PrefixedOut out;
  out.set_allowance(&nesting);
  st.blocks(out, doc.blocks, st.columns, false);
  return common::notes::append_notes(out.take(), st.notes);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string escape_code(std::string_view line) {
  std::size_t indent = 0;
  while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
  std::string_view rest = line.substr(indent);
  if (!rest.starts_with("*") && !rest.starts_with("#+")) return std::string(line);
  std::string out(line.substr(0, indent));
  out.push_back(',');
  out.append(rest);
  return out;
}

void State::blocks(PrefixedOut& out, const ast::Blocks& bs, std::size_t width, bool item) {
  blocks(out, pointers(bs), width, item);
}

void State::blocks(PrefixedOut& out, std::span<const Block* const> bs, std::size_t width, bool item) {
  core::stack::ensure_writer_stack([&] {
    bool first = item;
    const Block* prev = nullptr;
    for (const Block* b : bs) {
      const auto before = out.mark();
      if (prev) out.append(separator(*prev, *b));
      const auto start = out.mark();
      block(out, *b, width, first);
      if (!out.wrote_since(start)) {
        out.rollback(before);
        continue;
      }
      prev = b;
      first = false;
    }
  });
}

bool State::tight_block(const Block& b) {
  if (b.is<Block::Plain>()) return true;
  const std::vector<ast::Blocks>* items = nullptr;
  if (const auto* l = b.get_if<Block::OrderedList>()) items = &l->items;
  if (const auto* l = b.get_if<Block::BulletList>()) items = &l->items;
  if (!items) return false;
  if (auto it = tight_memo.find(&b); it != tight_memo.end()) return it->second;
  bool tight = core::stack::ensure_writer_stack([&] {
    for (const ast::Blocks& item : *items)
      for (const Block& c : item)
        if (!tight_block(c)) return false;
    return true;
  });
  tight_memo.emplace(&b, tight);
  return tight;
}

void State::paragraph(PrefixedOut& out, const ast::Inlines& xs, std::size_t width, bool first) {
  std::vector<Piece> ps;
  for (const Inline& x : xs) piece(x, ps);
  std::string text;
  {
    common::fill::LineSink sink(text);
    const std::size_t w = wrap == core::WrapMode::Auto ? std::max<std::size_t>(width, 1) : common::fill::kNoWrap;
    common::fill::fill_pieces(sink, ps, w, 0, wrap == core::WrapMode::Preserve, first);
  }
  const auto* s = xs.empty() ? nullptr : xs[0].get_if<Inline::Str>();
  if (!first && s && !s->text.empty() && !text.empty() && (text[0] == '#' || text[0] == '*' || text[0] == '|')) {
    // Keeps the line from reading as a keyword, headline or table row.
    out.append("\u200B");
  }
  out.append(text);
}

void State::ordered_list(PrefixedOut& out, const Block::OrderedList& l, std::size_t width) {
  bool loose = false;
  for (const ast::Blocks& item : l.items)
    for (const Block& b : item) loose = loose || !tight_block(b);
  const char* delim = l.attrs.delim == ast::ListNumberDelim::OneParen || l.attrs.delim == ast::ListNumberDelim::TwoParens
                          ? ")"
                          : ".";
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < l.items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    const auto idx = static_cast<std::int64_t>(std::min<std::uint64_t>(i, kMax));
    const std::int64_t number = std::min<std::int64_t>(l.attrs.start + idx, kMax);
    std::string marker = std::to_string(number) + delim;
    const std::size_t w = marker.size() + 1;
    std::string first = marker + " ";
    if (i == 0 && l.attrs.start != 1) first.append("[@").append(std::to_string(l.attrs.start)).append("] ");
    out.append(first);
    const std::size_t saved = out.push_prefix(std::string(w, ' '));
    blocks(out, l.items[i], core::saturating_sub(width, w), true);
    out.pop_prefix(saved);
  }
}

void State::bullet_list(PrefixedOut& out, const Block& list, std::size_t width) {
  const auto& items = list.as<Block::BulletList>().items;
  const bool loose = !tight_block(list);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    out.append("- ");
    const std::size_t saved = out.push_prefix("  ");
    std::vector<const Block*> bs = pointers(items[i]);
    std::optional<Block> task;
    if (task_lists && !bs.empty()) {
      if (const ast::Inlines* xs = paragraph_inlines(*bs[0]); xs && !xs->empty()) {
        const auto* s = (*xs)[0].get_if<Inline::Str>();
        std::string_view t = s ? std::string_view(s->text) : std::string_view();
        const char* box = t.starts_with("\u2610") ? "[ ]" : t.starts_with("\u2612") ? "[X]" : nullptr;
        if (box) {
          task = *bs[0];
          ast::Inlines& ys = *common::paragraph_inlines(*task);
          ys[0] = Inline::str(std::string(box) + std::string(t.substr(3)));
          bs[0] = &*task;
        }
      }
    }
    blocks(out, bs, core::saturating_sub(width, 2), true);
    out.pop_prefix(saved);
  }
}

void State::definition_list(PrefixedOut& out, const Block& list, std::size_t width) {
  const auto& items = list.as<Block::DefinitionList>().items;
  bool loose = false;
  for (const auto& item : items)
    for (const ast::Blocks& def : item.definitions) loose = loose || (!def.empty() && def[0].is<Block::Para>());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    const auto& item = items[i];
    std::vector<const Block*> bs;
    for (const ast::Blocks& def : item.definitions)
      for (const Block& b : def) bs.push_back(&b);
    out.append("- ");
    if (bs.empty()) {
      out.append(flat(item.term));
      out.append(" :: ");
      continue;
    }
    ast::Inlines head = item.term;
    head.push_back(Inline::space());
    head.push_back(Inline::str("::"));
    Block lead;
    if (const ast::Inlines* xs = paragraph_inlines(*bs[0])) {
      head.push_back(Inline::space());
      head.insert(head.end(), xs->begin(), xs->end());
      lead = bs[0]->is<Block::Plain>() ? Block(Block::Plain{std::move(head)}) : Block(Block::Para{std::move(head)});
      bs[0] = &lead;
    } else {
      lead = Block(Block::Plain{std::move(head)});
      bs.insert(bs.begin(), &lead);
    }
    const std::size_t saved = out.push_prefix("  ");
    blocks(out, bs, core::saturating_sub(width, 2), true);
    out.pop_prefix(saved);
  }
}

void State::div(PrefixedOut& out, const Block::Div& d, std::size_t width) {
  const ast::Attr& a = *d.attr;
  const auto& cs = a.classes;
  if (std::find(cs.begin(), cs.end(), "drawer") != cs.end()) {
    auto name = std::find_if(cs.begin(), cs.end(), [](const ast::Text& c) { return c != "drawer"; });
    if (name != cs.end()) {
      out.append(":");
      out.append(*name);
      out.append(":\n\n");
      const auto start = out.mark();
      blocks(out, d.content, width, false);
      if (out.wrote_since(start)) out.append("\n\n");
      out.append(":END:");
      return;
    }
  }
  static constexpr std::string_view kKinds[] = {"tip", "note", "quote", "center", "warning", "caution", "important"};
  auto kind = std::find_if(cs.begin(), cs.end(), [](const ast::Text& c) {
    return std::find(std::begin(kKinds), std::end(kKinds), ascii_lower(c)) != std::end(kKinds);
  });
  if (kind != cs.end()) {
    if (!a.identifier.empty()) {
      out.append("#+name: ");
      out.append(a.identifier);
      out.append("\n");
    }
    if (cs.size() > 1 || !a.attributes.empty()) {
      std::string line = "#+attr_html:";
      if (cs.size() > 1) {
        line.append(" :class");
        for (auto it = cs.begin(); it != cs.end(); ++it)
          if (it != kind) line.append(" ").append(*it);
      }
      for (const auto& [key, value] : a.attributes) line.append(" :").append(key).append(" ").append(value);
      out.append(line);
      out.append("\n");
    }
    out.append("#+begin_");
    out.append(*kind);
    const auto before = out.mark();
    out.append("\n");
    const auto start = out.mark();
    blocks(out, d.content, width, false);
    if (!out.wrote_since(start)) out.rollback(before);
    out.append("\n#+end_");
    out.append(*kind);
    return;
  }
  if (!a.identifier.empty()) {
    out.append("<<");
    out.append(a.identifier);
    out.append(">>");
  }
  const auto before = out.mark();
  if (!a.identifier.empty()) out.append("\n");
  const auto start = out.mark();
  blocks(out, d.content, width, false);
  if (!out.wrote_since(start)) out.rollback(before);
}

void State::block(PrefixedOut& out, const Block& b, std::size_t width, bool first) {
  switch (b.kind()) {
    case BK::Plain:
    case BK::Para:
      paragraph(out, *paragraph_inlines(b), width, first);
      break;
    case BK::LineBlock: {
      std::string body;
      const auto& lines = b.as<Block::LineBlock>().lines;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) body.push_back('\n');
        std::string line = flat(lines[i]);
        if (!line.empty()) body.append("  ").append(line);
      }
      out.append("#+begin_verse\n");
      if (!body.empty()) {
        out.append(body);
        out.append("\n");
      }
      out.append("#+end_verse");
      break;
    }
    case BK::CodeBlock:
      code_block(out, b.as<Block::CodeBlock>());
      break;
    case BK::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      const std::string f = ascii_lower(r.format);
      if (f == "html") {
        out.append("#+begin_html\n");
        if (!r.text.empty()) {
          out.append(common::fill::indent_block(r.text, "  ", "  "));
          out.append("\n");
        }
        out.append("#+end_html");
      } else if (f == "org" || f == "tex" || f == "latex") {
        std::string_view t = r.text;
        while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
        out.append(t);
      }
      break;
    }
    case BK::BlockQuote: {
      out.append("#+begin_quote");
      const auto before = out.mark();
      out.append("\n");
      const auto start = out.mark();
      blocks(out, b.as<Block::BlockQuote>().content, width, false);
      if (!out.wrote_since(start)) out.rollback(before);
      out.append("\n#+end_quote");
      break;
    }
    case BK::OrderedList:
      ordered_list(out, b.as<Block::OrderedList>(), width);
      break;
    case BK::BulletList:
      bullet_list(out, b, width);
      break;
    case BK::DefinitionList:
      definition_list(out, b, width);
      break;
    case BK::Header: {
      const auto& h = b.as<Block::Header>();
      const std::int32_t level = std::clamp<std::int32_t>(h.level, 1, 32);
      std::string line(static_cast<std::size_t>(level), '*');
      line.push_back(' ');
      line.append(flat(h.content));
      out.append(line);
      const ast::Attr& a = *h.attr;
      if (a.empty()) break;
      std::string drawer = "\n:PROPERTIES:";
      if (!a.identifier.empty()) drawer.append("\n:CUSTOM_ID: ").append(a.identifier);
      if (!a.classes.empty()) {
        drawer.append("\n:CLASS:");
        for (const auto& c : a.classes) drawer.append(" ").append(c);
      }
      for (const auto& [key, value] : a.attributes) drawer.append("\n:").append(key).append(": ").append(value);
      drawer.append("\n:END:");
      out.append(drawer);
      break;
    }
    case BK::HorizontalRule:
      out.append("--------------");
      break;
    case BK::Table:
      if (table_depth > 0 && !tables.laid_out(*b.as<Block::Table>().table, nesting)) {
        // A nested table past the nesting allowance: its cells' blocks.
        common::write_table_cells(out, *b.as<Block::Table>().table, [&](const ast::Blocks& bs) { blocks(out, bs, width, false); });
        break;
      }
      table(out, *b.as<Block::Table>().table);
      break;
    case BK::Figure: {
      const auto& f = b.as<Block::Figure>();
      // The body is rendered first so that its notes come before the
      // caption's.
      PrefixedOut body;
      body.set_allowance(nesting);
      if (!f.attr->identifier.empty()) {
        body.append("<<");
        body.append(f.attr->identifier);
        body.append(">>\n");
      }
      blocks(body, f.content, width, false);
      std::string caption = caption_line(f.caption->long_caption);
      if (!caption.empty()) {
        out.append("#+caption: ");
        out.append(caption);
        out.append("\n");
      }
      out.append(body.text());
      break;
    }
    case BK::Div:
      div(out, b.as<Block::Div>(), width);
      break;
  }
}

}  // namespace velorin::writers::org
