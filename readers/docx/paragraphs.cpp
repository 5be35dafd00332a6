// Block containers and paragraphs: what each paragraph becomes, decided by
// its style chain and numbering reference.
#include <algorithm>

#include "ast/plain.hpp"
#include "readers/common/code_lines.hpp"
#include "readers/common/formatting_runs.hpp"
#include "readers/common/transliterate.hpp"
#include "readers/docx/blocks.hpp"
#include "readers/docx/converter.hpp"
#include "readers/docx/helpers.hpp"
#include "readers/docx/inline.hpp"

namespace velorin::readers::docx {

using ast::Block;
using ast::Blocks;
using ast::Inlines;
using code_lines::holds_pictures_or_notes;
using code_lines::take_pictures_and_notes;

ast::Blocks Converter::convert_blocks(const Element& container, bool wrapper) {
  blocks::BlockSink sink(numbering_run_->counters);
  const auto& children = container.children;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Element* e = children[i].element();
    if (!e) continue;
    std::string_view name = e->local_name();
    if (name == "p") {
      convert_paragraph(*e, sink);
    } else if (name == "tbl") {
      at_start = false;
      // Tables with nothing between them are one table, unless one floats:
      // a floating table stands apart (beside the others) where it is shown.
      auto floats = [](const Element& tbl) {
        const Element* pr = tbl.child("tblPr");
        return pr && pr->child("tblpPr");
      };
      std::vector<const Element*> run{e};
      for (std::size_t j = i + 1; j < children.size() && !floats(*e); ++j) {
        const Element* next = children[j].element();
        if (!next) continue;
        if (next->local_name() != "tbl" || floats(*next)) break;
        run.push_back(next);
        i = j;
      }
      for (auto& table : convert_tables(run)) sink.emit_table(std::move(table));
    } else if (name == "sdt" || name == "customXml" || name == "AlternateContent") {
      // Content controls and custom XML wrap blocks that show as written.
      const Element* content = e;
      if (name == "sdt") content = e->child("sdtContent");
      else if (name == "AlternateContent") content = helpers::alternate_content(*e);
      if (content)
        for (auto& b : convert_blocks(*content, true)) sink.emit(std::move(b));
    } else if (name == "bookmarkStart") {
      // A bookmark between paragraphs marks the start of the next one.
      if (auto anchor = bookmark_anchor(*e)) pending_anchors_.push_back(std::move(*anchor));
    }
  }
  ast::Blocks out = std::move(sink).finish();
  // Bookmarks with no paragraph after them in this container stay here, at
  // the end of its last paragraph, else in an empty one, so links to them
  // still reach a place.
  if (!wrapper && !pending_anchors_.empty()) {
    ast::Inlines anchors = std::exchange(pending_anchors_, {});
    if (out.empty() || !blocks::place_anchors_at_end(out.back(), anchors)) out.push_back(Block::para(std::move(anchors)));
  }
  return out;
}

namespace {

enum class Role : std::uint8_t { Normal, Heading, Quote, Code, Caption };

// A bookmark's anchor: an empty span that names a place.
bool is_bookmark(const ast::Inline& in) {
  return formatting_runs::is_anchor(in) && !in.get_if<ast::Inline::Span>()->attr->identifier.empty();
}

// No words: bookmarks, and breaks or spaces, which alone show nothing.
bool is_wordless(const ast::Inline& in) {
  using K = ast::Inline::Kind;
  return is_bookmark(in) || in.kind() == K::LineBreak || in.kind() == K::SoftBreak || in.kind() == K::Space;
}

Block of_kind(bool plain, Inlines inlines) {
  return plain ? Block::plain(std::move(inlines)) : Block::para(std::move(inlines));
}

std::optional<std::int32_t> parsed_val(const Element* parent, std::string_view child) {
  if (!parent) return std::nullopt;
  const Element* c = parent->child(child);
  if (!c) return std::nullopt;
  auto v = c->attribute("val");
  return v ? helpers::parse_int(*v) : std::nullopt;
}

}  // namespace

