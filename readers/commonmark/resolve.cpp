/*
 * Turns the block parser's tree into finished document blocks in up to three passes that
 * resolve_document runs in a fixed order. With implicit header references on, the headers of the
 * body are parsed first and entered as link targets; then the footnote bodies are resolved; then
 * the body itself, as one result or run by run into a sink. Resolver does the work per block,
 * recursing through quotes, divs and lists. The passes share the link references, the budgets and
 * a store of parsed header inlines that the gathering fills and later passes take from. Resolving
 * empties its input, so whatever must read the tree has to come before it.
 */
#include "readers/commonmark/resolve.hpp"

#include "ast/unicode.hpp"
#include "readers/commonmark/attr.hpp"
#include "readers/commonmark/postprocess.hpp"
#include "readers/commonmark/reader.hpp"

namespace velorin::readers::commonmark::resolve {

using core::extensions::Extension;

namespace {

// Holds references only, so everything it is built from must outlive it. The methods are const,
// yet they change shared state: header() takes entries out of header_inlines, and numbering moves
// on with each header. A null numbering leaves headers with just the identifiers written in their
// attributes.
struct Resolver {
  const LinkRefs& link_refs;
  const InlineContext& context;
  const Extensions& ext;
  HeaderInlines& header_inlines;
  // Identifiers are given as headers are made: the order is the document
  // order in which a walk over the finished blocks would give them.
  identifiers::HeaderNumbering* numbering;

  // The tabbed variant works on a copy of the context, so with_tabs holds for this one text and
  // not for the texts parsed after it.
  ast::Inlines parse(std::string_view text, std::string_view with_tabs = {}) const {
    if (with_tabs.empty()) return parse_inlines(text, link_refs, context, ext);
    InlineContext tabbed = context;
    tabbed.with_tabs = with_tabs;
    return parse_inlines(text, link_refs, tabbed, ext);
  }

  // The blocks resolved are the caller's own, read once: each one is
  // emptied as soon as it is resolved, so that a document of one huge list
  // never holds its whole intermediate tree beside the finished one.
  ast::Blocks blocks(IrBlocks& in) const {
    ast::Blocks out;
    out.reserve(in.size());
    for (auto& b : in) {
      block(b, out);
      done(b);
    }
    return out;
  }

  // Frees what a resolved block holds.
  static void done(IrBlock& b) { b.v.emplace<ir::HorizontalRule>(); }

