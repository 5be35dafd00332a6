/*
 * Renders a document as a run of HTML section elements, plus the page template that surrounds
 * them. The blocks are first cut into headings and content slides at one slide level, then written
 * in order to the deck's output. Headings of the shallowest level present may open an outer
 * section holding the slides after them as a vertical stack. The deck's level stack only decides
 * how many line feeds go between sections. One renderer serves all slides, so its state gathers
 * the notes that are appended once the slides are done, before the whole text is filled.
 */
#include "writers/revealjs/revealjs.hpp"

#include <algorithm>

#include "writers/common/joined_text.hpp"
#include "writers/common/slides.hpp"
#include "writers/html/html.hpp"
#include "writers/html/template_pieces.hpp"

namespace velorin::writers::revealjs {

namespace {

using html::SlideRenderer;

std::string level_class(std::int32_t level) { return "level" + std::to_string(level); }

// The section closes itself, so a heading slide never encloses the slides under it; only the
// separate group wrapper does.
std::string section_marker(SlideRenderer& r, std::int32_t level, const ast::Attr& attr, const ast::Inlines& inlines) {
  std::string out = r.section_open(attr, {"title-slide", "slide", level_class(level)});
  out.push_back('\n');
  out.append(r.title(level, attr, inlines));
  out.append("\n\n</section>");
  return out;
}

// Pops the levels at or below `level` from the top of the stack.
std::size_t pop_levels(std::vector<std::int32_t>& levels, std::int32_t level) {
  std::size_t popped = 0;
  // Equal levels go too, since a sibling heading ends the earlier one. With 1, 2, 3 on the stack,
  // level 2 pops two entries and leaves 1, which keeps the stack strictly increasing.
  while (!levels.empty() && levels.back() >= level) {
    levels.pop_back();
    ++popped;
  }
  return popped;
}

// Unlike pop_levels this leaves the stack alone and skips equal levels: 1, 2, 3 against level 1
// gives 2.
std::size_t count_above(const std::vector<std::int32_t>& levels, std::int32_t level) {
  return static_cast<std::size_t>(std::count_if(levels.begin(), levels.end(), [&](std::int32_t l) { return l > level; }));
}

}  // namespace

core::Result<std::string> RevealjsWriter::write(const ast::Document& document,
                                                const core::WriterOptions& options) const {
  const std::int32_t level = slides::slide_level(document.blocks);
  const std::vector<slides::Slide> entries = slides::segment(document.blocks, level);
  SlideRenderer r(options.highlight.highlighter);
  // On a page the title slide's notes come first.
  r.state.reserve_note_ids(document.blocks);
  if (html::renders_page(options))
    html::adopt_page_meta_notes(r.state, document.meta, document.blocks, html::Flavor::Slides, options);
  Deck deck;
  deck.slide_level = level;
  // An alias of the deck's text, so moving from it at the end empties the deck.
  std::string& out = deck.out;

  // A document without entries still yields one empty slide.
  if (entries.empty()) {
    out = "<section class=\"slide " + level_class(level) + "\">\n\n</section>";
  } else {
    // The first section replaces this 6 outright; later ones can only lower it. Without sections
    // the value decides nothing.
    std::int32_t top = 6;
    bool any_section = false;
    for (const auto& e : entries) {
      if (auto* s = std::get_if<slides::Section>(&e)) {
        top = any_section ? std::min(top, s->header->level) : s->header->level;
        any_section = true;
      }
    }
    for (std::size_t idx = 0; idx < entries.size(); ++idx) {
      if (auto* c = std::get_if<slides::Content>(&entries[idx])) {
        if (!deck.at_start) out.push_back('\n');
        std::string body;
        // The body is rendered before the title, so whatever both add to the shared state arrives
        // body first.
        r.state.blocks_span(body, c->body);
        std::string piece;
        if (c->title) {
          piece = r.section_open(*c->title->attr, {"slide", level_class(level)});
          piece.push_back('\n');
          piece.append(r.title(level, *c->title->attr, c->title->content));
          piece.push_back('\n');
        } else {
          piece = "<section class=\"slide " + level_class(level) + "\">\n\n";
        }
        if (!c->body.empty()) {
          piece.append(body);
          piece.push_back('\n');
        }
        piece.append("</section>");
        out.append(piece);
        deck.at_start = false;
        continue;
      }
      const ast::Block::Header& h = *std::get<slides::Section>(entries[idx]).header;
      const std::int32_t l = h.level;
      if (l != top) {
        std::size_t p = pop_levels(deck.open_levels, l);
        // One line feed separates the slides and one more stands for each level just ended: going
        // from 1, 2, 3 to a new level 2 writes three.
        if (!deck.at_start) out.append(p + 1, '\n');
        out.append(section_marker(r, l, *h.attr, h.content));
        deck.open_levels.push_back(l);
        deck.at_start = false;
        continue;
      }
      // True when content or a deeper heading comes next. A top heading that is last, or directly
      // before another top heading, has nothing to stack and gets no wrapper.
      bool followed = false;
      if (idx + 1 < entries.size()) {
        if (auto* s = std::get_if<slides::Section>(&entries[idx + 1])) followed = s->header->level != top;
        else followed = true;
      }
      if (deck.group_open) {
        // The top heading itself is not counted: closing a group with levels 1, 2, 3 open writes
        // two line feeds before the end tag.
        out.append(count_above(deck.open_levels, top), '\n');
        out.append("</section>");
        deck.group_open = false;
        deck.open_levels.clear();
        if (!deck.at_start) out.push_back('\n');
      } else {
        std::size_t p = pop_levels(deck.open_levels, top);
        if (!deck.at_start) out.append(p + 1, '\n');
      }
      // Pushed even for a lone slide, so the next top heading pops it and writes two line feeds.
      deck.open_levels.push_back(top);
      if (followed) {
        out.append("<section>\n");
        out.append(section_marker(r, top, *h.attr, h.content));
        deck.group_open = true;
      } else {
        out.append(section_marker(r, top, *h.attr, h.content));
      }
      deck.at_start = false;
    }
    if (deck.group_open) {
      // While a group is open, the front entry is the top heading that opened it, as deeper
      // headings never pop it.
      const std::int32_t bottom = deck.open_levels.empty() ? top : deck.open_levels.front();
      out.append(count_above(deck.open_levels, bottom), '\n');
      out.append("</section>");
      deck.group_open = false;
    }
  }

  std::string result;
  // This has to precede the note section and the move below, while the finished slides are still
  // in place.
  if (!r.state.notes.empty() && r.state.take_ids_written()) r.state.read_ids(out, true);
  if (auto notes = r.footnote_section()) {
    result = out.empty() ? std::move(*notes) : out + "\n" + *notes;
  } else {
    result = std::move(out);
  }
  return html::fill_slides(result, options.wrap, options.columns_or_default());
}

namespace {

constexpr std::string_view kStart = R"TPL(<!DOCTYPE html>
<html$if(lang)$ lang="$lang$"$endif$$if(dir)$ dir="$dir$"$endif$>
<head>
  <meta charset="utf-8" />
  <meta name="generator" content="velorin" />
  <meta name="viewport" content="width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, minimal-ui" />
)TPL";

// The order matters: at equal specificity later style sheets win, so the document's own come after
// the theme, which falls back to black.
constexpr std::string_view kLinks = R"TPL(  <link rel="stylesheet" href="https://cdn.jsdelivr.net/npm/reveal.js@5/dist/reset.css" />
  <link rel="stylesheet" href="https://cdn.jsdelivr.net/npm/reveal.js@5/dist/reveal.css" />
  <link rel="stylesheet" href="https://cdn.jsdelivr.net/npm/reveal.js@5/dist/theme/$if(theme)$$theme$$else$black$endif$.css" id="theme" />
$for(css)$
  <link rel="stylesheet" href="$css$" />
$endfor$
)TPL";

