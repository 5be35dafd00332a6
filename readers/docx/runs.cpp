// The run walker: the children of a paragraph and of its inline containers,
// each run's character formatting, symbol fonts, breaks, fields, links and
// note references, handed to the inline builder.
#include <utility>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/docx/converter.hpp"
#include "readers/docx/helpers.hpp"
#include "readers/docx/inline.hpp"
#include "readers/docx/omml.hpp"
#include "readers/docx/symbols.hpp"

namespace velorin::readers::docx {

using ast::Inline;
using inline_::InlineBuilder;

namespace {

// Containers nest at most this many levels below a paragraph.
constexpr std::size_t kMaxContainerDepth = core::limits::kDocxContainerDepth;

std::string math_text(const Element& omath) {
  std::string tex;
  omml::render_math(omath, tex);
  return tex;
}

std::string translate_symbols(std::string_view text, SymbolFont font) {
  const auto& table = font == SymbolFont::Symbol ? symbols::SYMBOL_TABLE : symbols::WINGDINGS_TABLE;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E && !table[b - 0x20].empty()) out += table[b - 0x20];
    else out += c;
  }
  return out;
}

SymbolFont font_of(std::optional<std::string_view> name) {
  if (name == "Symbol") return SymbolFont::Symbol;
  if (name == "Wingdings") return SymbolFont::Wingdings;
  return SymbolFont::None;
}

// Appends the code text of a verbatim run's child; false for a child that
// is no text.
bool verbatim_text(const Element& c, std::string& out) {
  std::string_view n = c.local_name();
  if (n == "t") {
    c.collect_text(out);
  } else if (n == "br" || n == "cr") {
    out += '\n';
  } else if (n == "tab") {
    out += '\t';
  } else if (n == "noBreakHyphen") {
    out += "\u2011";
  } else if (n == "sym") {
    if (auto code = helpers::parse_char_code(c.attribute("char").value_or(""))) unicode::append_utf8(out, *code);
  } else {
    return false;
  }
  return true;
}

// Children of a verbatim run that are no text but show or mark something.
bool verbatim_node(std::string_view n) {
  return n == "drawing" || n == "pict" || n == "object" || n == "footnoteReference" || n == "endnoteReference" ||
         n == "fldChar" || n == "instrText" || n == "oMath" || n == "ruby";
}

}  // namespace

void Converter::verbatim_run(const Element& run, InlineBuilder& builder) {
  // The text is code, in no formatting; a picture, a text box, a note or
  // a field mark among it is what it is elsewhere, the code before it
  // going first. Alternate content shows one alternative, as elsewhere.
  std::string text;
  bool pushed = false;
  const std::size_t code_run = builder.open_code_run();
  auto child = [&](const Element& c) {
    if (verbatim_text(c, text) || !verbatim_node(c.local_name())) return;
    if (!text.empty()) builder.push_code(code_run, std::exchange(text, {}));
    pushed = true;
    run_child(c, RunFmt{}, SymbolFont::None, builder);
  };
  each_element(run, [&](const Element& c) {
    if (c.local_name() != "AlternateContent") return child(c);
    if (const Element* chosen = helpers::alternate_content(c)) each_element(*chosen, child);
  });
  if (!text.empty() || !pushed) builder.push_code(code_run, std::move(text));
}