  void block(IrBlock& b, ast::Blocks& out) const;
  void bullet_list(ir::BulletList& list, ast::Blocks& out) const;
  void header(const ir::Heading& h, ast::Blocks& out) const;
  void para(std::string_view text, ast::Blocks& out, std::string_view with_tabs = {}) const;
  ast::Caption caption(const std::optional<std::string>& text) const;
  ast::Cell text_cell(const std::string& text) const;
  ast::Cell grid_cell(const grid::Cell& cell) const;
  ast::Block text_cells_table(ast::Table table, const std::vector<std::string>* header,
                              const std::vector<std::vector<std::string>>& rows) const;
  void pad_row(ast::Row& row, std::size_t columns) const;
  ast::Block pipe_table(const ir::Table& t) const;
  ast::Block text_table(const texttable::TextTable& t) const;
  ast::Block grid_table(const grid::GridTable& t) const;
};

// Tells whether a header's parse may depend on what the context knows. A header "See [Later]" is
// parsed during gathering before the label of a following header "Later" exists, so those inlines
// would lack the link; such texts are parsed again when they are resolved.
bool has_reference_chars(std::string_view text) {
  for (char c : text)
    if (c == '@' || c == '[' || c == '^') return true;
  return false;
}

// Needs end > 0, since end - 1 would wrap at zero. It steps back over UTF-8 continuation bytes to
// the lead byte, so a space of several bytes is decoded whole and not judged by its last byte.
bool white_at_end_of(std::string_view s, std::size_t end) {
  // The character that ends just before `end`.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  std::size_t k = i;
  return unicode::is_white_space(unicode::decode_utf8(s, k));
}

void Resolver::para(std::string_view text, ast::Blocks& out, std::string_view with_tabs) const {
  ast::Inlines inl = parse(text, with_tabs);
  // Only a paragraph that is exactly one image with a non-empty description becomes a figure; an
  // image without one, or with any text beside it, stays a paragraph.
  if (ext.contains(Extension::implicit_figures) && inl.size() == 1 && inl[0].is<ast::Inline::Image>()) {
    auto& img = inl[0].as<ast::Inline::Image>();
    if (!img.content.empty()) {
      ast::Attr fig_attr;
      // The identifier moves from the image to the figure, so that it does not appear twice in the
      // document.
      fig_attr.identifier = img.attr->identifier;
      img.attr.mut().identifier = ast::Text();
      ast::Caption cap;
      // The caption takes a copy of the description because the image keeps its own. This has to
      // come before the move of inl below, as img refers into it.
      cap.long_caption.push_back(ast::Block::plain(img.content));
      ast::Blocks body;
      body.push_back(ast::Block::plain(std::move(inl)));
      out.push_back(ast::Block::figure(std::move(fig_attr), std::move(cap), std::move(body)));
      return;
    }
  }
  out.emplace_back(ast::Block::Para{std::move(inl)});
}

void Resolver::header(const ir::Heading& h, ast::Blocks& out) const {
  auto [text, attr] = split_header_attr(h.text, ext);
  ast::Inlines inl;
  bool reused = false;
  const std::string* derivation = nullptr;
  if (!has_reference_chars(text)) {
    // Headers of equal text take the parses in the order they were gathered: of two headers
    // "Intro" the first gets entry 0, the second entry 1. A header in a note is not gathered but
    // takes from the same list, so the list can run out early; the header is then parsed afresh.
    if (auto it = header_inlines.find(text); it != header_inlines.end() && it->second.next < it->second.list.size()) {
      ParsedHeaders& parsed = it->second;
      // Must be read before next is advanced, as both vectors share the index. The pointer stays
      // valid because nothing grows the vector during resolution.
      if (auto& d = parsed.derivations[parsed.next]) derivation = &*d;
      inl = std::move(parsed.list[parsed.next++]);
      reused = true;
    }
  }
  if (!reused) inl = parse(text);
  // The stored derivation spares working it out from the inlines again, and serves only headers
  // without a written identifier. A written one goes through id_for, so the numbering still meets
  // every header resolved here, in order.
  if (numbering) {
    if (derivation && attr.identifier.empty() && numbering->derives())
      attr.identifier = numbering->id_from(*derivation);
    else
      attr.identifier = numbering->id_for(attr.identifier, inl);
  }
  out.emplace_back(ast::Block::Header{h.level, ast::Box<ast::Attr>(std::move(attr)), std::move(inl)});
}

// Splits one parsed list wherever task items and ordinary items meet: task, task, ordinary, task
// gives three lists of 2, 1 and 1 items. Without task_lists no item counts as a task, and the list
// stays whole.
void Resolver::bullet_list(ir::BulletList& list, ast::Blocks& out) const {
  std::vector<ast::Blocks> items;
  items.reserve(list.items.size());
  bool current_task = false;
  for (auto& item : list.items) {
    std::optional<std::string> replaced;
    // Only the first block of an item can carry the marker; an item that opens with something
    // other than a paragraph or plain text is an ordinary one.
    if (ext.contains(Extension::task_lists) && !item.empty()) {
      if (auto* p = item.front().get_if<ir::Para>())
        replaced = task_marker_replacement(p->text);
      else if (auto* pl = item.front().get_if<ir::Plain>())
        replaced = task_marker_replacement(pl->text);
    }
    const bool task = replaced.has_value();
    // The check for earlier items keeps a list that opens with a task item from putting out an
    // empty list first, as current_task starts out false.
    if (!items.empty() && task != current_task) {
      out.emplace_back(ast::Block::BulletList{std::move(items)});
      items.clear();
    }
    current_task = task;
    ast::Blocks blocks;
    blocks.reserve(item.size());
    for (std::size_t k = 0; k < item.size(); ++k) {
      if (k == 0 && task) {
        // A replacement exists only when the first block is a Para or a Plain, so the two cases
        // are complete and the kind is kept. The rebuilt block holds just the new text; the
        // original's with_tabs, which still has the old marker, is not passed on.
        IrBlock first = item[0].is<ir::Para>() ? IrBlock{ir::Para{*replaced}} : IrBlock{ir::Plain{*replaced}};
        block(first, blocks);
      } else {
        block(item[k], blocks);
      }
      // Also covers the first block of a task item, which was resolved from a substitute and still
      // holds its own text.
      done(item[k]);
    }
    items.push_back(std::move(blocks));
  }
  if (!items.empty()) out.emplace_back(ast::Block::BulletList{std::move(items)});
}

ast::Caption Resolver::caption(const std::optional<std::string>& text) const {
  ast::Caption c;
  if (!text) return c;
  ast::Inlines inl = parse(*text);
  // A text that parses to nothing gives an empty caption and not one that holds an empty plain
  // block.
  if (!inl.empty()) c.long_caption.push_back(ast::Block::plain(std::move(inl)));
  return c;
}

ast::Cell Resolver::text_cell(const std::string& text) const {
  ast::Cell cell;
  // An empty cell gets no blocks at all, which differs from a cell with one empty plain block.
  if (!text.empty()) cell.content.push_back(ast::Block::plain(parse(text)));
  return cell;
}

ast::Cell Resolver::grid_cell(const grid::Cell& c) const {
  ast::Cell cell;
  core::ReaderOptions options;
  options.extensions = ext;
  options.greedy_paragraphs = context.markdown_family;
  // The cell's text is parsed as a document of its own: the call hands over the options and the
  // shared budgets, but neither the link references nor the notes of this document.
  cell.content = parse_table_cell(c.text, c.plain, options, context.markdown_family, *context.budgets);
  // Headers inside the cell do not pass through header(), so they are numbered here, at the point
  // where the cell stands in document order.
  if (numbering) identifiers::walk(cell.content, *numbering);
  cell.row_span = static_cast<std::int32_t>(c.row_span);
  cell.col_span = static_cast<std::int32_t>(c.col_span);
  return cell;
}

// Rows hold the cells their lines wrote; empty cells make them as wide as
// the table while the conversion's padding budget lasts.
void Resolver::pad_row(ast::Row& row, std::size_t columns) const {
  context.budgets->padding.pad_row(row.cells, columns);
}

// A table whose cells are inline texts: the header row (when there is one)
// and one body.
ast::Block Resolver::text_cells_table(ast::Table table, const std::vector<std::string>* header,
                                      const std::vector<std::vector<std::string>>& rows) const {
  // The width of the table comes from its column specs, so the caller must fill them before the
  // call.
  const std::size_t columns = table.colspecs.size();
  if (header) {
    ast::Row head;
    head.cells.reserve(header->size());
    for (const auto& h : *header) head.cells.push_back(text_cell(h));
    pad_row(head, columns);
    table.head.rows.push_back(std::move(head));
  }
  ast::TableBody body;
  body.body.reserve(rows.size());
  for (const auto& r : rows) {
    ast::Row row;
    row.cells.reserve(r.size());
    for (const auto& cell : r) row.cells.push_back(text_cell(cell));
    pad_row(row, columns);
    body.body.push_back(std::move(row));
  }
  table.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(table));
}

ast::Block Resolver::pipe_table(const ir::Table& t) const {
  ast::Table table;
  table.attr = t.attr;
  table.caption = caption(t.caption);
  for (auto a : t.alignments) table.colspecs.push_back(ast::ColSpec{a, ast::ColWidth::default_width()});
  // A pipe table always has its header row, even of empty cells.
  return text_cells_table(std::move(table), &t.header, t.rows);
}

// Columns without a measured width get the default one, and a table without a header passes null,
// so its head stays without rows.
ast::Block Resolver::text_table(const texttable::TextTable& t) const {
  ast::Table table;
  table.attr = t.attr;
  table.caption = caption(t.caption);
  for (const auto& col : t.columns)
    table.colspecs.push_back(ast::ColSpec{
        col.alignment, col.width ? ast::ColWidth::fraction(*col.width) : ast::ColWidth::default_width()});
  return text_cells_table(std::move(table), t.has_header ? &t.header : nullptr, t.rows);
}

ast::Block Resolver::grid_table(const grid::GridTable& t) const {
  auto rows = [&](const std::vector<grid::Row>& in) {
    std::vector<ast::Row> out;
    for (const auto& r : in) {
      ast::Row row;
      // No padding here, unlike the text tables: grid cells carry spans, so a row may rightly hold
      // fewer cells than the table has columns.
      for (const auto& cell : r) row.cells.push_back(grid_cell(cell));
      out.push_back(std::move(row));
    }
    return out;
  };
  ast::Table table;
  table.attr = t.attr;
  table.caption = caption(t.caption);
  for (const auto& col : t.columns)
    table.colspecs.push_back(ast::ColSpec{col.alignment, ast::ColWidth::fraction(col.width)});
  // Head, body and foot must be resolved in this order, because each cell draws header identifiers
  // from the running numbering.
  table.head.rows = rows(t.head);
  ast::TableBody body;
  body.body = rows(t.body);
  table.bodies.push_back(std::move(body));
  table.foot.rows = rows(t.foot);
  return ast::Block::table(std::move(table));
}

void Resolver::block(IrBlock& b, ast::Blocks& out) const {
  // The chain of cases has no final else, so a new kind of block compiles without a branch of its
  // own and yields no output. Add one here, and in gather_in as well if the new kind can contain
  // headers.
  std::visit(
      [&](auto& stored) {
        auto& x = ir::unbox(stored);
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ir::Para>) {
          para(x.text, out, x.with_tabs);
        } else if constexpr (std::is_same_v<T, ir::Plain>) {
          // Does not go through para(), so a lone image in plain text never becomes a figure.
          out.emplace_back(ast::Block::Plain{parse(x.text, x.with_tabs)});
        } else if constexpr (std::is_same_v<T, ir::Heading>) {
          header(x, out);
        } else if constexpr (std::is_same_v<T, ir::CodeBlock>) {
          out.push_back(ast::Block::code_block(x.attr, x.text));
        } else if constexpr (std::is_same_v<T, ir::HtmlBlock>) {
          // Without raw_html, HTML is text in every dialect: a caller that
          // turns it off for untrusted input must get no markup through.
          if (!ext.contains(Extension::raw_html))
            out.push_back(ast::Block::para(parse(x.text)));
          else
            out.push_back(ast::Block::raw_block("html", x.text));
        } else if constexpr (std::is_same_v<T, ir::RawBlock>) {
          out.push_back(ast::Block::raw_block(x.format, x.text));
        } else if constexpr (std::is_same_v<T, ir::HorizontalRule>) {
          out.push_back(ast::Block::horizontal_rule());
        } else if constexpr (std::is_same_v<T, ir::Div>) {
          out.emplace_back(ast::Block::Div{ast::Box<ast::Attr>(x.attr), blocks(x.children)});
        } else if constexpr (std::is_same_v<T, ir::BlockQuote>) {
          out.emplace_back(ast::Block::BlockQuote{blocks(x.children)});
        } else if constexpr (std::is_same_v<T, ir::LineBlock>) {
          std::vector<ast::Inlines> lines;
          // Each line is parsed on its own, so inline markup cannot run from one line into the
          // next.
          for (const auto& l : x.lines) lines.push_back(parse(l));
          out.push_back(ast::Block::line_block(std::move(lines)));
        } else if constexpr (std::is_same_v<T, ir::DefinitionList>) {
          std::vector<ast::DefinitionItem> items;
          for (auto& item : x.items) {
            ast::DefinitionItem di;
            di.term = parse(item.term);
            for (auto& def : item.definitions) di.definitions.push_back(blocks(def));
            items.push_back(std::move(di));
          }
          out.push_back(ast::Block::definition_list(std::move(items)));
        } else if constexpr (std::is_same_v<T, ir::BulletList>) {
          bullet_list(x, out);
        } else if constexpr (std::is_same_v<T, ir::OrderedList>) {
          std::vector<ast::Blocks> items;
          items.reserve(x.items.size());
          for (auto& item : x.items) items.push_back(blocks(item));
          out.emplace_back(ast::Block::OrderedList{x.attributes, std::move(items)});
        } else if constexpr (std::is_same_v<T, ir::Table>) {
          out.push_back(pipe_table(x));
        } else if constexpr (std::is_same_v<T, ir::GridTable>) {
          out.push_back(grid_table(*x.table));
        } else if constexpr (std::is_same_v<T, ir::TextTable>) {
          out.push_back(text_table(*x.table));
        }
      },
      b.v);
}

