/*
 * Turns a document tree into constructor syntax in two passes. Builder walks the tree and makes
 * layout nodes for its elements, children before their parent, which fixes brackets, quotes and
 * argument order; Layout::print then decides the line breaks. The recursive steps, block, inline_
 * and meta_value, run through ensure_writer_stack, because their depth follows the document's
 * nesting. Both entry points use a fresh Layout for each call, and one of them puts the metadata
 * in front of the blocks.
 */
#include "writers/native/native.hpp"

#include <optional>

#include "core/stack.hpp"
#include "writers/native/layout.hpp"

namespace velorin::writers::native {
namespace {

// Builds the layout of a document's nodes.
class Builder {
 public:
  // Holds the layout by reference: it must outlive the builder, and the ids this class returns
  // mean something only in that layout.
  explicit Builder(Layout& l) : l_(l) {}

  DocId blocks(const ast::Blocks& bs) {
    std::vector<DocId> items;
    items.reserve(bs.size());
    for (const ast::Block& b : bs) items.push_back(block(b));
    return l_.list(items);
  }

  DocId inlines(const ast::Inlines& is) {
    std::vector<DocId> items;
    items.reserve(is.size());
    for (const ast::Inline& i : is) items.push_back(inline_(i));
    return l_.list(items);
  }

  // Each entry becomes a pair, in the map's own iteration order: a key a holding the string b
  // gives fromList [ ( "a" , MetaString "b" ) ].
  DocId meta_pairs(const ast::MetaMap& m) {
    std::vector<DocId> pairs;
    for (const auto& [k, v] : m) pairs.push_back(l_.tuple({l_.text_atom(k), meta_value(v)}));
    return l_.from_list(pairs);
  }

 private:
  // For fixed tokens such as constructor names, written as they are. Document text goes through
  // str, which quotes and escapes it; Layout counts bytes as columns and so needs ASCII here.
  DocId word(std::string_view w) { return l_.text(w); }
  DocId str(std::string_view s) { return l_.text_atom(s); }

  // The three parts are always there: an empty attribute set gives ( "" , [] , [] ).
  DocId attr(const ast::Attr& a) {
    std::vector<DocId> classes, pairs;
    for (const auto& c : a.classes) classes.push_back(str(c));
    for (const auto& [k, v] : a.attributes) pairs.push_back(l_.tuple({str(k), str(v)}));
    return l_.tuple({str(a.identifier), l_.list(classes), l_.list(pairs)});
  }

  DocId target(const ast::Target& t) { return l_.tuple({str(t.url), str(t.title)}); }
  // The parentheses are needed because the result is an argument of another constructor, as in
  // RawBlock (Format "html") followed by the text.
  DocId format(std::string_view f) { return l_.parens(l_.cons("Format", {str(f)})); }

  DocId caption(const ast::Caption& c) {
    // A short caption that is present but empty gives (Just []), not Nothing, so the two cases
    // stay apart.
    DocId short_form =
        c.short_caption ? l_.parens(l_.cons("Just", {inlines(*c.short_caption)})) : word("Nothing");
    return l_.parens(l_.cons("Caption", {short_form, blocks(c.long_caption)}));
  }

  DocId cell(const ast::Cell& c) {
    // This test must cover everything the layout below shows: a cell that differs in a part left
    // out here would be printed as the shared blank one.
    bool blank = c.attr.empty() && c.alignment == ast::Alignment::AlignDefault && c.row_span == 1 &&
                 c.col_span == 1 && c.content.empty();
    // Blank cells (the filler of short rows, thousands in a ragged table)
    // share one layout: the printer only reads nodes.
    if (blank && blank_cell_) return *blank_cell_;
    DocId d = l_.cons("Cell", {attr(c.attr), word(ast::name(c.alignment)),
                              l_.parens(l_.cons("RowSpan", {l_.integer(c.row_span, false)})),
                              l_.parens(l_.cons("ColSpan", {l_.integer(c.col_span, false)})), blocks(c.content)});
    if (blank) blank_cell_ = d;
    return d;
  }

  DocId rows(const std::vector<ast::Row>& rs) {
    std::vector<DocId> items;
    for (const ast::Row& r : rs) {
      std::vector<DocId> cells;
      for (const ast::Cell& c : r.cells) cells.push_back(cell(c));
      items.push_back(l_.cons("Row", {attr(r.attr), l_.list(cells)}));
    }
    return l_.list(items);
  }

