// Character formatting of RTF text and the building of a paragraph's
// formatted pieces into nested inlines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::rtf::inlines {

struct CharFormat {
  bool bold = false, italic = false, underline = false, strike = false, superscript = false, subscript = false,
       small_caps = false, caps = false, hidden = false, mono = false;
  bool operator==(const CharFormat&) const = default;
  // Equal in everything that shapes inlines: caps and hidden aside.
  bool same_markup(const CharFormat& o) const {
    return bold == o.bold && italic == o.italic && underline == o.underline && strike == o.strike &&
           superscript == o.superscript && subscript == o.subscript && small_caps == o.small_caps && mono == o.mono;
  }
  bool plain_markup() const {
    return !bold && !italic && !underline && !strike && !superscript && !subscript && !small_caps;
  }
};

struct GroupState {
  std::int32_t uc = 1;
  CharFormat format;
  // The code page of the current font's character set; 0 for the
  // document's own.
  std::uint16_t code_page = 0;
};

// A paragraph style's formatting; each flag 0 off, 1 on, 2 not set.
struct StyleFormat {
  std::optional<std::int32_t> font;
  std::uint8_t bold = 2, italic = 2, underline = 2, strike = 2, superscript = 2, subscript = 2, small_caps = 2,
               caps = 2, hidden = 2;
  void apply_control(std::string_view name, bool has_param, std::int32_t param);
};

// A word is held as the Str it becomes, so a paragraph's atoms cost little
// more than its inlines.
struct Atom {
  enum class Kind : std::uint8_t { Node, Text, Space, Break };
  Kind kind;
  CharFormat format;
  ast::Inline node;  // Node: the inline; Text: a Str of the run; else unused

  static Atom text(const CharFormat& f, std::string_view s) { return {Kind::Text, f, ast::Inline::str(ast::Text(s))}; }
  std::string_view text() const { return node.get_if<ast::Inline::Str>()->text.view(); }
};

ast::Inlines build_inlines(std::vector<Atom> atoms);
// A paragraph wholly in a monospace font without other markup: its text,
// and the names of the anchors on it.
struct CodeLine {
  std::string text;
  std::vector<ast::Text> anchors;
};
std::optional<CodeLine> mono_code_block(const std::vector<Atom>& atoms);
// Drops the spaces and tabs of monospace text at the start and end of a
// paragraph, with the spaces they leave at its edges.
void trim_edge_blanks(std::vector<Atom>& atoms);
// A heading wholly in bold or italic loses that emphasis, inside a bookmark
// around the whole heading too.
ast::Inlines strip_heading_emphasis(ast::Inlines inlines);
// A link to `target` around `inlines`: placed inside their formatting
// wrappers where it stays one link so or an anchor must stay outside it.
ast::Inlines linkify(const ast::Target& target, ast::Inlines inlines);

}  // namespace velorin::readers::rtf::inlines