void Converter::convert_paragraph(const Element& p, blocks::BlockSink& sink) {
  ast::Blocks outer = std::exchange(frame_blocks_, {});
  const std::size_t held = box_walk_ ? box_walk_->met.size() : 0;
  const std::size_t entries = sink.list_entries();
  convert_paragraph_blocks(p, sink);
  // An item whose paragraph holds only a box shows the box's text as its
  // own, with no empty paragraph before it.
  bool fill = sink.list_entries() > entries;
  // The boxes of a table cell or a list item in a box stay in their place,
  // as in the body.
  if (box_walk_ && box_walk_->met.size() > held && (cell_depth_ > 0 || sink.in_list())) keep_boxes_in_place(held);
  // Text boxes follow the paragraph they are anchored in, inside its list
  // item when it is one.
  for (auto& b : std::exchange(frame_blocks_, std::move(outer))) {
    if (std::exchange(fill, false) && sink.fill_empty_item(b)) continue;
    if (sink.in_list()) sink.push_list_continuation(sink.last_list_level(), std::move(b));
    else sink.emit(std::move(b));
  }
}

// The bookmarks of a paragraph that shows only a box: where the box's words
// begin (as for a bookmark before a table), else in a paragraph of their
// own before the box's blocks; with no blocks here, at the next paragraph.
void Converter::hand_anchors_to_box(ast::Inlines anchors) {
  if (anchors.empty()) return;
  if (!frame_blocks_.empty()) {
    if (!blocks::place_anchors(frame_blocks_.front(), anchors))
      frame_blocks_.insert(frame_blocks_.begin(), Block::para(std::move(anchors)));
    return;
  }
  for (auto& anchor : anchors) pending_anchors_.push_back(std::move(anchor));
}

