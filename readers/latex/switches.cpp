// Font declarations, accents and the symbol commands.
#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "readers/latex/support.hpp"

namespace velorin::readers::latex::support {

std::optional<Switch> switch_kind(std::string_view name) { return std::nullopt; }

ast::Inline wrap_switch(Switch kind, ast::Inlines inls) {
  switch (kind) {
    case Switch::Bold: return ast::Inline::strong(std::move(inls));
    case Switch::Italic: return ast::Inline::emph(std::move(inls));
    case Switch::SmallCaps: return ast::Inline::small_caps(std::move(inls));
    case Switch::Typewriter: break;
  }
  return ast::Inline::code(ast::Attr{}, ast::to_plain_text(inls));
}

std::optional<std::string_view> symbol_text(std::string_view name) { return std::nullopt; }

std::string resolve_accent_base(std::u32string_view text) { return utf8(text); }

std::string apply_accent(Accent accent, std::string_view base) {
  static constexpr char32_t kMarks[] = {0x301, 0x300, 0x302, 0x303, 0x308, 0x304, 0x307,
                                        0x327, 0x30C, 0x306, 0x30B, 0x30A, 0x328};
  if (base.empty()) return {};
  std::size_t i = 0;
  char32_t first = unicode::decode_utf8(base, i);
  std::string out;
  append(out, first);
  append(out, kMarks[static_cast<int>(accent)]);
  out.append(base.substr(i));
  return out;
}

}  // namespace velorin::readers::latex::support