void Converter::walk_inlines(const Element& element, InlineBuilder& builder, std::size_t depth) {
  for (const auto& node : element.children) {
    const Element* e = node.element();
    if (!e) continue;
    std::string_view name = e->local_name();
    if (name == "r") {
      RunFmt fmt;
      SymbolFont font = SymbolFont::None;
      bool verbatim = false;
      if (const Element* rpr = e->child("rPr")) {
        const Element* rstyle = rpr->child("rStyle");
        auto id = rstyle ? rstyle->attribute("val") : std::nullopt;
        if (id) {
          const StyleDef* style = find_style(*id);
          std::vector<const StyleDef*> chain;
          if (style) chain = style_chain(*style);
          for (const StyleDef* s : chain)
            if (s->plain == "verbatim char") verbatim = true;
          if (keep_custom_styles && style && !style->name.empty() &&
              !helpers::is_builtin_style(style->plain)) {
            fmt.custom_styles.push_back(style->name);
          } else {
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) fmt.apply((*it)->toggles);
          }
        }
        fmt.apply(helpers::read_toggles(*rpr));
        if (verbatim) {
          verbatim_run(*e, builder);
          continue;
        }
        if (const Element* fonts = rpr->child("rFonts")) {
          font = font_of(fonts->attribute("ascii"));
          if (font == SymbolFont::None) font = font_of(fonts->attribute("hAnsi"));
        }
      }
      each_element(*e, [&](const Element& c) {
        if (c.local_name() == "AlternateContent") {
          if (const Element* chosen = helpers::alternate_content(c)) each_element(*chosen, [&](const Element& f) { run_child(f, fmt, font, builder); });
          return;
        }
        run_child(c, fmt, font, builder);
      });
    } else if (name == "ins" || name == "moveTo" || name == "smartTag" || name == "customXml" || name == "dir" ||
               name == "bdo") {
      // Insertions, tags and bidirectional embeddings hold text as shown.
      if (depth <= kMaxContainerDepth) walk_inlines(*e, builder, depth + 1);
    } else if (name == "sdt") {
      if (depth <= kMaxContainerDepth)
        if (const Element* content = e->child("sdtContent")) walk_inlines(*content, builder, depth + 1);
    } else if (name == "fldSimple") {
      // A simple field is a complex field written in one element: its
      // instruction is an attribute and its children are the result.
      if (depth <= kMaxContainerDepth) {
        builder.field_begin();
        builder.append_instruction(e->attribute("instr").value_or(""));
        builder.field_separate();
        walk_inlines(*e, builder, depth + 1);
        builder.field_end();
      }
    } else if (name == "AlternateContent") {
      if (depth > kMaxContainerDepth) continue;
      if (const Element* chosen = helpers::alternate_content(*e)) walk_inlines(*chosen, builder, depth + 1);
    } else if (name == "bookmarkStart") {
      if (auto anchor = bookmark_anchor(*e)) builder.push_node(RunFmt{}, std::move(*anchor));
    } else if (name == "hyperlink") {
      if (depth > kMaxContainerDepth) continue;
      InlineBuilder inner(this);
      walk_inlines(*e, inner, depth + 1);
      const bool space_before = inner.leading_space(), space_after = inner.trailing_space();
      ast::Inlines content = std::move(inner).finish();
      if (space_before || (content.empty() && space_after)) builder.push_space(RunFmt{});
      if (content.empty()) continue;
      std::string url;
      auto anchor = e->attribute("anchor");
      auto id = e->attribute("r:id", "id");
      auto rel = id ? part_rels->find(*id) : part_rels->end();
      if (rel != part_rels->end()) {
        if (!target_copies.take(rel->second.target.size())) {
          builder.push_node(RunFmt{}, Inline::span(ast::Attr{}, std::move(content)));
          if (space_after) builder.push_space(RunFmt{});
          continue;
        }
        // With an address, the anchor is a place in that document.
        url = rel->second.target;
        if (anchor) url += "#" + std::string(*anchor);
      } else if (anchor) {
        url = internal_target(*anchor);
      }
      builder.push_node(RunFmt{}, Inline::link(ast::Attr{}, std::move(content), ast::Target{ast::Text(url), {}}));
      if (space_after) builder.push_space(RunFmt{});
    } else if (name == "oMath") {
      builder.push_node(RunFmt{}, Inline::math(ast::MathType::InlineMath, ast::Text(math_text(*e))));
    } else if (name == "oMathPara") {
      // Every formula of a math paragraph is kept, each displayed.
      each_element(*e, [&](const Element& m) {
        if (m.local_name() == "oMath")
          builder.push_node(RunFmt{}, Inline::math(ast::MathType::DisplayMath, ast::Text(math_text(m))));
      });
    }
  }
}

void Converter::run_child(const Element& child, const RunFmt& fmt, SymbolFont font, InlineBuilder& builder) {
  std::string_view n = child.local_name();
  if (n == "t") {
    std::string text = child.inner_text();
    if (font != SymbolFont::None) text = translate_symbols(text, font);
    builder.push_text(fmt, text);
  } else if (n == "br") {
    auto type = child.attribute("type");
    if (!type || *type == "textWrapping") builder.push_break(fmt);
    else builder.push_space(fmt);  // a page or column break still parts words
  } else if (n == "cr") {
    builder.push_break(fmt);
  } else if (n == "tab" || n == "ptab") {
    builder.push_space(fmt);
  } else if (n == "noBreakHyphen") {
    builder.push_text(fmt, "\u2011");
  } else if (n == "sym") {
    if (auto code = helpers::parse_char_code(child.attribute("char").value_or(""))) {
      std::string s;
      unicode::append_utf8(s, *code);
      builder.push_text(fmt, s);
    }
  } else if (n == "drawing" || n == "pict" || n == "object") {
    if (!convert_text_boxes(child)) convert_picture(child, builder);
  } else if (n == "ruby") {
    // The base text is what reads in line; the guide text above it is left.
    if (const Element* base = child.child("rubyBase"); base && ruby_depth_ < kMaxContainerDepth) {
      ++ruby_depth_;
      walk_inlines(*base, builder, 0);
      --ruby_depth_;
    }
  } else if (n == "fldChar") {
    auto type = child.attribute("fldCharType");
    if (type == "begin") builder.field_begin();
    else if (type == "separate") builder.field_separate();
    else if (type == "end") builder.field_end(fmt);
  } else if (n == "instrText") {
    builder.append_instruction(child.inner_text());
  } else if (n == "oMath") {
    builder.push_node(fmt, Inline::math(ast::MathType::InlineMath, ast::Text(math_text(child))));
  } else if (n == "footnoteReference" || n == "endnoteReference") {
    if (auto note = convert_note(child, n == "endnoteReference")) builder.push_node(RunFmt{}, std::move(*note));
  }
}

}  // namespace velorin::readers::docx