void Converter::convert_paragraph_blocks(const Element& p, blocks::BlockSink& sink) {
  const Element* ppr = p.child("pPr");
  std::optional<std::string_view> style_id;
  if (ppr)
    if (const Element* ps = ppr->child("pStyle")) style_id = ps->attribute("val");
  const StyleDef* own = style_id ? find_style(*style_id) : nullptr;
  const std::string style_name = own ? own->name : std::string();
  const std::string plain_name = own ? own->plain : std::string();
  const bool plain_kind = plain_name == "compact";
  const bool custom = !style_name.empty() && !helpers::is_builtin_style(plain_name);

  inline_::InlineBuilder builder(this);
  for (auto& anchor : std::exchange(pending_anchors_, {})) builder.push_node(RunFmt{}, std::move(anchor));
  const std::size_t held = box_walk_ ? box_walk_->met.size() : 0;
  walk_inlines(p, builder, 0);
  Inlines inlines = std::move(builder).finish();
  // Whether the paragraph holds text boxes, whose blocks follow it.
  const bool holds_boxes = !frame_blocks_.empty() || (box_walk_ && box_walk_->met.size() > held);
  if (at_start && (plain_name == "title" || plain_name == "subtitle" || plain_name == "author" ||
                   plain_name == "date" || plain_name == "abstract")) {
    // Metadata paragraphs end what is pending but leave a caption waiting.
    sink.flush_list();
    sink.close_quote();
    sink.flush_code();
    if (plain_name == "author") authors.push_back(std::move(inlines));
    else if (plain_name == "abstract") abstract_paragraphs.push_back(std::move(inlines));
    else meta.insert(ast::Text(plain_name), ast::MetaValue::inlines(std::move(inlines)));
    return;
  }
  at_start = false;

  Role role = Role::Normal;
  std::int32_t level = 0;
  std::vector<const StyleDef*> chain;
  if (own) chain = style_chain(*own);
  // An outline level of 9 (body text), on the paragraph or on a style
  // nearer to it than the heading style, makes it no heading.
  std::optional<std::int32_t> outline = parsed_val(ppr, "outlineLvl");
  for (const StyleDef* s : chain) {
    const std::string& n = s->plain;
    if (!outline) outline = s->outline_level;
    if (auto l = helpers::heading_level(n)) {
      if (outline == 9) continue;
      role = Role::Heading;
      level = *l;
      break;
    }
    if (n == "quote" || n == "block text" || n == "block quote" || n == "intense quote") {
      role = Role::Quote;
      break;
    }
    if (n == "source code") {
      role = Role::Code;
      break;
    }
    if (n == "caption" || n == "image caption" || n == "table caption") {
      role = Role::Caption;
      break;
    }
  }
  if (role == Role::Normal) {
    // A style of another name with an outline level is a heading too, as
    // outlines and tables of contents show it (the walk above took the
    // nearest level of the whole chain).
    if (outline && *outline >= 0 && *outline <= 8) {
      role = Role::Heading;
      level = *outline + 1;
    }
  }

  if (role == Role::Heading && holds_boxes && std::all_of(inlines.begin(), inlines.end(), is_wordless)) {
    // A heading holding only a box shows the box's text as its own (where
    // LibreOffice sets the box): the box's first paragraph is its words.
    // (A box in a metadata paragraph is no title: templates put addresses
    // there.)
    std::erase_if(inlines, [](const ast::Inline& in) { return !is_bookmark(in); });
    Inlines* words = nullptr;
    if (!frame_blocks_.empty()) {
      if (auto* para = frame_blocks_.front().get_if<Block::Para>()) words = &para->content;
      else if (auto* plain = frame_blocks_.front().get_if<Block::Plain>()) words = &plain->content;
    }
    if (words) {
      for (auto& in : *words) inlines.push_back(std::move(in));
      frame_blocks_.erase(frame_blocks_.begin());
    } else {
      // A box that opens with no paragraph leaves no empty heading.
      hand_anchors_to_box(std::move(inlines));
      sink.interrupt();
      return;
    }
  }

  if (role == Role::Heading) {
    std::string text = ast::to_plain_text(inlines);
    if (use_ascii_identifiers) text = transliterate::docx_asciify(text);
    std::string base = use_gfm_slugs ? ast::slug_gfm(text) : ast::slug(text);
    ast::Attr attr;
    // A bookmark named as the heading's slug names the heading itself.
    auto same = std::find_if(inlines.begin(), inlines.end(), [&](const ast::Inline& i) {
      const auto* span = i.get_if<ast::Inline::Span>();
      return span && span->content.empty() && span->attr->identifier.view() == base && !base.empty();
    });
    if (same != inlines.end()) {
      inlines.erase(same);
      attr.identifier = ast::Text(base);
    } else {
      attr.identifier = ast::Text(ids.assign_with_separator(base, '-'));
    }
    if (custom) attr.classes.emplace_back(helpers::style_class(style_name));
    sink.emit(Block::header(level, std::move(attr), std::move(inlines)));
    return;
  }

  std::string code;
  Inlines after;  // a code paragraph's pictures and notes, set after its line
  if (role == Role::Code) {
    code = inline_::code_paragraph_text(p);
    // Pictures or notes without code are an ordinary paragraph.
    if (code.empty() && holds_pictures_or_notes(inlines)) role = Role::Normal;
    else take_pictures_and_notes(inlines, after);
  }
  const bool wrap_custom = custom && keep_custom_styles;
  if (!wrap_custom) {
    // A quotation or code paragraph holding only a box is no paragraph or
    // line of its own: the box's blocks stand in its place.
    // Its bookmarks go where the box's words begin.
    const bool box_only = holds_boxes && std::all_of(inlines.begin(), inlines.end(), is_bookmark);
    if (role == Role::Quote) {
      if (box_only) {
        hand_anchors_to_box(std::move(inlines));
        sink.interrupt();
      } else {
        sink.push_quote(Block::para(std::move(inlines)));
      }
      return;
    }
    if (role == Role::Code) {
      if (code.empty() && holds_boxes) {
        std::erase_if(inlines, [](const ast::Inline& in) { return !is_bookmark(in); });
        hand_anchors_to_box(std::move(inlines));
        sink.interrupt();
      } else {
        sink.push_code(std::move(code), std::move(after), inlines);
      }
      return;
    }
    if (role == Role::Caption && !inlines.empty()) {
      Blocks caption;
      caption.push_back(Block::para(std::move(inlines)));
      sink.push_caption(std::move(caption));
      return;
    }
  }

  // Numbering: the paragraph's own reference, else the first in its styles.
  std::optional<std::int32_t> num_id;
  std::int32_t ilvl = 0;
  // A list paragraph without a number, inside a list, is a further
  // paragraph of the open item; an empty one leaves the list going on.
  auto goes_on_item = [&] {
    if (!sink.in_list() || wrap_custom) return false;
    if (!inlines.empty()) sink.push_list_continuation(ilvl, of_kind(plain_kind, std::move(inlines)));
    else if (keep_empty_paragraphs) sink.push_list_continuation(ilvl, Block::para({}));
    else sink.push_list_continuation(ilvl, std::nullopt);
    return true;
  };
  const Element* numpr = ppr ? ppr->child("numPr") : nullptr;
  // The first style of the paragraph's own chain that writes a property.
  auto first_style = [&](auto writes) -> const StyleDef* {
    if (own)
      for (const StyleDef* s : chain)
        if (writes(*s)) return s;
    return nullptr;
  };
  // The level a paragraph leaves out is its numbered style's; one naming its
  // own instance takes the level of the first style that writes one,
  // numbered or not (LibreOffice reads it so).
  const StyleDef* numbered_style = first_style([](const StyleDef& s) { return s.num_id.has_value(); });
  const StyleDef* level_style = first_style([](const StyleDef& s) { return s.ilvl.has_value(); });
  auto level_given = [&] {
    if (auto l = parsed_val(numpr, "ilvl")) return helpers::item_level(*l);
    return helpers::item_level(numbered_style ? numbered_style->ilvl.value_or(0) : 0);
  };
  if (auto own_num = parsed_val(numpr, "numId")) {
    if (auto l = parsed_val(numpr, "ilvl")) ilvl = helpers::item_level(*l);
    else ilvl = helpers::item_level(level_style ? *level_style->ilvl : 0);
    // Instance 0 takes the numbering away, the style's too.
    if (*own_num != 0) num_id = own_num;
    else if (goes_on_item()) return;
  } else if (numbered_style) {
    num_id = numbered_style->num_id;
    ilvl = level_given();
  }

  const LevelDef* level_def = num_id ? level_of(*num_id, ilvl) : nullptr;
  // The tenth level of a paragraph whose style numbers shows no number
  // and counts nothing, as LibreOffice shows it.
  const bool style_tenth = numbered_style && ilvl == core::limits::kWordListLevels;
  if ((level_def && level_def->unlabelled) || (num_id && style_tenth)) {
    // A level without labels numbers nothing that shows: inside a list the
    // paragraph goes on the open item, elsewhere it stands alone.
    num_id.reset();
    if (goes_on_item()) return;
  }

  if (num_id) {
    blocks::ListEntry entry;
    entry.num_id = *num_id;
    const bool alone = numbering_run_->instances_alone;
    auto group = counter_groups.find(*num_id);
    entry.counter = group != counter_groups.end() && !alone ? group->second : *num_id;
    if (auto d = numbering.find(*num_id); d != numbering.end()) entry.definition = d->second;
    entry.level = ilvl;
    for (std::int32_t k = 0; k < ilvl; ++k) {
      const LevelDef* upper = level_of(*num_id, k);
      entry.upper_starts.push_back(upper ? upper->start : 1);
    }
    if (level_def && level_def->style)
      entry.ordered = ast::ListAttributes{level_def->start, *level_def->style, level_def->delim};
    if (auto r = start_overrides.find(*num_id); r != start_overrides.end() && !alone) {
      if (auto at = r->second.find(ilvl); at != r->second.end() && restarted_.insert(*num_id).second) {
        if (entry.ordered) {
          entry.ordered->start = at->second;
          entry.restart = true;
        }
      }
    }
    Block block = of_kind(plain_kind, std::move(inlines));
    if (wrap_custom) {
      Blocks inner;
      inner.push_back(std::move(block));
      block = Block::div(helpers::custom_style_attr(style_name), std::move(inner));
    }
    entry.block = std::move(block);
    sink.push_list(std::move(entry));
    return;
  }

  if (inlines.empty()) {
    if (keep_empty_paragraphs) sink.emit(Block::para({}));
    else sink.interrupt();
    return;
  }
  if (inlines.size() == 1 && inlines[0].kind() == ast::Inline::Kind::Image) {
    sink.emit_image(std::move(inlines));
    return;
  }
  const std::int32_t indent = helpers::net_left_indent(ppr);
  if (wrap_custom) {
    Block content;
    if (role == Role::Quote) {
      Blocks q;
      q.push_back(Block::para(std::move(inlines)));
      content = Block::block_quote(std::move(q));
    } else if (role == Role::Code) {
      code_lines::CodeLines line;
      line.push(std::move(code), std::move(after), inlines);
      sink.emit(Block::div(helpers::custom_style_attr(style_name), line.take()));
      return;
    } else if (indent > 0) {
      Blocks q;
      q.push_back(Block::para(std::move(inlines)));
      content = Block::block_quote(std::move(q));
    } else {
      content = Block::para(std::move(inlines));
    }
    Blocks inner;
    inner.push_back(std::move(content));
    sink.emit(Block::div(helpers::custom_style_attr(style_name), std::move(inner)));
    return;
  }
  Block block = of_kind(plain_kind, std::move(inlines));
  if (indent > 0) sink.push_quote(std::move(block));
  else sink.emit(std::move(block));
}

}  // namespace velorin::readers::docx
