// Single characters and glyphs as inlines: italic letters, the styled
// alphabets, monospace, and combining marks.
#include "ast/unicode.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/inlines/render.hpp"

namespace velorin::writers::math::inlines {

namespace {

// Styles under which a letter is emphasised on its own. Bold is not among them, so bold letters
// come out upright.
bool italic_style(InlineStyle style) {
  return style == InlineStyle::Default || style == InlineStyle::Italic || style == InlineStyle::BoldItalic;
}

// The one character of a text, or nothing.
std::optional<char32_t> single_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  char32_t ch = unicode::decode_utf8(text, i);
  if (i != text.size()) return std::nullopt;
  return ch;
}

}  // namespace

ast::Inline italic(std::string_view text) {
  ast::Inlines content;
  content.push_back(ast::Inline::str(text));
  return ast::Inline::emph(std::move(content));
}

// The styled alphabet is tried first, then the few extra double-struck forms; a character with
// neither is returned unchanged, so mixed text such as "A+" is never refused.
std::string substitute_char(char32_t ch, LetterStyle letters) {
  if (auto form = symbols::styled_letter(letters, ch)) return std::move(*form);
  // Letterlike Symbols has double-struck forms of a few Greek letters and
  // of the summation sign.
  if (letters == LetterStyle::DoubleStruck) {
    switch (ch) {
      case 0x0393: return "\u213E";
      case 0x03A0: return "\u213F";
      case 0x03B3: return "\u213D";
      case 0x03C0: return "\u213C";
      case 0x2211: return "\u2140";
      default: break;
    }
  }
  return unicode::to_utf8(ch);
}

// Each decode_utf8 call advances i, which is what ends the loop.
std::string substitute_run(std::string_view text, LetterStyle letters) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) out += substitute_char(unicode::decode_utf8(text, i), letters);
  return out;
}

// An empty result means the style does not replace glyphs and the caller must choose between
// italic and plain. Monospace ignores the letter style.
std::optional<ast::Inline> style_glyph(char32_t ch, InlineStyle style, LetterStyle letters) {
  switch (style) {
    case InlineStyle::Monospace: return ast::Inline::code({}, unicode::to_utf8(ch));
    case InlineStyle::Alphabet: return ast::Inline::str(substitute_char(ch, letters));
    case InlineStyle::BoldAlphabet: {
      ast::Inlines content;
      content.push_back(ast::Inline::str(substitute_char(ch, letters)));
      return ast::Inline::strong(std::move(content));
    }
    default: return std::nullopt;
  }
}

Rendered render_char(char32_t ch, InlineStyle style, LetterStyle letters) {
  Rendered r;
  const bool letter = is_letter(ch);
  if ((letter || is_digit(ch)) && (style == InlineStyle::Alphabet || style == InlineStyle::BoldAlphabet)) {
    // Dereferenced without a test because style_glyph always returns a value for the two alphabet
    // styles. Class and limits keep the defaults of Rendered.
    r.inlines.push_back(*style_glyph(ch, style, letters));
    return r;
  }
  // Signs inside an alphabet also come here, so a '-' still turns into the minus sign and keeps
  // its binary class.
  CharGlyph g = char_glyph(ch);
  if (style == InlineStyle::Monospace) {
    r.inlines.push_back(ast::Inline::code({}, g.glyph));
  } else if (letter && italic_style(style)) {
    r.inlines.push_back(italic(g.glyph));
  } else {
    r.inlines.push_back(ast::Inline::str(g.glyph));
  }
  r.takes_limits = g.large_op;
  r.cls = g.cls;
  return r;
}

// A glyph of several characters cannot be substituted, so it goes straight to the italic or plain
// form.
ast::Inline style_single_glyph(std::string_view glyph, bool letterlike, InlineStyle style, LetterStyle letters) {
  if (auto ch = single_char(glyph))
    if (auto styled = style_glyph(*ch, style, letters)) return std::move(*styled);
  if (letterlike && italic_style(style)) return italic(glyph);
  return ast::Inline::str(glyph);
}

// A combining mark applies to the character before it, so it has to land inside the same string.
// The search goes down through emphasis to that string: emph("x") becomes emph("x" + mark).
// Several inlines, or another kind such as strong or code, give nothing.
std::optional<ast::Inlines> append_combining(ast::Inlines list, std::string_view mark) {
  if (list.size() != 1) return std::nullopt;
  ast::Inline& only = list.front();
  if (auto* s = only.get_if<ast::Inline::Str>()) {
    s->text += mark;
    return list;
  }
  if (auto* e = only.get_if<ast::Inline::Emph>()) {
    auto inner = append_combining(std::move(e->content), mark);
    if (!inner) return std::nullopt;
    e->content = std::move(*inner);
    return list;
  }
  return std::nullopt;
}

}  // namespace velorin::writers::math::inlines