  DocId table(const ast::Table& t) {
    std::vector<DocId> specs, bodies;
    for (const ast::ColSpec& s : t.colspecs) {
      // The number goes through text, not text_atom, so a width of 0.5 is printed as ColWidth 0.5
      // without quotes.
      DocId w = s.width.is_default ? word("ColWidthDefault") : l_.cons("ColWidth", {l_.text(show_double(s.width.value))});
      specs.push_back(l_.tuple({word(ast::name(s.alignment)), w}));
    }
    for (const ast::TableBody& b : t.bodies) {
      bodies.push_back(l_.cons("TableBody", {attr(b.attr),
                                             l_.parens(l_.cons("RowHeadColumns", {l_.integer(b.row_head_columns, false)})),
                                             rows(b.head), rows(b.body)}));
    }
    // The argument order is part of the format: attributes, caption, column specifications, head,
    // bodies, foot. Head and foot are single constructors in parentheses, the bodies a list.
    return l_.cons("Table", {attr(t.attr), caption(t.caption), l_.list(specs),
                             l_.parens(l_.cons("TableHead", {attr(t.head.attr), rows(t.head.rows)})), l_.list(bodies),
                             l_.parens(l_.cons("TableFoot", {attr(t.foot.attr), rows(t.foot.rows)}))});
  }

  DocId citation(const ast::Citation& c) {
    // The two integers are bare, because a negative number after an equals sign needs no
    // parentheses, unlike one that is a constructor's argument.
    return l_.cons("Citation", {l_.record({
                                   l_.field("citationId", str(c.id)),
                                   l_.field("citationPrefix", inlines(c.prefix)),
                                   l_.field("citationSuffix", inlines(c.suffix)),
                                   l_.field("citationMode", word(ast::name(c.mode))),
                                   l_.field("citationNoteNum", l_.integer(c.note_num, true)),
                                   l_.field("citationHash", l_.integer(c.hash, true)),
                               })});
  }

  // Each level of a nested list or map comes back through here, so the stack is looked after level
  // by level; lists call this directly and maps by way of meta_pairs.
  DocId meta_value(const ast::MetaValue& v) {
    return core::stack::ensure_writer_stack([&]() -> DocId {
      switch (v.kind()) {
        case ast::MetaValue::Kind::MetaMap:
          // The map is an application of fromList, so as an argument it needs parentheses; a list
          // has brackets of its own and needs none.
          return l_.cons("MetaMap", {l_.parens(meta_pairs(v.as<ast::MetaValue::MetaMap>().map))});
        case ast::MetaValue::Kind::MetaList: {
          std::vector<DocId> items;
          for (const ast::MetaValue& e : v.as<ast::MetaValue::MetaList>().items) items.push_back(meta_value(e));
          return l_.cons("MetaList", {l_.list(items)});
        }
        case ast::MetaValue::Kind::MetaBool:
          return l_.cons("MetaBool", {word(v.as<ast::MetaValue::MetaBool>().value ? "True" : "False")});
        case ast::MetaValue::Kind::MetaString: return l_.cons("MetaString", {str(v.as<ast::MetaValue::MetaString>().text)});
        case ast::MetaValue::Kind::MetaInlines:
          return l_.cons("MetaInlines", {inlines(v.as<ast::MetaValue::MetaInlines>().content)});
        case ast::MetaValue::Kind::MetaBlocks:
          return l_.cons("MetaBlocks", {blocks(v.as<ast::MetaValue::MetaBlocks>().content)});
      }
      return word("");
    });
  }

  DocId item_lists(const std::vector<ast::Blocks>& items) {
    std::vector<DocId> out;
    for (const ast::Blocks& b : items) out.push_back(blocks(b));
    return l_.list(out);
  }

  // Containers such as BlockQuote and Div come back here through blocks, item_lists or table, one
  // call for each level of nesting.
  DocId block(const ast::Block& b) {
    return core::stack::ensure_writer_stack([&]() -> DocId {
      using K = ast::Block::Kind;
      switch (b.kind()) {
        case K::Plain: return l_.cons("Plain", {inlines(b.as<ast::Block::Plain>().content)});
        case K::Para: return l_.cons("Para", {inlines(b.as<ast::Block::Para>().content)});
        case K::LineBlock: {
          std::vector<DocId> lines;
          for (const ast::Inlines& line : b.as<ast::Block::LineBlock>().lines) lines.push_back(inlines(line));
          return l_.cons("LineBlock", {l_.list(lines)});
        }
        case K::CodeBlock: {
          const auto& c = b.as<ast::Block::CodeBlock>();
          // A line feed in the code is written as the escape \n, so the literal stays on one line
          // however long the code is.
          return l_.cons("CodeBlock", {attr(*c.attr), str(c.text)});
        }
        case K::RawBlock: {
          const auto& r = b.as<ast::Block::RawBlock>();
          return l_.cons("RawBlock", {format(r.format), str(r.text)});
        }
        case K::BlockQuote: return l_.cons("BlockQuote", {blocks(b.as<ast::Block::BlockQuote>().content)});
        case K::OrderedList: {
          const auto& o = b.as<ast::Block::OrderedList>();
          DocId la = l_.tuple({l_.integer(o.attrs.start, true), word(ast::name(o.attrs.style)),
                               word(ast::name(o.attrs.delim))});
          return l_.cons("OrderedList", {la, item_lists(o.items)});
        }
        case K::BulletList: return l_.cons("BulletList", {item_lists(b.as<ast::Block::BulletList>().items)});
        case K::DefinitionList: {
          std::vector<DocId> items;
          for (const ast::DefinitionItem& d : b.as<ast::Block::DefinitionList>().items) {
            // One pair for each item: the term, then a list of definitions that are block lists
            // themselves.
            items.push_back(l_.tuple({inlines(d.term), item_lists(d.definitions)}));
          }
          return l_.cons("DefinitionList", {l_.list(items)});
        }
        case K::Header: {
          const auto& h = b.as<ast::Block::Header>();
          return l_.cons("Header", {l_.integer(h.level, false), attr(*h.attr), inlines(h.content)});
        }
        case K::HorizontalRule: return word("HorizontalRule");
        case K::Table: return table(*b.as<ast::Block::Table>().table);
        case K::Figure: {
          const auto& f = b.as<ast::Block::Figure>();
          return l_.cons("Figure", {attr(*f.attr), caption(*f.caption), blocks(f.content)});
        }
        case K::Div: {
          const auto& d = b.as<ast::Block::Div>();
          return l_.cons("Div", {attr(*d.attr), blocks(d.content)});
        }
      }
      return word("");
    });
  }

