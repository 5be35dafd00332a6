// Block-level commands: environments, sectioning, definitions, metadata and
// the preamble and layout commands that produce nothing.
#include <algorithm>

#include "ast/plain.hpp"
#include "core/limits.hpp"
#include "readers/common/white_space.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"
#include "readers/latex/tables.hpp"

namespace velorin::readers::latex {

using support::is_ascii_letter;

using ast::Block;
using ast::Inline;
using core::extensions::Extension;

namespace {


}  // namespace

bool Parser::group_starts_with_table() {
  // Bounded look: a group is a table's only when the table comes soon.
  static constexpr std::size_t kLook = core::limits::kLatexTableLook;
  if (peek(0) != '{') return false;
  std::size_t k = 1;
  while (k < kLook) {
    char32_t c = peek(k);
    if (c == kNone) return false;
    if (support::is_block_ws(c)) {
      ++k;
    } else if (c == '%') {
      while (k < kLook && peek(k) != kNone && peek(k) != '\n') ++k;
    } else if (c == '\\' && is_ascii_letter(peek(k + 1))) {
      std::string word;
      ++k;
      while (k < kLook && is_ascii_letter(peek(k))) word.push_back(static_cast<char>(peek(k++)));
      if (word != "begin") {
        if (peek(k) == '{' || peek(k) == '[') return false;  // a command with arguments
        continue;
      }
      while (peek(k) == ' ') ++k;
      if (peek(k) != '{') return false;
      std::u32string name;
      for (++k; k < kLook && peek(k) != '}' && peek(k) != kNone; ++k) name.push_back(peek(k));
      return support::one_of(name, U"tabular", U"tabular*", U"tabularx", U"tabulary", U"array", U"longtable",
                             U"supertabular");
    } else {
      return false;
    }
  }
  return false;
}

std::optional<ast::Blocks> Parser::parse_block_construct() {
  // "{\small \begin{tabular}...}": the group holds blocks, not text.
  if (!budget().groups_in_place() && group_starts_with_table()) return parse_group_blocks();
  while (true) {
    if (peek(0) != '\\') return std::nullopt;
    // The end code of the document's own environment may close what its
    // begin code opened: the caller's loop looks at it afresh.
    if (run_environment_end()) return ast::Blocks{};
    if (auto name = peek_env_after("\\begin")) {
      // A formula, or an environment TeX sets within the line that the
      // paragraph's text goes on after: the paragraph reads it.
      if (support::math_env(*name) || inline_environment_code(*name, true)) return std::nullopt;
      return parse_environment(*name);
    }
    if (!try_expand_macro()) break;
  }
  auto name = peek_control_word();
  if (!name) return std::nullopt;
  if (auto intrinsic = support::section_intrinsic(*name)) return support::one_block(section_header(*name, *intrinsic));
  if (support::one_of(*name, "def", "gdef", "edef", "xdef", "@namedef", "let", "newcommand", "renewcommand",
                      "providecommand", "DeclareRobustCommand", "newenvironment", "renewenvironment"))
    return parse_macro_definition(*name);
  if (*name == "bibitem" && !find_macro(*name)) {
    consume_control_word();
    return support::one_block(bibliography_entry());
  }
  if (support::letter_paragraph(*name) && !find_macro(*name)) {
    consume_control_word();
    return letter_paragraphs(*name);
  }
  if (support::one_of(*name, "title", "subtitle", "author", "date")) {
    consume_control_word();
    capture_meta(*name);
    return ast::Blocks{};
  }
  if (*name == "makeatletter" || *name == "makeatother") {
    consume_control_word();
    at_letter = *name == "makeatletter";
    return ast::Blocks{};
  }
  if (support::block_command(*name)) {
    consume_control_word();
    skip_command_args(*name);
    return ast::Blocks{};
  }
  return std::nullopt;
}

Block Parser::section_header(const std::string& name, std::int32_t intrinsic) {
  consume_control_word();
  bool starred = false;
  if (argument_follows('*')) {
    bump();
    skip_spaces_tabs();
    starred = true;
  }
  if (argument_follows('[')) read_optional_raw();
  std::optional<std::string> label;
  ast::Inlines title = parse_group_inlines_capturing_label(label);
  skip_block_ws();
  if (at_control_word("label")) {
    consume_control_word();
    if (auto raw = read_group_raw()) label = label_identifier(support::utf8(*raw));
  }
  std::int32_t level = std::max(1, intrinsic - level_base + 1);
  ast::Attr attr;
  if (label) {
    attr.identifier = *label;
  } else {
    attr.identifier = assign_id(ast::to_plain_text(title));
  }
  if (starred) attr.classes.push_back("unnumbered");
  else number_heading(name, intrinsic);
  return Block::header(level, std::move(attr), std::move(title));
}

std::string Parser::assign_id(std::string_view text) {
  std::string base;
  if (has(Extension::gfm_auto_identifiers)) base = ast::slug_gfm(text);
  else if (has(Extension::auto_identifiers)) base = ast::slug(text);
  else return {};
  return anchors->ids.assign_with_separator(base, '-');
}

void Parser::expect_label(std::string_view label) {
  std::uint32_t& state = anchors->labels.get(label);
  if (state == 0) state = 1;
  anchors->ids.reserve_native(label);
}

bool Parser::claim_label(std::string_view label) {
  std::uint32_t& state = anchors->labels.get(label);
  const std::uint32_t was = state;
  state = 2;
  // A label met only now (made by a macro) may still find its name free.
  return was == 1 || (was == 0 && anchors->ids.reserve_new(label));
}

std::string Parser::label_identifier(std::string_view label) {
  // Trimmed as the names reserved before reading are.
  label = white_space::trim(label);
  if (claim_label(label)) return std::string(label);
  return anchors->ids.assign_with_separator(label, '-');
}

ast::Inlines Parser::parse_group_inlines_capturing_label(std::optional<std::string>& label) {
  if (!argument_follows('{')) return {};
  bump();
  ast::Inlines inlines = parse_opened_nested(InlineStop::Group);
  if (peek(0) == '}') bump();
  ast::Inlines kept;
  kept.reserve(inlines.size());
  for (auto& inl : inlines) {
    if (auto* span = inl.get_if<Inline::Span>(); span && span->content.empty()) {
      const auto& attrs = span->attr->attributes;
      if (std::any_of(attrs.begin(), attrs.end(), [](const auto& kv) { return kv.first == "label"; })) {
        label = span->attr->identifier.str();
        continue;
      }
    }
    kept.push_back(std::move(inl));
  }
  return kept;
}

ast::Inlines Parser::read_caption(std::optional<std::string>& label) {
  consume_control_word();
  // "\caption*": an unnumbered caption is the float's or table's caption too.
  if (peek(0) == '*') bump();
  if (argument_follows('[')) read_optional_raw();
  return parse_group_inlines_capturing_label(label);
}

// An entry of a bibliography is a paragraph of its own. It opens with an
// anchor named by its key, holding the label the entry shows in brackets
// when one is given ("\bibitem[Knuth84]{knuth}").
Block Parser::bibliography_entry() {
  ast::Inlines label;
  if (auto raw = read_optional_raw()) label = support::trim_inlines(tables::parse_cell_inlines(*this, *raw));
  if (!label.empty()) {
    // The brackets join the label's text where it starts and ends with text.
    if (auto* s = label.front().get_if<Inline::Str>()) s->text = "[" + std::string(s->text.view());
    else label.insert(label.begin(), Inline::str("["));
    if (auto* s = label.back().get_if<Inline::Str>()) s->text = std::string(s->text.view()) + "]";
    else label.push_back(Inline::str("]"));
  }
  ast::Attr attr;
  // A key given twice names the first entry only: identifiers stay unique.
  std::string key = support::utf8(support::trim_ws(read_group_raw().value_or(U"")));
  if (!key.empty() && claim_label(key)) attr.identifier = std::move(key);
  bool labelled = !label.empty();
  ast::Inlines text;
  text.push_back(Inline::span(std::move(attr), std::move(label)));
  if (labelled) text.push_back(Inline::space());
  for (auto& i : support::trim_inlines(parse_inlines(InlineStop::Paragraph))) text.push_back(std::move(i));
  return Block::para(std::move(text));
}

ast::Blocks Parser::letter_paragraphs(const std::string& name) {
  ast::Inlines text;
  // The names the class prints before the copies' and enclosures' lists.
  if (name == "cc" || name == "encl") {
    const auto& label = name == "cc" ? letter_cc_label : letter_encl_label;
    if (label && !label->empty()) {
      text = *label;
      text.push_back(Inline::str(":"));
    } else {
      text.push_back(Inline::str(name + ":"));
    }
    text.push_back(Inline::space());
  }
  for (auto& i : support::trim_inlines(parse_group_inlines())) text.push_back(std::move(i));
  ast::Blocks out;
  // The place and date line, then the subject, come between the addresses
  // and the salutation.
  if (name == "opening") {
    ast::Inlines when;
    bool copy = charge_copy({&letter_place, &letter_date, &letter_subject});
    if (letter_place && copy) when = *letter_place;
    if (letter_date && !letter_date->empty() && copy) {
      if (!when.empty()) {
        when.push_back(Inline::str(","));
        when.push_back(Inline::space());
      }
      when.insert(when.end(), letter_date->begin(), letter_date->end());
    }
    if (!when.empty()) out.push_back(Block::para(std::move(when)));
    if (letter_subject && !letter_subject->empty() && copy) out.push_back(Block::para(*letter_subject));
  }
  out.push_back(Block::para(std::move(text)));
  if (name == "closing" && signature() && !signature()->empty() && charge_copy({&signature()}))
    out.push_back(Block::para(*signature()));
  return out;
}

void Parser::capture_meta(const std::string& name) {
  read_optional_raw();
  skip_spaces_tabs();
  if (name == "author") {
    std::u32string raw = read_group_raw().value_or(U"");
    shared_->meta_source.insert_or_assign(name, raw);
    std::vector<ast::MetaValue> authors;
    for (const auto& piece : support::split_on_command(raw, "and")) {
      std::u32string text = support::trim_ws(piece);
      if (text.empty()) continue;
      auto c = child(std::move(text), false);
      if (!c) continue;
      authors.push_back(ast::MetaValue::inlines(support::trim_inlines(c->parse_inlines(InlineStop::Paragraph))));
    }
    meta.insert("author", ast::MetaValue::list(std::move(authors)));
    return;
  }
  // The source is kept for the kernel's \@title and \@date.
  std::u32string source;
  std::u32string* outer = recorder_;
  if (!outer) recorder_ = &source;
  meta.insert(name, ast::MetaValue::inlines(parse_group_inlines()));
  recorder_ = outer;
  if (!outer && source.size() >= 2 && source.front() == '{' && source.back() == '}')
    shared_->meta_source.insert_or_assign(name, source.substr(1, source.size() - 2));
}

}  // namespace velorin::readers::latex