// Walks the tree in the order in which the Resolver will meet the same headers, since the
// identifiers recorded here are to be given again there. It descends into the containers that
// block() recurses into; table cells are not searched, so their headers do not become link
// targets.
void gather_in(const IrBlocks& blocks, LinkRefs& link_refs, const InlineContext& context,
               const Extensions& ext, identifiers::HeaderNumbering& numbering, HeaderInlines& header_inlines) {
  for (const auto& b : blocks) {
    if (auto* h = b.get_if<ir::Heading>()) {
      auto [text, attr] = split_header_attr(h->text, ext);
      ast::Inlines inl = parse_inlines(text, link_refs, context, ext);
      // The derivation is kept for the second numbering, which meets these
      // same inlines again.
      std::optional<std::string> derivation;
      std::string id;
      if (attr.identifier.empty() && numbering.derives()) {
        derivation = numbering.derivation(inl);
        id = numbering.id_from(*derivation);
      } else {
        id = numbering.id_for(attr.identifier, inl);
      }
      // A header "Intro" that was given the identifier "intro" becomes the target "#intro" under
      // its normalized label, so that "[Intro]" can link to it. A label already defined in the
      // text, or by an earlier header, is left as it is.
      std::string label = scan::normalize_label(text);
      // One search: the first definition of a label wins.
      link_refs.try_emplace(std::move(label), LinkDef{"#" + id, ""});
      // Texts with reference characters are not stored, because header() would parse them again
      // anyway.
      if (!has_reference_chars(text)) {
        auto it = header_inlines.find(text);
        // The text is moved away here, so the label and the lookup must have used it before.
        if (it == header_inlines.end()) it = header_inlines.emplace(std::move(text), ParsedHeaders{}).first;
        it->second.list.push_back(std::move(inl));
        // Pushed even when empty, to keep the derivations in step with the list.
        it->second.derivations.push_back(std::move(derivation));
      }
    } else if (auto* d = b.get_if<ir::Div>()) {
      gather_in(d->children, link_refs, context, ext, numbering, header_inlines);
    } else if (auto* q = b.get_if<ir::BlockQuote>()) {
      gather_in(q->children, link_refs, context, ext, numbering, header_inlines);
    } else if (auto* dl = b.get_if<ir::DefinitionList>()) {
      for (const auto& item : dl->items)
        for (const auto& def : item.definitions)
          gather_in(def, link_refs, context, ext, numbering, header_inlines);
    } else if (auto* bl = b.get_if<ir::BulletList>()) {
      for (const auto& item : bl->items) gather_in(item, link_refs, context, ext, numbering, header_inlines);
    } else if (auto* ol = b.get_if<ir::OrderedList>()) {
      for (const auto& item : ol->items) gather_in(item, link_refs, context, ext, numbering, header_inlines);
    }
  }
}

}  // namespace