  DocId inline_(const ast::Inline& i) {
    return core::stack::ensure_writer_stack([&]() -> DocId {
      using K = ast::Inline::Kind;
      switch (i.kind()) {
        case K::Str: return l_.cons("Str", {str(i.as<ast::Inline::Str>().text)});
        // These kinds differ only in their name, which ast::name supplies as the constructor.
        // children() must not be null for a kind listed here.
        case K::Emph:
        case K::Underline:
        case K::Strong:
        case K::Strikeout:
        case K::Superscript:
        case K::Subscript:
        case K::SmallCaps: return l_.cons(ast::name(i.kind()), {inlines(*i.children())});
        case K::Quoted: {
          const auto& q = i.as<ast::Inline::Quoted>();
          return l_.cons("Quoted", {word(ast::name(q.type)), inlines(q.content)});
        }
        case K::Cite: {
          const auto& c = i.as<ast::Inline::Cite>();
          std::vector<DocId> cs;
          for (const ast::Citation& ci : c.citations) cs.push_back(citation(ci));
          return l_.cons("Cite", {l_.list(cs), inlines(c.content)});
        }
        case K::Code: {
          const auto& c = i.as<ast::Inline::Code>();
          return l_.cons("Code", {attr(*c.attr), str(c.text)});
        }
        // A constructor without arguments needs no cons node; a plain word prints the same.
        case K::Space: return word("Space");
        case K::SoftBreak: return word("SoftBreak");
        case K::LineBreak: return word("LineBreak");
        case K::Math: {
          const auto& m = i.as<ast::Inline::Math>();
          return l_.cons("Math", {word(ast::name(m.type)), str(m.text)});
        }
        case K::RawInline: {
          const auto& r = i.as<ast::Inline::RawInline>();
          return l_.cons("RawInline", {format(r.format), str(r.text)});
        }
        case K::Link: {
          const auto& k = i.as<ast::Inline::Link>();
          return l_.cons("Link", {attr(*k.attr), inlines(k.content), target(*k.target)});
        }
        case K::Image: {
          const auto& k = i.as<ast::Inline::Image>();
          return l_.cons("Image", {attr(*k.attr), inlines(k.content), target(*k.target)});
        }
        // A note holds blocks, so the walk goes back from inlines to block here and the two
        // recursions can alternate.
        case K::Note: return l_.cons("Note", {blocks(i.as<ast::Inline::Note>().content)});
        case K::Span: {
          const auto& s = i.as<ast::Inline::Span>();
          return l_.cons("Span", {attr(*s.attr), inlines(s.content)});
        }
      }
      return word("");
    });
  }

  Layout& l_;
  // Empty until the first blank cell is built, then that cell's id for as long as the builder
  // lives.
  std::optional<DocId> blank_cell_;
};

}  // namespace

core::Result<std::string> NativeWriter::write(const ast::Document& doc, const core::WriterOptions&) const {
  Layout l;
  DocId root = Builder(l).blocks(doc.blocks);
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(doc.blocks);
  return l.print(root, &nesting);
}

core::Result<std::optional<std::string>> NativeWriter::standalone_document(const ast::Document& doc,
                                                                           const core::WriterOptions&) const {
  Layout l;
  // One builder serves metadata and blocks, so both use the same blank cell.
  Builder b(l);
  // Written even without metadata, as Meta { unMeta = fromList [] }.
  DocId meta = l.cons("Meta", {l.record({l.field("unMeta", b.meta_pairs(doc.meta))})});
  DocId root = l.cons("Verodu", {meta, b.blocks(doc.blocks)});
  // The lines of the metadata, printed before the blocks, are paid from this allowance too.
  common::NestingAllowance nesting = common::NestingAllowance::for_blocks(doc.blocks);
  std::string out = l.print(root, &nesting);
  out += '\n';
  return std::optional<std::string>(std::move(out));
}

}  // namespace velorin::writers::native
