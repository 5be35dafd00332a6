// Bare URLs, link targets, label text and the figure of a lone image.
#include <string>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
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

bool is_scheme(std::string_view scheme) {
  std::string lower(scheme);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return url_schemes::is_scheme(lower) || lower == "javascript" || lower == "doi";
}

bool is_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : text.substr(0, colon))
    if (!is_scheme_char(static_cast<unsigned char>(c))) return false;
  return is_scheme(text.substr(0, colon));
}

std::string encode_url_target(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    switch (c) {
      case ' ': out += "%20"; break;
      case '"': out += "%22"; break;
      case '[': out += "%5B"; break;
      case ']': out += "%5D"; break;
      case '^': out += "%5E"; break;
      case '`': out += "%60"; break;
      case '{': out += "%7B"; break;
      case '|': out += "%7C"; break;
      case '}': out += "%7D"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::optional<std::pair<Inline, std::size_t>> bare_url(Chars chars, std::size_t p) {
  const std::size_t n = chars.size();
  std::size_t s = p;
  while (s < n && is_scheme_char(chars[s])) ++s;
  if (s == p || s >= n || chars[s] != ':') return std::nullopt;
  std::string scheme;
  for (std::size_t k = p; k < s; ++k) scheme.push_back(static_cast<char>(chars[k]));
  if (!is_scheme(scheme)) return std::nullopt;
  std::size_t e = s + 1;
  while (e < n) {
    const char32_t c = chars[e];
    if (is_white_space(c) || c == '<' || c == '>') break;
    if (c == '\'' && e + 1 < n && chars[e + 1] == '\'') break;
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
    if (is_trailing_punctuation(c)) {
    } else if (c == ')' && paren > 0) {
      --paren;
    } else if (c == ']' && square > 0) {
      --square;
    } else if (c == '}' && curly > 0) {
      --curly;
    } else {
      break;
    }
    --e;
  }
  if (e == p) return std::nullopt;
  const std::string url = collect_range(chars, p, e);
  Inline link = Inline::link(ast::Attr{}, {Inline::str(ast::Text(url))}, ast::Target{ast::Text(encode_url_target(url)), {}});
  return std::make_pair(std::move(link), e);
}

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

std::optional<ast::Block> lone_image_figure(const Inlines& xs) {
  auto is_break = [](const Inline& x) {
    return x.kind() == IKind::Space || x.kind() == IKind::SoftBreak || x.kind() == IKind::LineBreak;
  };
  const Inline* image = nullptr;
  for (const Inline& x : xs) {
    if (is_break(x)) continue;
    if (image || x.kind() != IKind::Image) return std::nullopt;
    image = &x;
  }
  if (!image) return std::nullopt;
  const auto& img = image->as<Inline::Image>();
  ast::Caption caption;
  caption.long_caption.push_back(ast::Block::plain(img.content));
  ast::Blocks body;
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