std::pair<std::string, ast::Attr> split_header_attr(std::string_view text, const Extensions& ext) {
  std::string_view t = postprocess::trim_end(text);
  if ((ext.contains(Extension::header_attributes) || ext.contains(Extension::attributes)) && !t.empty() &&
      t.back() == '}') {
    const auto ends = attr::blocks_ending_at_end(t);
    // Runs from the end to the start, so the rightmost position that qualifies wins. The form of
    // the condition lets the unsigned k reach 0 without wrapping.
    for (std::size_t k = ends.size(); k-- > 0;) {
      // An attribute block needs white space before it: "Title {#a}" is split, while "Title{#a}"
      // is not. At k == 0 the whole header is attributes and its text becomes empty; that test
      // also keeps white_at_end_of from being called with 0.
      if (ends[k] != 2 || (k != 0 && !white_at_end_of(t, k))) continue;
      auto parsed = attr::parse_attributes_bytes_with(t, k, true);
      return {std::string(postprocess::trim_end(t.substr(0, k))), std::move(parsed->attr)};
    }
  }
  if (ext.contains(Extension::mmd_header_identifiers) && !t.empty() && t.back() == ']') {
    int level = 0;
    std::size_t open = std::string_view::npos;
    // Counts brackets from the right to find the partner of the last one, so nested pairs are
    // stepped over. For "Title [My Id]" it stops at open = 6; the inner text is then 13 - 6 - 2 =
    // 5 bytes, "My Id", which gives the identifier "myid" and the text "Title".
    for (std::size_t k = t.size(); k-- > 0;) {
      if (t[k] == ']') {
        ++level;
      } else if (t[k] == '[') {
        if (--level == 0) {
          open = k;
          break;
        }
      }
    }
    if (open != std::string_view::npos) {
      std::string_view before = postprocess::trim_end(t.substr(0, open));
      // A bracket pair that follows another, as in "[text][ref]", is left alone, since it reads as
      // a reference link and not as an identifier.
      if (before.empty() || before.back() != ']') {
        std::string_view inner = t.substr(open + 1, t.size() - open - 2);
        std::string id;
        for (std::size_t i = 0; i < inner.size();) {
          char32_t c = unicode::decode_utf8(inner, i);
          if (!unicode::is_white_space(c)) unicode::append_lower(id, c);
        }
        ast::Attr a;
        a.identifier = id;
        return {std::string(before), std::move(a)};
      }
    }
  }
  // Without an attribute part the text comes back as it was given, trailing white space included.
  return {std::string(text), ast::Attr{}};
}