// The title condition and the title section opened here are closed in kSlidesEnd, so the pieces
// between them appear only with a title.
constexpr std::string_view kSlides = R"TPL(  <div class="reveal">
    <div class="slides">

$if(title)$
<section id="title-slide">
)TPL";

constexpr std::string_view kInstitutes = R"TPL($for(institute)$
  <p class="institute">$institute$</p>
$endfor$
)TPL";

// The body stands after the condition's end, so slides are written with or without a title.
constexpr std::string_view kSlidesEnd = R"TPL(</section>

$endif$
$body$
    </div>
  </div>

  <script src="https://cdn.jsdelivr.net/npm/reveal.js@5/dist/reveal.js"></script>
  <script>
    Reveal.initialize();
  </script>
)TPL";

namespace tp = html::template_pieces;

// Joined at compile time in page order; the institutes sit between the title block and the date.
constexpr std::string_view kTemplate =
    common::joined_text<kStart, tp::kAuthorMeta, tp::kDatedMeta, tp::kKeywordsMeta, tp::kTitle, kLinks, tp::kHeadEnd,
                        kSlides, common::indented_text<tp::kTitleBlock, 2>, kInstitutes,
                        common::indented_text<tp::kTitleBlockDate, 2>, kSlidesEnd, tp::kPageEnd>;

}  // namespace

std::string_view revealjs_template() { return kTemplate; }

}  // namespace velorin::writers::revealjs
