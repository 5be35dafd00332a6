// The command table of running text, font declarations and accents.
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex {

using ast::Inline;
using ast::Inlines;
using core::extensions::Extension;
using support::emit;

void Parser::exec_named(const std::string& name, Inlines& out, std::string& buf) {
  if (name == "label") {
    if (auto raw = read_group_raw()) {
      ast::Attr attr;
      std::string label = support::utf8(*raw);
      attr.identifier = label;
      attr.attributes.emplace_back("label", label);
      emit(out, buf, Inline::span(std::move(attr), {}));
    }
    return;
  }
  if (auto symbol = support::symbol_text(name)) {
    buf += *symbol;
    return;
  }
  if (has(Extension::raw_tex)) {
    emit(out, buf, Inline::raw_inline("latex", support::utf8(reconstruct_command(name))));
    return;
  }
  skip_adjacent_arguments();
}

void Parser::apply_switch(Switch kind, InlineStop mode, Inlines& out, std::string& buf) {
  consume_control_word();
  support::flush_buf(buf, out);
  Inlines rest = parse_inlines_nested(mode);
  if (kind == Switch::Typewriter) {
    out.push_back(support::wrap_switch(kind, std::move(rest)));
    return;
  }
  for (auto& i : support::extract_spaces(std::move(rest), [kind](Inlines c) { return support::wrap_switch(kind, std::move(c)); }))
    out.push_back(std::move(i));
}

void Parser::read_accent_symbol(Accent accent, std::string& buf) {
  skip_spaces_tabs();
  char32_t c = peek(0);
  std::string base;
  if (c == kNone) {
  } else if (c == '{') {
    base = support::resolve_accent_base(support::trim_ws(read_group_raw().value_or(U"")));
  } else if (c == '\\' && support::is_ascii_letter(peek(1))) {
    std::string word = consume_control_word();
    auto symbol = support::symbol_text(word);
    base = symbol ? std::string(*symbol) : word;
  } else if (c == '\\') {
    bump();
    char32_t d = bump();
    if (d != kNone) support::append(base, d);
  } else {
    support::append(base, bump());
  }
  buf += support::apply_accent(accent, base);
}

}  // namespace velorin::readers::latex