std::optional<std::string> task_marker_replacement(std::string_view text) {
  if (text.size() < 3) return std::nullopt;
  std::string_view m = text.substr(0, 3);
  const char* box;
  if (m == "[ ]")
    box = "\xE2\x98\x90";
  else if (m == "[x]" || m == "[X]")
    box = "\xE2\x98\x92";
  else
    return std::nullopt;
  // The marker must end the text or be followed by a space: "[x] done" and a bare "[x]" count,
  // "[x]done" does not. The space is kept after the box.
  if (text.size() > 3 && text[3] != ' ') return std::nullopt;
  std::string out(box);
  out.append(text.substr(3));
  return out;
}

ast::Blocks resolve_blocks(IrBlocks& blocks, const LinkRefs& link_refs, const InlineContext& context,
                           const Extensions& extensions, HeaderInlines& header_inlines,
                           identifiers::HeaderNumbering* numbering) {
  Resolver r{link_refs, context, extensions, header_inlines, numbering};
  return r.blocks(blocks);
}

// Has to run before the same blocks are resolved, since resolving empties them.
void gather_headers(const IrBlocks& blocks, LinkRefs& link_refs, const InlineContext& context,
                    const Extensions& extensions, identifiers::HeaderNumbering& numbering,
                    HeaderInlines& header_inlines) {
  gather_in(blocks, link_refs, context, extensions, numbering, header_inlines);
}

