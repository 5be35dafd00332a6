// Bare URLs, link targets, label text and the figure of a lone image.
#include <cctype>
#include <string>

#include "ast/unicode.hpp"
#include "core/uri.hpp"
#include "core/stack.hpp"
#include "readers/common/entities.hpp"
#include "readers/common/uri_schemes.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Inline;
using ast::Inlines;
using IKind = ast::Inline::Kind;

namespace {

bool is_scheme_char(char32_t c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }

bool is_trailing_punctuation(char32_t c) {
  switch (c) {
    case '!': case '"': case '\'': case '*': case ',': case '.': case ':': case ';': case '?': case '|': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

// The name is lower-cased first, so case does not matter.
bool is_scheme(std::string_view scheme) {
  std::string lower(scheme);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return url_schemes::is_scheme(lower) || lower == "javascript" || lower == "doi";
}

// Only the part before the first colon decides; what follows it is not looked at, and may even be
// empty.
bool is_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : text.substr(0, colon))
    if (!is_scheme_char(static_cast<unsigned char>(c))) return false;
  return is_scheme(text.substr(0, colon));
}

std::string encode_url_target(std::string_view url) {
  // The nine bytes the wiki escapes, and "<", ">" and controls, which
  // decoded references can bring into an address.
  return core::uri::percent_encode_if(url, [](std::string_view t, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // "%" is not in the set, so an escape already in the address, such as "%20", is not escaped a
    // second time.
    return c < 0x20 || c == 0x7F || std::string_view(" \"[]^`{|}<>").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

namespace {

// A reference that stands for a character a bare address ends at (white
// space, a control, "<" or ">"): the wiki ends the address before it.
bool ends_bare_address(Chars chars, std::size_t amp) {
  const auto ref = entities::read_reference(chars, amp, chars.size(), true);
  if (!ref) return false;
  const std::u32string c = unicode::to_utf32(ref->text);
  // Only a reference that yields exactly one character can end the address.
  return c.size() == 1 && (is_white_space(c[0]) || c[0] < 0x20 || c[0] == 0x7F || c[0] == 0xA0 || c[0] == '<' || c[0] == '>');
}

// A ";" that closes a reference at the end of an address stays in it.
bool closes_reference(Chars chars, std::size_t from, std::size_t semi) {
  // Walks back from the ";" over letters and digits to where the name or number begins. In "&amp;"
  // it stops at "a", just after "&"; in "&#38;" it stops at "3", after "&#".
  std::size_t k = semi;
  while (k > from && is_ascii_alnum(chars[k - 1])) --k;
  // A ";" with no name before it, or a name that reaches back to the start of the range, leaves no
  // room for the "&".
  if (k == semi || k == from) return false;
  auto all = [&](std::size_t i, bool (*test)(char32_t)) {
    for (; i < semi; ++i)
      if (!test(chars[i])) return false;
    return true;
  };
  if (chars[k - 1] == '&') return all(k, is_ascii_alpha);
  // The test of k - 1 against from comes before the read of chars[k - 2], which keeps that read
  // inside the range.
  if (chars[k - 1] != '#' || k - 1 == from || chars[k - 2] != '&') return false;
  // The hexadecimal form needs at least one digit after the "x", so "&#x;" does not count.
  if (chars[k] == 'x' || chars[k] == 'X')
    return k + 1 < semi && all(k + 1, [](char32_t c) { return c < 128 && std::isxdigit(static_cast<int>(c)) != 0; });
  return all(k, [](char32_t c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Returns the link and the position just after the address in the source, or nothing when the text
// at p is not an address. The checks on the scheme come first, so ordinary words are turned away
// before any address is scanned.
std::optional<std::pair<Inline, std::size_t>> bare_url(Chars chars, std::size_t p, SchemeRun* run) {
  const std::size_t n = chars.size();
  std::size_t s = p;
  // From any position inside a run measured earlier, the scheme characters end at the same place,
  // so the run is not walked again.
  if (run && run->start != kNone && p >= run->start && p < run->end) {
    s = run->end;  // the run from p ends where the run measured before does
  } else {
    while (s < n && is_scheme_char(chars[s])) ++s;
    if (run && s > p) *run = SchemeRun{p, s};
  }
  // No known scheme is longer than this: longer runs are not copied.
  constexpr std::size_t kLongestScheme = 64;
  if (s == p || s >= n || chars[s] != ':' || s - p > kLongestScheme) return std::nullopt;
  std::string scheme;
  // Narrowing to char loses nothing, because the run holds only ASCII letters, digits, "+", "-"
  // and ".".
  for (std::size_t k = p; k < s; ++k) scheme.push_back(static_cast<char>(chars[k]));
  if (!is_scheme(scheme)) return std::nullopt;
  // "::" after the name is a package path (File::Glob, APT::Get), not an
  // address.
  if (s + 1 < n && chars[s + 1] == ':') return std::nullopt;
  std::size_t e = s + 1;
  while (e < n) {
    const char32_t c = chars[e];
    if (is_white_space(c) || c == '<' || c == '>') break;
    if (c == '\'' && e + 1 < n && chars[e + 1] == '\'') break;
    // The wiki ends a bare address before these references, as it ends
    // it before the characters they stand for.
    if (c == '&' && ends_bare_address(chars, e)) break;
    ++e;
  }
  if (e == s + 1) return std::nullopt;
  // Trailing punctuation is not part of the URL, nor a closing bracket
  // without its opener.
  long paren = 0, square = 0, curly = 0;
  for (std::size_t k = p; k < e; ++k) {
    switch (chars[k]) {
      case '(': --paren; break;
      case ')': ++paren; break;
      case '[': --square; break;
      case ']': ++square; break;
      case '{': --curly; break;
      case '}': ++curly; break;
      default: break;
    }
  }
  while (e > p) {
    const char32_t c = chars[e - 1];
    // Asked before the punctuation test, which would otherwise strip the ";" from an address
    // ending in "&amp;".
    if (c == ';' && closes_reference(chars, s + 1, e - 1)) {
      break;
    } else if (is_trailing_punctuation(c)) {
    } else if (c == ')' && paren > 0) {
      --paren;
    } else if (c == ']' && square > 0) {
      --square;
    } else if (c == '}' && curly > 0) {
      --curly;
    } else {
      break;
    }
    // Trimming may go back past the colon. The check below then finds nothing to name and the
    // whole is left as text.
    --e;
  }
  // An address names something: a scheme and slashes or punctuation
  // alone ("mms://", "file:.") is text.
  bool names = false;
  for (std::size_t k = s + 1; k < e && !names; ++k) names = unicode::is_alphanumeric(chars[k]);
  if (!names) return std::nullopt;
  // The wiki decodes character references in addresses ("&amp;" is "&").
  const std::string url = decode_references(chars, p, e);
  Inline link = Inline::link(ast::Attr{}, {Inline::str(ast::Text(url))}, ast::Target{ast::Text(encode_url_target(url)), {}});
  return std::make_pair(std::move(link), e);
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool all_digits(std::string_view text) {
  // Empty text passes as well, so callers that need a digit must test for that themselves.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The trimmed, lower-cased key before the first "=", when there is one.
std::optional<std::string> option_key(std::string_view option) {
  const std::size_t eq = option.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return ascii_lower(trim_white_space(option.substr(0, eq)));
}

}  // namespace

std::optional<std::string> namespace_of(std::string_view target) {
  // A leading colon means that no namespace is reported, so ":File:A.png" is not taken for an
  // image by its prefix.
  if (target.empty() || target.front() == ':') return std::nullopt;
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return ascii_lower(trim_white_space(target.substr(0, colon)));
}

std::string strip_namespace(std::string_view target) {
  // Only the first prefix goes: "A:B:C" becomes "B:C". Text without a colon is returned as it is,
  // untrimmed.
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos) return std::string(target);
  return trim_white_space(target.substr(colon + 1));
}

std::string wikilink_url(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;  // a run of white space waits for what follows it
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = unicode::decode_utf8(text, i);
    if (is_white_space(c)) {
      pending = true;
      continue;
    }
    // The underscore is written only when another character follows, so "Main  Page " becomes
    // "Main_Page". White space at the start does leave one: " a" gives "_a".
    if (pending) out += '_';
    pending = false;
    out.append(text, start, i - start);
  }
  return out;
}

// "300px" gives a width alone, "300x200px" both sizes, and "x200px" an empty width with height
// 200. "300xpx" is refused for its missing height, and a bare "px" for its length.
std::optional<ImageSize> image_size(std::string_view option) {
  if (option.size() <= 2 || option.substr(option.size() - 2) != "px") return std::nullopt;
  const std::string_view rest = option.substr(0, option.size() - 2);
  const std::size_t x = rest.find('x');
  if (x == std::string_view::npos) {
    if (!all_digits(rest)) return std::nullopt;
    return ImageSize{std::string(rest), std::nullopt};
  }
  const std::string_view width = rest.substr(0, x);
  const std::string_view height = rest.substr(x + 1);
  if (height.empty() || !all_digits(width) || !all_digits(height)) return std::nullopt;
  return ImageSize{std::string(width), std::string(height)};
}

bool is_image_keyword(std::string_view option) {
  static constexpr std::string_view kWords[] = {
      "sub", "top", "left", "none", "thumb", "frame", "right", "super", "framed", "border",
      "center", "centre", "middle", "bottom", "upright", "baseline", "text-top", "thumbnail", "frameless",
      "text-bottom"};
  // Case is ignored but white space is not trimmed, so the option must match a keyword as a whole.
  const std::string lower = ascii_lower(option);
  for (std::string_view w : kWords)
    if (lower == w) return true;
  return false;
}

bool is_recognized_image_attr(std::string_view option) {
  const auto key = option_key(option);
  return key && (*key == "alt" || *key == "link" || *key == "page" || *key == "class");
}

bool image_param_declines(std::string_view option) {
  // With an "=" both keys decline, but without one only "thumbtime" does: a bare "upright" is an
  // ordinary image keyword.
  if (const auto key = option_key(option)) return *key == "upright" || *key == "thumbtime";
  return ascii_lower(trim_white_space(option)) == "thumbtime";
}

// Appends to out rather than replacing it, which lets the recursive calls build one string in
// reading order. Raw markup and notes add nothing, a break of any kind becomes one space, and
// other containers add the text of their children.
void push_title_text(const Inlines& inlines, std::string& out) {
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : inlines) {
      switch (x.kind()) {
        case IKind::Str: out += x.as<Inline::Str>().text.view(); break;
        case IKind::Math: out += x.as<Inline::Math>().text.view(); break;
        case IKind::Code: out += x.as<Inline::Code>().text.view(); break;
        case IKind::Space:
        case IKind::SoftBreak:
        case IKind::LineBreak: out += ' '; break;
        case IKind::Quoted: {
          const auto& q = x.as<Inline::Quoted>();
          const bool single = q.type == ast::QuoteType::SingleQuote;
          // Quoted nodes hold no quote characters of their own, so the marks are written around
          // the content here.
          out += single ? "\u2018" : "\u201C";
          push_title_text(q.content, out);
          out += single ? "\u2019" : "\u201D";
          break;
        }
        case IKind::RawInline:
        case IKind::Note: break;
        default:
          if (const Inlines* c = x.children()) push_title_text(*c, out);
          break;
      }
    }
  });
}

std::string title_text(const Inlines& inlines) {
  std::string out;
  push_title_text(inlines, out);
  return out;
}

// Gives a figure only for exactly one image with nothing but spaces and breaks around it. The
// input is read and copied, not moved from, so a caller that gets nothing back can still use its
// inlines.
std::optional<ast::Block> lone_image_figure(const Inlines& xs) {
  auto is_break = [](const Inline& x) {
    return x.kind() == IKind::Space || x.kind() == IKind::SoftBreak || x.kind() == IKind::LineBreak;
  };
  const Inline* image = nullptr;
  for (const Inline& x : xs) {
    if (is_break(x)) continue;
    // A second image, or anything else that is not a break, rules the figure out.
    if (image || x.kind() != IKind::Image) return std::nullopt;
    image = &x;
  }
  if (!image) return std::nullopt;
  const auto& img = image->as<Inline::Image>();
  ast::Caption caption;
  caption.long_caption.push_back(ast::Block::plain(img.content));
  ast::Blocks body;
  // The image's text has become the caption, so the image inside the figure is built without
  // content and the text does not appear twice.
  body.push_back(ast::Block::plain({Inline::image(*img.attr, {}, *img.target)}));
  return ast::Block(ast::Block::Figure{ast::Box<ast::Attr>(), ast::Box<ast::Caption>(std::move(caption)), std::move(body)});
}

ast::Block para_or_figure(Inlines inlines) {
  if (auto figure = lone_image_figure(inlines)) return std::move(*figure);
  return ast::Block::para(std::move(inlines));
}

ast::Block plain_or_figure(Inlines inlines) {
  if (auto figure = lone_image_figure(inlines)) return std::move(*figure);
  return ast::Block::plain(std::move(inlines));
}

}  // namespace velorin::readers::mediawiki
