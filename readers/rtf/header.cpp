// The header tables: fonts, the stylesheet, lists, list overrides and the
// document information.
#include <algorithm>
#include <map>
#include <vector>

#include "core/limits.hpp"
#include "readers/common/inline_text.hpp"
#include "readers/common/white_space.hpp"
#include "readers/rtf/chars.hpp"
#include "readers/rtf/parser.hpp"

namespace velorin::readers::rtf::parser {

namespace {

std::uint8_t level_style(std::optional<std::int32_t> nfc) {
  if (!nfc) return 255;
  switch (*nfc) {
    case 0: return 2;   // Decimal
    case 1: return 4;   // UpperRoman
    case 2: return 3;   // LowerRoman
    case 3: return 6;   // UpperAlpha
    case 4: return 5;   // LowerAlpha
    case 23:
    case 255: return 255;
    default: return 0;  // DefaultStyle
  }
}

std::int32_t param_or_0(const Token& t) { return t.has_param ? t.param : 0; }

std::optional<std::int32_t> param_of(const Token& t) {
  return t.has_param ? std::optional<std::int32_t>(t.param) : std::nullopt;
}

}  // namespace

void Parser::apply_style_format(const inlines::StyleFormat& s, CharFormat& f) const {
  auto lay = [](std::uint8_t v, bool& flag) {
    if (v != 2) flag = v == 1;
  };
  lay(s.bold, f.bold);
  lay(s.italic, f.italic);
  lay(s.underline, f.underline);
  lay(s.strike, f.strike);
  lay(s.superscript, f.superscript);
  lay(s.subscript, f.subscript);
  lay(s.small_caps, f.small_caps);
  lay(s.caps, f.caps);
  lay(s.hidden, f.hidden);
  if (s.font) f.mono = mono_fonts_.count(*s.font) > 0;
}

void Parser::read_font_table() {
  unsigned open = 1;
  std::optional<std::int32_t> font;
  // The entry's name, at the entry's own depth (not its alternative or
  // panose groups): the symbol set's font named Symbol has Unicode
  // characters for its letters and signs.
  std::string name;
  unsigned name_depth = 0;
  auto end_entry = [&] {
    if (font) {
      auto it = pages_.fonts.find(*font);
      if (it != pages_.fonts.end() && it->second == chars::kSymbolSetPage && white_space::trim(name) == "Symbol")
        it->second = chars::kSymbolFontPage;
    }
    font.reset();
    name.clear();
  };
  Token t;
  while (next(t)) {
    pass_raw_trail(t, TextPage{font ? pages_.or_document(pages_.font(*font)) : pages_.document});
    if (font && open == name_depth && (t.kind == Token::Kind::Char || t.kind == Token::Kind::Space) &&
        t.ch != ';' && name.size() < 64) {
      name += t.kind == Token::Kind::Space ? ' ' : static_cast<char>(t.ch & 0x7F);
    }
    if (t.kind == Token::Kind::GroupStart) {
      ++open;
    } else if (t.kind == Token::Kind::GroupEnd) {
      if (open == 1) {
        end_entry();
        return;
      }
      --open;
      if (open < name_depth) end_entry();
    } else if (t.is_word("f")) {
      end_entry();
      font = param_of(t);
      name_depth = open;
    } else if (t.is_word("fmodern")) {
      if (font) mono_fonts_.insert(*font);
    } else if (t.is_word("fcharset") || t.is_word("cpg")) {
      if (font) pages_.entry_word(*font, t);
    } else if (t.kind == Token::Kind::Char && t.ch == ';' && open == name_depth) {
      end_entry();
    }
  }
}

void Parser::read_stylesheet() {
  Token t;
  std::map<std::int32_t, std::int32_t> based_on;  // style -> the style it is based on
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) break;
    if (t.kind != Token::Kind::GroupStart) continue;
    if (const Token* star = peek(); star && star->is_symbol('*')) next(t);
    std::optional<std::int32_t> number, outline, base;
    inlines::StyleFormat style;
    // The entry's font sets the page of its raw bytes (in its name).
    GroupPages entry(pages_, group_page(), false);
    while (next(t)) {
      pass_raw_trail(t, entry.page());
      if (t.kind == Token::Kind::GroupStart) {
        drop_group(entry.group_page());
      } else if (t.kind == Token::Kind::GroupEnd) {
        if (number) {
          if (outline) style_outlines_.insert_or_assign(*number, *outline);
          if (base) based_on.insert_or_assign(*number, *base);
          stylesheet_.insert_or_assign(*number, style);
        }
        break;
      } else if (t.kind == Token::Kind::ControlWord) {
        entry.take(t);
        if (t.name == "s") {
          if (!number) number = param_or_0(t);
        } else if (t.name == "outlinelevel") {
          outline = param_or_0(t);
        } else if (t.name == "sbasedon") {
          base = param_or_0(t);
        } else {
          style.apply_control(t.name, t.has_param, t.param);
        }
      }
    }
  }
  // A style based on a heading style is a heading of its level unless it
  // says otherwise (a title style based on "Heading 2").
  std::vector<std::pair<std::int32_t, std::int32_t>> inherited;
  for (const auto& [style, first] : based_on) {
    if (style_outlines_.count(style)) continue;
    std::int32_t base = first;
    for (std::size_t step = 0; step < core::limits::kRtfStyleChain && base != style; ++step) {
      if (auto it = style_outlines_.find(base); it != style_outlines_.end()) {
        inherited.emplace_back(style, it->second);
        break;
      }
      auto next_base = based_on.find(base);
      if (next_base == based_on.end()) break;
      base = next_base->second;
    }
  }
  for (const auto& [style, level] : inherited) style_outlines_.insert_or_assign(style, level);
}

