#include "readers/rtf/parser.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/rtf/chars.hpp"

namespace velorin::readers::rtf::parser {

namespace {

constexpr unsigned kMaxDepth = core::limits::kRtfGroupDepth;

// Destinations dropped with everything in them.
bool is_skipped_destination(std::string_view n) {
  static constexpr std::string_view kSkipped[] = {
      "colortbl", "listtext", "revtbl", "rsidtbl", "generator", "filetbl", "pgdsctbl", "header", "headerl",
      "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "pnseclvl", "pn", "pntext", "pntxta",
      "pntxtb", "themedata", "colorschememapping", "latentstyles", "datastore", "nonshppict", "xmlnstbl",
      "wgrffmtfilter", "template", "fchars", "lchars", "atnid", "atnauthor", "annotation",
      // What a reader without nested tables shows in their place.
      "nonesttables",
      // Footnote separators, index and contents entries, and the marks of
      // a comment's range: never text of the page.
      "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "ftncn", "aftncn", "xe", "tc", "txe", "rxe", "atrfstart",
      "atrfend"};
  for (std::string_view s : kSkipped) {
    if (s == n) return true;
  }
  return false;
}

bool toggle(const Token& t) { return !(t.has_param && t.param == 0); }
std::int32_t param_or_0(const Token& t) { return t.has_param ? t.param : 0; }

bool is_underline_word(std::string_view n) {
  return n == "uld" || n == "ulw" || n == "uldb" || n == "ulth" || n == "ulthd" || n == "uldash" ||
         n == "ulwave" || n == "uldashd" || n == "ulhwave" || n == "uldashdd";
}

// The character of a control symbol, or none for the ignored ones.
std::optional<char32_t> symbol_char(char32_t c) {
  switch (c) {
    case '\\': return U'\\';
    case '{': return U'{';
    case '}': return U'}';
    case '~': return U'\u00A0';
    case '-': return U'\u00AD';
    case '_': return U'\u2011';
    default: return std::nullopt;
  }
}

// A Unicode escape's value: a scalar to push, or nothing while a surrogate
// pair is incomplete or the value is no scalar. `high` holds a waiting high
// surrogate, 0 when there is none.
std::optional<char32_t> decode_unicode(const Token& t, std::uint32_t& high) {
  std::int64_t v = param_or_0(t);
  if (v < 0) v = v < -65535 ? 0 : v + 65536;
  auto u = static_cast<std::uint32_t>(v);
  if (u >= 0xDC00 && u <= 0xDFFF) {
    std::uint32_t h = high;
    high = 0;
    if (h == 0) return std::nullopt;
    return static_cast<char32_t>(0x10000 + (h - 0xD800) * 1024 + (u - 0xDC00));
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    high = u;
    return std::nullopt;
  }
  high = 0;
  if (u > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(u);
}

// Whether the braces that follow unescaped lead bytes of a double-byte
// page are trail bytes: only where taking them all as such leaves the
// groups of the input balanced. One stray byte before a "}" (a Latin-1
// letter in a file that names a Japanese page) must not undo the group
// structure; raw double-byte text from a writer that does not escape its
// bytes keeps its characters. The input is read with the reader's own
// tokens, and a byte is a lead byte in the page the reader reads it in:
// its font's, as the groups switch fonts, or the document's.
bool brace_trails_balance(std::string_view in) {
  lexer::Lexer lex(in);
  Pages pages;
  GroupPages groups(pages, 0, false);
  std::size_t table = 0;  // the depth of the font table, 0 outside it
  // The font table's entry being read, while `in_entry`.
  std::int32_t entry = 0;
  bool in_entry = false;
  std::size_t entry_depth = 0;
  // Counts the groups both ways: braces after raw lead bytes as trail bytes,
  // and as structure. Trail bytes win unless only structure balances, so one
  // stray byte cannot undo the groups, and a truncated file or single-byte
  // characters elsewhere do not turn a real pair into two pieces.
  std::int64_t as_trail = 0, as_structure = 0;
  bool trail_ok = true, structure_ok = true;
  bool any = false;
  Token t;
  while (lex.next(t)) {
    switch (t.kind) {
      case Token::Kind::GroupStart:
        ++as_trail;
        ++as_structure;
        groups.take(t);
        break;
      case Token::Kind::GroupEnd:
        trail_ok = trail_ok && --as_trail >= 0;
        structure_ok = structure_ok && --as_structure >= 0;
        // A "}" too many leaves the document's group open.
        if (groups.depth() > 1) groups.take(t);
        if (groups.depth() < entry_depth) in_entry = false;
        if (groups.depth() < table) table = 0;
        break;
      case Token::Kind::ControlWord:
        if (table && t.name == "f") {
          entry = param_or_0(t);
          in_entry = true;
          entry_depth = groups.depth();
        } else if (table) {
          if (in_entry) pages.entry_word(entry, t);
        } else if (t.name == "fonttbl") {
          table = groups.depth();
        } else if (pages.switched(t)) {
          groups.take(t);
        } else {
          pages.header_word(t);
        }
        break;
      case Token::Kind::Char: {
        if (t.ch == ';') in_entry = false;
        if (t.ch < 0x80 || !lex.bytes()) break;
        // The font table's bytes are in the page of the entry they are in.
        const TextPage page = table ? TextPage{pages.or_document(in_entry ? pages.font(entry) : 0)} : groups.page();
        auto next = lex.peek_byte();
        if (!next || !page.pairs || !chars::is_lead_byte(page.page, static_cast<unsigned char>(t.ch)) ||
            !chars::is_written_trail_byte(page.page, *next) ||
            ((*next == '\\' || *next == '{' || *next == '}') && !chars::is_raw_control_trail(page.page, *next)))
          break;
        if (*next == '{' || *next == '}') {
          any = true;
          if (*next == '{') ++as_structure;
          else structure_ok = structure_ok && --as_structure >= 0;
        }
        lex.skip_byte();  // its trail byte
        break;
      }
      default: break;
    }
  }
  trail_ok = trail_ok && as_trail == 0;
  structure_ok = structure_ok && as_structure == 0;
  return any && (trail_ok || !structure_ok);
}

}  // namespace

Parser::Parser(std::string_view input)
    : lexer_(input), padding_(budget::PaddingBudget::for_input(input.size())), groups_(1) {
  emitters_.emplace_back(padding_);
  raw_brace_trails_ = lexer_.bytes() && brace_trails_balance(input);
  // Without bookmarks there is nothing a link could keep.
  if (input.find("bkmkstart") != std::string_view::npos) linked_ = linked_bookmarks(input);
}

bool Parser::next(Token& t) {
  if (!lookahead_.empty()) {
    t = lookahead_.front();
    lookahead_.pop_front();
    return true;
  }
  return lexer_.next(t);
}

const Token* Parser::peek(std::size_t k) {
  while (lookahead_.size() <= k) {
    Token t;
    if (!lexer_.next(t)) return nullptr;
    lookahead_.push_back(t);
  }
  return &lookahead_[k];
}

void Parser::drop_group(std::uint16_t group_page, bool name) {
  GroupPages open(pages_, group_page, name);
  Token t;
  while (next(t)) {
    pass_raw_trail(t, open.page());
    open.take(t);
    if (open.closed()) return;
  }
}

void Parser::drop_group() { drop_group(group_page()); }

void GroupPages::take(const Token& t) {
  if (t.kind == Token::Kind::GroupStart) {
    open_.push_back(group_page());
  } else if (t.kind == Token::Kind::GroupEnd) {
    if (!open_.empty()) open_.pop_back();
  } else if (auto page = pages_.switched(t); page && !open_.empty()) {
    open_.back() = *page;
  }
}

const Token* Parser::destination_name(bool& ignorable) {
  const Token* first = peek(0);
  ignorable = first && first->is_symbol('*');
  const Token* name = ignorable ? peek(1) : first;
  return name && name->kind == Token::Kind::ControlWord ? name : nullptr;
}

GroupState& Parser::state() {
  if (groups_.empty()) groups_.emplace_back();
  return groups_.back();
}

std::uint16_t Pages::font(std::int32_t f) const {
  auto it = fonts.find(f);
  return it != fonts.end() ? it->second : 0;
}

TextPage Pages::text_page(std::uint16_t group_page, bool name) const {
  const std::uint16_t page = or_document(group_page);
  if (!chars::is_symbol_page(page)) return {page, true};
  return {name ? document : page, false};
}

std::optional<std::uint16_t> Pages::switched(const Token& t) const {
  if (t.kind != Token::Kind::ControlWord) return std::nullopt;
  if (t.name == "f") return font(param_or_0(t));
  if (t.name == "plain") return default_font ? font(*default_font) : 0;
  return std::nullopt;
}

void Pages::header_word(const Token& t) {
  std::string_view n = t.name;
  if (n == "ansicpg") {
    // A page outside the 16-bit numbers names none.
    if (t.has_param && t.param > 0 && t.param <= 0xFFFF) document = static_cast<std::uint16_t>(t.param);
  } else if (n == "ansi") {
    document = 1252;
  } else if (n == "mac") {
    document = 10000;
  } else if (n == "pc") {
    document = 437;
  } else if (n == "pca") {
    document = 850;
  } else if (n == "deff") {
    default_font = param_or_0(t);
  }
}

void Pages::entry_word(std::int32_t f, const Token& t) {
  if (t.name == "fcharset") {
    if (auto page = chars::charset_code_page(param_or_0(t))) fonts[f] = *page;
  } else if (t.name == "cpg") {
    if (t.has_param && t.param > 0 && t.param <= 0xFFFF) fonts[f] = static_cast<std::uint16_t>(t.param);
  }
}

std::uint16_t Parser::code_page() {
  // Text in no font, in a font of no known character set and in a
  // paragraph style's font is in the document's page.
  return pages_.or_document(group_page());
}

bool Parser::is_page_byte(const Token& t, std::uint16_t page) const {
  if (t.kind == Token::Kind::HexByte) return true;
  if (t.kind != Token::Kind::Char || t.ch > 0xFF) return false;
  // A symbol font draws its own characters for ASCII letters too.
  return (t.ch >= 0x80 && lexer_.bytes()) || (t.ch >= 0x20 && t.ch < 0x80 && chars::is_symbol_page(page));
}

void Parser::push_byte(unsigned char b, bool raw) {
  chars::page_byte(code_page(), b, bytes_, [this](char32_t c) { push_char(c); }, true, raw);
}

template <typename Out>
bool Parser::take_trail(const Token& t, chars::PageBytes& pending, Out&& out) {
  const bool ascii = (t.kind == Token::Kind::Char && t.ch < 0x80) || t.kind == Token::Kind::Space ||
                     (t.kind == Token::Kind::ControlSymbol && (t.ch == '\\' || t.ch == '{' || t.ch == '}'));
  const auto b = static_cast<unsigned char>(t.kind == Token::Kind::Space ? U' ' : t.ch);
  if (!ascii || !pending.wants_trail(b, t.kind == Token::Kind::ControlSymbol)) return false;
  pending.add_trail(b, out);
  return true;
}

template <typename Out>
void Parser::take_raw_trail(const Token& t, chars::PageBytes& pending, Out&& out) {
  // Other ASCII trail bytes come as their own tokens; only these three
  // would be read as controls. A token already looked at ahead stays.
  if (t.kind != Token::Kind::Char || !lookahead_.empty()) return;
  auto b = lexer_.peek_byte();
  if (!b) return;
  if (*b == '\\' ? pending.wants_raw_control(*b)
                  : (*b == '{' || *b == '}') && raw_brace_trails_ && pending.wants_raw_control(*b)) {
    lexer_.skip_byte();
    pending.add_trail(*b, out);
  }
}

void Parser::pass_raw_trail(const Token& t, TextPage page) {
  // Only a byte above ASCII can open a two-byte character.
  if (t.kind != Token::Kind::Char || t.ch < 0x80 || !page.pairs || !is_page_byte(t, page.page)) return;
  chars::PageBytes pending;
  auto none = [](char32_t) {};
  chars::page_byte(page.page, static_cast<unsigned char>(t.ch), pending, none, true, true);
  take_raw_trail(t, pending, none);
}

void Parser::set_font(std::int32_t font) {
  GroupState& g = state();
  g.format.mono = mono_fonts_.count(font) > 0;
  g.code_page = pages_.font(font);
}

const CharFormat& Parser::format() {
  static const CharFormat kPlain;
  return groups_.empty() ? kPlain : groups_.back().format;
}

void Parser::push_char(char32_t c) { em().push_char(c, format()); }

void Parser::push_space(char32_t c) {
  const CharFormat& f = format();
  em().text_since_pard = true;
  if (f.hidden) return;
  // Spaces in a monospace font are layout (indentation, aligned columns):
  // each one is kept as written, a tab as a tab.
  if (f.mono) {
    push_char(c);
    return;
  }
  em().flush_text();
  if (!em().pending_space) {
    CharFormat shown = f;
    shown.hidden = false;
    em().pending_space = shown;
  }
}

void Parser::process() {
  Token t;
  auto push = [this](char32_t c) { push_char(c); };
  while (next(t)) {
    if (bytes_.pending() && !is_page_byte(t, code_page())) {
      if (take_trail(t, bytes_, push)) continue;
      bytes_.flush(push);
    }
    if (skip_ > 0) {
      // The fallback of a Unicode escape: a group counts as one token.
      if (t.kind == Token::Kind::GroupStart) {
        drop_group();
        --skip_;
        continue;
      }
      if (t.kind == Token::Kind::GroupEnd) {
        skip_ = 0;
        return;
      }
      --skip_;
      continue;
    }
    switch (t.kind) {
      case Token::Kind::GroupStart: process_group(); break;
      case Token::Kind::GroupEnd: return;
      case Token::Kind::ControlWord: control_word(t); break;
      case Token::Kind::ControlSymbol:
        // A backslash at the end of a line is a paragraph break.
        if (t.ch == '\n' || t.ch == '\r') em().end_paragraph();
        else if (auto c = symbol_char(t.ch)) push_char(*c);
        break;
      case Token::Kind::HexByte:
        // An escaped line end breaks the paragraph as an escaped line feed
        // does, in every page; a character waiting for more bytes is cut
        // short there, as LibreOffice reads them.
        if (t.ch == '\n' || t.ch == '\r') {
          bytes_.flush(push);
          em().end_paragraph();
        } else {
          push_byte(static_cast<unsigned char>(t.ch));
        }
        break;
      case Token::Kind::Char:
        if (is_page_byte(t, code_page())) {
          push_byte(static_cast<unsigned char>(t.ch), true);
          take_raw_trail(t, bytes_, push);
        } else {
          push_char(t.ch);
        }
        break;
      case Token::Kind::Space: push_space(U' '); break;
      case Token::Kind::BinData: break;
    }
  }
  bytes_.flush(push);
}

void Parser::process_group() {
  ++depth_;
  if (depth_ > kMaxDepth) {
    drop_group();
    --depth_;
    return;
  }
  bool ignorable = false;
  const Token* name_token = destination_name(ignorable);
  std::string_view name = name_token ? name_token->name : std::string_view();
  using Handler = void (Parser::*)();
  Handler handler = nullptr;
  if (name == "info") handler = &Parser::read_info;
  else if (name == "fonttbl") handler = &Parser::read_font_table;
  else if (name == "stylesheet") handler = &Parser::read_stylesheet;
  else if (name == "listtable") handler = &Parser::read_list_table;
  else if (name == "listoverridetable") handler = &Parser::read_list_override_table;
  else if (name == "pict") handler = &Parser::read_picture;
  else if (name == "field") handler = &Parser::read_field;
  else if (name == "shpinst") handler = &Parser::read_shape;
  else if (name == "footnote") handler = &Parser::read_footnote;
  else if (name == "shppict") handler = &Parser::process;

  if (handler || name == "bkmkstart" || name == "bkmkend") {
    Token skipped;
    if (ignorable) next(skipped);
    next(skipped);
    if (name == "bkmkstart") read_bookmark(true);
    else if (name == "bkmkend") read_bookmark(false);
    else (this->*handler)();
  } else if (is_skipped_destination(name) || (ignorable && name != "nesttableprops") ||
             (name == "shprslt" && shape_read_)) {
    // A shape's result is its drawing again for readers without shapes.
    drop_group();
    if (name == "shprslt") shape_read_ = false;
  } else {
    const bool outer_shape_read = shape_read_;
    if (name == "shp" || name == "shprslt") shape_read_ = false;
    groups_.push_back(state());
    const std::size_t emitter_count = emitters_.size();
    emitter::Emitter::ScopeMark mark = em().list_scope();
    process();
    groups_.pop_back();
    if (emitters_.size() == emitter_count) em().close_list_scope(std::move(mark));
    if (name == "shp") shape_read_ = outer_shape_read;
  }
  --depth_;
}

namespace {

// The bit of a paragraph border side, 0 for any other word.
std::uint8_t paragraph_border_side(std::string_view n) {
  if (n == "brdrt") return 1;
  if (n == "brdrb") return 2;
  if (n == "brdrl") return 4;
  if (n == "brdrr") return 8;
  if (n == "box") return 15;
  if (n == "brdrbtw" || n == "brdrbar") return 16;
  return 0;
}

}  // namespace

void Parser::control_word(const Token& t) {
  std::string_view n = t.name;
  CharFormat* f = nullptr;
  auto fmt = [&]() -> CharFormat& {
    if (!f) f = &state().format;
    return *f;
  };
  if (n == "b") fmt().bold = toggle(t);
  else if (n == "i") fmt().italic = toggle(t);
  else if (n == "ul") fmt().underline = toggle(t);
  else if (is_underline_word(n)) fmt().underline = true;
  else if (n == "ulnone") fmt().underline = false;
  else if (n == "strike" || n == "striked") fmt().strike = toggle(t);
  else if (n == "super" || n == "superscript") fmt().superscript = toggle(t);
  else if (n == "sub" || n == "subscript") fmt().subscript = toggle(t);
  else if (n == "nosupersub") fmt().superscript = fmt().subscript = false;
  else if (n == "scaps") fmt().small_caps = toggle(t);
  else if (n == "caps") fmt().caps = toggle(t);
  else if (n == "v") fmt().hidden = toggle(t);
  else if (n == "plain") {
    fmt() = CharFormat{};
    state().code_page = *pages_.switched(t);
  } else if (n == "f") set_font(param_or_0(t));
  else if (n == "s") {
    std::int32_t s = param_or_0(t);
    paragraph_format_ = CharFormat{};
    if (auto it = stylesheet_.find(s); it != stylesheet_.end()) {
      apply_style_format(it->second, fmt());
      apply_style_format(it->second, paragraph_format_);
    }
    if (auto it = style_outlines_.find(s); it != style_outlines_.end()) em().outline_level = it->second;
  } else if (n == "par") {
    em().end_paragraph();
  } else if (n == "page" || n == "column") {
    // A page or column break parts the paragraph: the text on its two
    // sides is never one word. A cell's paragraph goes on over one.
    if (!em().in_table) em().end_paragraph();
  } else if (n == "sect") {
    em().end_section();
  } else if (n == "line" || n == "softline") {
    em().push_break(format());
  } else if (n == "tab") {
    push_space(U'\t');
  } else if (n == "pard") {
    CharFormat plain;
    if (auto it = stylesheet_.find(0); it != stylesheet_.end()) apply_style_format(it->second, plain);
    fmt() = plain;
    paragraph_format_ = plain;
    Emitter& e = em();
    auto outline = style_outlines_.find(0);
    e.outline_level = outline != style_outlines_.end() ? std::optional<std::int32_t>(outline->second) : std::nullopt;
    e.in_table = e.in_list = false;
    e.keep_list_scope();
    e.table_depth = 1;
    e.list_number = e.list_level = 0;
    e.levels.reset();
    e.text_since_pard = false;
    e.border_sides = 0;
    border_side_ = 0;
  } else if (auto side = paragraph_border_side(n)) {
    border_side_ = side;
    em().border_sides |= side;
  } else if (n == "brdrnone" || n == "brdrnil") {
    em().border_sides &= static_cast<std::uint8_t>(~border_side_);
  } else if (n.starts_with("clbrdr") || n.starts_with("trbrdr") || n.starts_with("pgbrdr") || n == "chbrdr") {
    border_side_ = 0;
  } else if (n == "intbl") {
    em().in_table = true;
  } else if (n == "itap") {
    Emitter& e = em();
    e.table_depth = param_or_0(t);
    e.in_table = e.table_depth > 0;
  } else if (n == "cell") {
    em().end_cell();
  } else if (n == "nestcell") {
    em().end_nested_cell();
  } else if (n == "row") {
    em().end_row();
  } else if (n == "nestrow") {
    em().end_nested_row();
  } else if (n == "trowd") {
    em().start_row_definition();
  } else if (n == "cellx") {
    em().add_cell_boundary(param_or_0(t));
  } else if (n == "trleft") {
    em().set_row_left(param_or_0(t));
  } else if (n == "clvmgf" || n == "clvmrg") {
    em().mark_vertical_merge(n == "clvmgf");
  } else if (n == "ls") {
    Emitter& e = em();
    if (t.has_param) {
      std::int32_t id = t.param;
      if (auto it = list_overrides_.find(t.param); it != list_overrides_.end()) id = it->second;
      auto lt = list_table_.find(id);
      e.levels = lt != list_table_.end() ? lt->second : nullptr;
      e.list_number = t.param;
    } else {
      e.list_number = 0;
      e.levels.reset();
    }
    e.in_list = true;
    e.keep_list_scope();
  } else if (n == "ilvl") {
    // A level set after the paragraph's text (since its last \pard) is
    // passed over: the paragraph keeps its level, as LibreOffice shows it
    // (which gives the level to the paragraphs after).
    if (!em().text_since_pard) {
      em().list_level = std::clamp(param_or_0(t), 0, emitter::kListLevels - 1);
      em().list_level_set();
    }
  } else if (n == "outlinelevel") {
    em().outline_level = param_or_0(t);
  } else if (n == "u") {
    handle_unicode(t);
  } else if (n == "uc") {
    state().uc = t.has_param ? std::max(t.param, 0) : 1;
  } else if (n == "ansicpg" || n == "ansi" || n == "mac" || n == "pc" || n == "pca" || n == "deff") {
    pages_.header_word(t);
  } else if (auto c = chars::special_char(n)) {
    push_char(*c);
  }
}

void Parser::handle_unicode(const Token& t) {
  if (auto c = decode_unicode(t, high_surrogate_)) push_char(*c);
  skip_ = groups_.empty() ? 1 : std::max(groups_.back().uc, 0);
}

std::string Parser::collect_text(std::uint16_t group_page, bool instruction) {
  std::string out;
  auto put = [&out](char32_t c) { unicode::append_utf8(out, c); };
  // Names and instructions are never a symbol font's letters: a bookmark
  // in a symbol font keeps the name its links give, a shape property its
  // name, a title its words.
  GroupPages open(pages_, group_page, true);
  chars::PageBytes pending;
  std::uint32_t high = 0;
  std::int64_t skip = 0;
  std::int32_t uc = groups_.empty() ? 1 : groups_.back().uc;
  Token t;
  while (next(t)) {
    const auto [page, pairs] = open.page();
    if (pending.pending() && !is_page_byte(t, page)) {
      if (take_trail(t, pending, put)) continue;
      pending.flush(put);
    }
    if (skip > 0) {
      if (t.kind == Token::Kind::GroupStart) {
        drop_group(open.group_page(), true);
        --skip;
        continue;
      }
      if (t.kind != Token::Kind::GroupEnd) {
        --skip;
        continue;
      }
      skip = 0;
    }
    if (is_page_byte(t, page)) {
      // Only raw bytes there are single: an escaped pair raises no doubt
      // about the braces after it.
      chars::page_byte(page, static_cast<unsigned char>(t.ch), pending, put, pairs || t.kind == Token::Kind::HexByte,
                       t.kind == Token::Kind::Char);
      take_raw_trail(t, pending, put);
      continue;
    }
    switch (t.kind) {
      case Token::Kind::GroupStart:
        // Data kept beside an instruction (a hyperlink's binary form in
        // "\*\datafield") is none of its text.
        if (instruction && peek(0) && peek(0)->is_symbol('*')) drop_group(open.group_page(), true);
        else open.take(t);
        break;
      case Token::Kind::GroupEnd:
        open.take(t);
        if (open.closed()) return out;
        break;
      case Token::Kind::Char: put(t.ch); break;
      case Token::Kind::Space: out += ' '; break;
      case Token::Kind::HexByte:
      case Token::Kind::BinData: break;
      case Token::Kind::ControlSymbol:
        if (auto c = symbol_char(t.ch)) put(*c);
        break;
      case Token::Kind::ControlWord:
        if (t.name == "u") {
          if (auto c = decode_unicode(t, high)) put(*c);
          skip = std::max(uc, 0);
        } else if (t.name == "uc") {
          uc = t.has_param ? std::max(t.param, 0) : 1;
        } else if (pages_.switched(t)) {
          open.take(t);
        } else if (instruction) {
          // The formatting of the instruction's runs: its switches are
          // text (an escaped backslash and "l"), never control words.
        } else if (auto c = chars::special_char(t.name)) {
          put(*c);
        }
        break;
    }
  }
  pending.flush(put);
  return out;
}

ast::Document Parser::finish(core::media::MediaBag& media) {
  while (emitters_.size() > 1) emitters_.pop_back();
  ast::Document doc;
  doc.blocks = emitters_.front().finish_blocks();
  doc.meta = std::move(meta_);
  media = std::move(media_);
  return doc;
}

}  // namespace velorin::readers::rtf::parser