namespace {

// Frees a written run back to front: the writer read it front to back, so
// when a run outgrows the cache its end is what the cache still holds, and
// the freed blocks the next run takes first are those touched last. The
// items of lists and the blocks of quotes go last first (a few levels
// deep); a paragraph's inlines go the ordinary way, in order, as anything
// deeper does: popping them one by one costs more than it spares.
void free_backwards(ast::Blocks& blocks, int depth) {
  auto items = [&](std::vector<ast::Blocks>& list) {
    for (; !list.empty(); list.pop_back()) free_backwards(list.back(), depth + 1);
  };
  // Popping leaves the vector empty but keeps its capacity, so the caller can fill the same run
  // again.
  for (; !blocks.empty(); blocks.pop_back()) {
    // From depth 8 on, blocks are popped without a look inside and their destructors free the
    // rest, which bounds the recursion of this function.
    if (depth >= 8) continue;
    ast::Block& b = blocks.back();
    if (auto* q = b.get_if<ast::Block::BlockQuote>()) free_backwards(q->content, depth + 1);
    else if (auto* u = b.get_if<ast::Block::BulletList>()) items(u->items);
    else if (auto* o = b.get_if<ast::Block::OrderedList>()) items(o->items);
  }
}

}  // namespace

ast::Blocks resolve_document(IrBlocks& body, LinkRefs& link_refs, FootnoteMap& footnotes,
                             const ExampleLabels& example_labels, const Extensions& ext, bool markdown_family,
                             Budgets& budgets, const core::BlockSink* sink,
                             const std::function<bool(IrBlocks&)>* next_body) {
  // The labels are collected before any text is parsed, so every pass knows which notes exist even
  // while their bodies are not yet resolved.
  NoteLabels note_labels;
  for (const auto& [label, blocks] : footnotes) note_labels.insert(label);

  const bool autoid = ext.contains(Extension::auto_identifiers);
  const bool gfmid = ext.contains(Extension::gfm_auto_identifiers);
  identifiers::Mode mode;
  // In the markdown family gfm_auto_identifiers only picks the style and auto_identifiers is the
  // switch; elsewhere either one is enough and the gfm style wins. With only gfm_auto_identifiers
  // on, the result is none in the first case and gfm in the second.
  if (markdown_family)
    mode = !autoid ? identifiers::Mode::none : gfmid ? identifiers::Mode::gfm : identifiers::Mode::slug;
  else
    mode = gfmid ? identifiers::Mode::gfm : autoid ? identifiers::Mode::slug : identifiers::Mode::none;

  // The gathering and the notes get this empty map, so no note body is copied into another note
  // and a note that refers to itself cannot expand.
  const NoteBodies no_notes;
  std::int32_t counter_a = 0;
  HeaderInlines header_inlines;
  // The identifiers the gathering hands out are those the body's headers
  // get again, unless the two meet different headers.
  identifiers::NumberingSteps gathered;
  if (ext.contains(Extension::implicit_header_references)) {
    identifiers::HeaderNumbering numbering{mode, markdown_family};
    // The body's numbering follows these recorded steps below, which keeps the link targets made
    // here equal to the identifiers the headers finally get.
    numbering.record = &gathered;
    InlineContext ctx{note_labels, no_notes, example_labels, counter_a, false, markdown_family, &budgets};
    gather_headers(body, link_refs, ctx, ext, numbering, header_inlines);
  }

  // The notes come after the gathering, so that their texts can link to headers, and before the
  // body, whose references draw on the finished map.
  NoteBodies notes;
  {
    InlineContext ctx{note_labels, no_notes, example_labels, counter_a, true, markdown_family, &budgets};
    for (auto& [label, blocks] : footnotes)
      notes.emplace(label, resolve_blocks(blocks, link_refs, ctx, ext, header_inlines));
  }
  // Each reference copies its note: measured once here, charged per copy.
  NoteSizes note_sizes;
  for (const auto& [label, blocks] : notes) note_sizes.emplace(label, copy_size(blocks));

  // The body starts its own count, so whatever the earlier passes did with counter_a does not
  // carry over into it.
  std::int32_t counter_b = 0;
  InlineContext ctx{note_labels, notes, example_labels, counter_b, false, markdown_family, &budgets, &note_sizes};
  // Notes are resolved without identifiers; the body numbers its headers as
  // it makes them, in document order.
  identifiers::HeaderNumbering numbering{mode, markdown_family};
  numbering.follow = &gathered;
  identifiers::HeaderNumbering* numbered = mode != identifiers::Mode::none ? &numbering : nullptr;
  if (sink) {
    // Headers are numbered in document order as they are made, so each run
    // can go as soon as it is made.
    Resolver r{link_refs, ctx, ext, header_inlines, numbered};
    ast::Blocks run;
    auto emit = [&](IrBlock& b) {
      // One block can give several, as a split bullet list does, or none, as an empty list does;
      // the sink is then called with an empty run.
      r.block(b, run);
      r.done(b);
      (*sink)(run);
      // The run is freed and used again right after the call, so the sink must be finished with
      // the blocks when it returns.
      free_backwards(run, 0);
    };
    for (auto& b : body) emit(b);
    if (next_body) {
      // One vector serves all rounds. After a round it still holds its blocks, each turned into a
      // horizontal rule by done(), so next_body must replace the contents and not append to them.
      // What it leaves there when it returns false is not emitted.
      IrBlocks built;
      while ((*next_body)(built))
        for (auto& b : built) emit(b);
    }
    return {};
  }
  Resolver r{link_refs, ctx, ext, header_inlines, numbered};
  return r.blocks(body);
}

}  // namespace velorin::readers::commonmark::resolve
