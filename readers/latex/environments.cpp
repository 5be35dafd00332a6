// Environments met at the start of a block.
#include "core/stack.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex {

using ast::Block;
using core::extensions::Extension;

std::u32string Parser::read_environment_source(std::u32string_view name) {
  std::u32string marker = U"\\end{" + std::u32string(name) + U"}";
  std::u32string text;
  while (!lookahead_starts_with(marker)) {
    char32_t c = bump();
    if (c == kNone) break;
    text.push_back(c);
  }
  return text;
}

std::optional<ast::Blocks> Parser::parse_environment(const std::u32string& name) {
  return core::stack::ensure_writer_stack([&]() -> std::optional<ast::Blocks> {
    consume_env_marker("\\begin");
    if (name == U"document") {
      ast::Blocks body = parse_blocks(StopAt::end_of(name));
      consume_env_marker("\\end");
      return body;
    }
    if (has(Extension::raw_tex)) {
      std::u32string raw = U"\\begin{" + name + U"}";
      while (!env_after_is("\\end", name)) {
        char32_t c = bump();
        if (c == kNone) break;
        raw.push_back(c);
      }
      raw += U"\\end{" + name + U"}";
      consume_env_marker("\\end");
      return support::one_block(Block::raw_block("latex", support::utf8(raw)));
    }
    ast::Blocks body = parse_blocks(StopAt::end_of(name));
    consume_env_marker("\\end");
    ast::Attr attr;
    attr.classes.push_back(support::utf8(name));
    return support::one_block(Block::div(std::move(attr), std::move(body)));
  });
}

}  // namespace velorin::readers::latex