void Parser::read_list_table() {
  Token t;
  // The page of each group entered, as its font switches set it: the raw
  // bytes of the groups passed over are read in it.
  GroupPages open(pages_, group_page(), false);
  // Enters a group whose "{" was read when its destination is `word`.
  auto opens = [&](std::string_view word) {
    bool ignorable = false;
    const Token* name = destination_name(ignorable);
    if (!name || name->name != word) return false;
    open.take(t);
    if (ignorable) next(t);
    next(t);
    return true;
  };
  auto follow = [&] {
    pass_raw_trail(t, open.page());
    open.take(t);
  };
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) return;
    if (t.kind != Token::Kind::GroupStart) {
      follow();
      continue;
    }
    if (!opens("list")) {
      drop_group(open.group_page());
      continue;
    }
    std::vector<emitter::LevelDef> levels;
    std::vector<bool> numberless;  // each level's: its number shows nothing
    std::optional<std::int32_t> id;
    while (next(t)) {
      if (t.kind == Token::Kind::GroupEnd) {
        open.take(t);
        if (id) list_table_.insert_or_assign(*id, std::make_shared<const std::vector<emitter::LevelDef>>(std::move(levels)));
        break;
      }
      if (t.kind != Token::Kind::GroupStart) {
        follow();
        if (t.is_word("listid")) id = param_of(t);
        continue;
      }
      if (!opens("listlevel")) {
        drop_group(open.group_page());
        continue;
      }
      emitter::LevelDef level;
      std::optional<std::int32_t> nfc;
      // The level text: a length byte, then characters, each a level's
      // number (a byte below 9) or text.
      bool literal = true;
      std::vector<std::size_t> numbers;
      while (next(t)) {
        if (t.kind == Token::Kind::GroupStart) {
          bool ignorable = false;
          if (const Token* name = destination_name(ignorable); name && name->name == "leveltext") {
            std::size_t k = ignorable ? 2 : 1;
            while (const Token* p = peek(k)) {
              if (p->kind != Token::Kind::ControlWord && p->kind != Token::Kind::Space) {
                if (p->kind != Token::Kind::HexByte) break;
                literal = false;
                for (unsigned i = 0, n = static_cast<unsigned char>(p->ch); i < n; ++i) {
                  const Token* c = peek(++k);
                  if (!c || c->kind != Token::Kind::HexByte || static_cast<unsigned char>(c->ch) >= 9) {
                    literal = true;
                    break;
                  }
                  numbers.push_back(static_cast<unsigned char>(c->ch));
                }
                break;
              }
              ++k;
            }
          }
          drop_group(open.group_page());
          continue;
        }
        follow();
        if (t.kind == Token::Kind::GroupEnd) {
          level.style = level_style(nfc);
          // No number and no text, nor the number of a level above that
          // has one: the paragraphs show no label and are not list items
          // (headings that carry outline numbering).
          numberless.push_back(nfc == 255);
          const bool unlabelled = std::all_of(numbers.begin(), numbers.end(),
                                              [&](std::size_t at) { return at < numberless.size() && numberless[at]; });
          if (nfc == 255 && !literal && unlabelled) level.style = emitter::kNoLabel;
          levels.push_back(level);
          break;
        } else if (t.is_word("levelnfc")) {
          nfc = param_of(t);
        } else if (t.is_word("levelnfcn")) {
          if (!nfc) nfc = param_of(t);
        } else if (t.is_word("levelstartat") && t.has_param) {
          level.start = t.param;
        }
      }
    }
  }
}

void Parser::read_list_override_table() {
  Token t;
  // As in the list table, the groups' font switches set their pages.
  GroupPages open(pages_, group_page(), false);
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) return;
    if (t.kind != Token::Kind::GroupStart) {
      pass_raw_trail(t, open.page());
      open.take(t);
      continue;
    }
    bool ignorable = false;
    const Token* name = destination_name(ignorable);
    if (!name || name->name != "listoverride") {
      drop_group(open.group_page());
      continue;
    }
    open.take(t);
    if (ignorable) next(t);
    next(t);
    std::optional<std::int32_t> number, id;
    while (next(t)) {
      if (t.kind == Token::Kind::GroupStart) {
        drop_group(open.group_page());
        continue;
      }
      pass_raw_trail(t, open.page());
      open.take(t);
      if (t.kind == Token::Kind::GroupEnd) {
        if (number && id) list_overrides_.insert_or_assign(*number, *id);
        break;
      } else if (t.is_word("ls")) {
        number = param_of(t);
      } else if (t.is_word("listid")) {
        id = param_of(t);
      }
    }
  }
}

void Parser::read_info() {
  static constexpr std::string_view kFields[] = {"title",   "author",  "subject",  "comment",  "company",
                                                 "doccomm", "manager", "keywords", "operator", "category"};
  Token t;
  // The information group's font switches set the page its fields start in.
  GroupPages open(pages_, group_page(), false);
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) return;
    if (t.kind != Token::Kind::GroupStart) {
      pass_raw_trail(t, open.page());
      open.take(t);
      continue;
    }
    if (const Token* star = peek(); star && star->is_symbol('*')) next(t);
    std::string_view field;
    if (const Token* name = peek(); name && name->kind == Token::Kind::ControlWord) {
      field = name->name;
      next(t);
    }
    std::string text = collect_text(open.group_page());
    for (std::string_view known : kFields) {
      if (field != known) continue;
      ast::Inlines words = inline_text::words_to_inlines(text);
      if (!words.empty()) meta_.insert(ast::Text(field), ast::MetaValue::inlines(std::move(words)));
    }
  }
}

}  // namespace velorin::readers::rtf::parser
