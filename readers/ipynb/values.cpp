// Value conversions of the notebook reader: metadata, attribute text,
// compact JSON, payload bytes and escape-sequence removal.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/media.hpp"
#include "core/walk.hpp"
#include "readers/commonmark/html_element.hpp"
#include "readers/commonmark/inline/scan.hpp"
#include "readers/common/numeric.hpp"
#include "readers/ipynb/ipynb.hpp"

namespace velorin::readers::ipynb {
namespace {

std::string whole_text(const json::Whole& w) {
  std::string s = w.negative ? "-" : "";
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, w.magnitude);
  s.append(buf, r.ptr);
  return s;
}

// A whole double in plain digits: its shortest round-trip digits padded with
// zeros to the exponent.
std::string whole_double_text(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  std::string_view es = sci.substr(e + 1);
  if (!es.empty() && es[0] == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  // The value is whole, so the exponent covers every significant digit.
  std::size_t places = static_cast<std::size_t>(exp) + 1;
  if (digits.size() < places) digits.append(places - digits.size(), '0');
  else digits.resize(places);
  return (d < 0 ? "-" : "") + digits;
}

void write_string(const std::string& s, std::string& out) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

ast::MetaValue meta_value(const json::Value& v) {
  if (v.is_null()) return ast::MetaValue::string("");
  if (const bool* b = v.boolean()) return ast::MetaValue::boolean(*b);
  if (const json::Whole* w = v.whole()) return ast::MetaValue::string(ast::Text(whole_text(*w)));
  if (const double* d = v.floating()) {
    if (*d == 0) return ast::MetaValue::string("0");
    if (std::isfinite(*d) && std::trunc(*d) == *d) return ast::MetaValue::string(ast::Text(whole_double_text(*d)));
    return ast::MetaValue::string(ast::Text(numeric::general_decimal(*d)));
  }
  if (const std::string* s = v.string()) return ast::MetaValue::string(ast::Text(*s));
  if (const json::Array* a = v.array()) {
    std::vector<ast::MetaValue> items;
    items.reserve(a->size());
    for (const json::Value& e : *a) items.push_back(meta_value(e));
    return ast::MetaValue::list(std::move(items));
  }
  ast::MetaMap m;
  for (const auto& [k, e] : *v.object()) m.insert(ast::Text(k), meta_value(e));
  return ast::MetaValue::map(std::move(m));
}

std::string joined_text(const json::Value* v) {
  if (!v) return {};
  if (const std::string* s = v->string()) return *s;
  std::string out;
  if (const json::Array* a = v->array()) {
    for (const json::Value& e : *a) {
      if (const std::string* s = e.string()) out += *s;
    }
  }
  return out;
}

void json_write(const json::Value& v, std::string& out) {
  if (v.is_null()) {
    out += "null";
  } else if (const bool* b = v.boolean()) {
    out += *b ? "true" : "false";
  } else if (const json::Whole* w = v.whole()) {
    out += whole_text(*w);
  } else if (const double* d = v.floating()) {
    out += numeric::general_decimal(*d);
  } else if (const std::string* s = v.string()) {
    write_string(*s, out);
  } else if (const json::Array* a = v.array()) {
    out += '[';
    bool first = true;
    for (const json::Value& e : *a) {
      if (!first) out += ',';
      first = false;
      json_write(e, out);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : *v.object()) {
      if (!first) out += ',';
      first = false;
      write_string(k, out);
      out += ':';
      json_write(e, out);
    }
    out += '}';
  }
}

std::string attribute_value(const json::Value& v) {
  if (const std::string* s = v.string()) {
    bool digits = true;
    for (char c : *s) digits = digits && c >= '0' && c <= '9';
    if (digits || *s == "true" || *s == "false") return "\"" + *s + "\"";
    return *s;
  }
  std::string out;
  json_write(v, out);
  return out;
}

std::string decode_payload(std::string_view mime, const json::Value& payload) {
  std::string text = joined_text(&payload);
  if (mime == "image/svg+xml") return text;
  if (auto bytes = core::media::base64::decode(text)) return std::move(*bytes);
  return text;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c != '\x1b') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < n && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      i = j < n ? j + 1 : n;
      continue;
    }
    ++i;  // a lone ESC; what follows is read as usual
  }
  return out;
}

bool is_image_like(std::string_view mime) { return mime.starts_with("image/") || mime == "application/pdf"; }

namespace {

// An attribute value as it is written back: bare when the new value may
// stand bare, else quoted with the characters that would end or alter it
// written as references, so that reading the tag gives the value again.
void write_attribute_value(std::string_view value, char quote, std::string& out) {
  bool bare = quote == 0 && !value.empty() &&
              value.find_first_of(" \t\n\r\f\"'=<>`&") == std::string_view::npos;
  if (bare) {
    out += value;
    return;
  }
  if (quote == 0) quote = '"';
  out += quote;
  for (char c : value) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == quote) out += quote == '"' ? "&quot;" : "&#39;";
    else out += c;
  }
  out += quote;
}

// The text with the src value of each img tag put through `source`, which
// sees the value with its character references decoded; one pass, each tag
// read once.
std::optional<std::string> rewrite_img_tags(std::string_view html, ImgSource source) {
  namespace scan = commonmark::scan;
  std::string out;
  std::size_t copied = 0;  // html[copied..] is not yet in out
  bool changed = false;
  for (std::size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', lt + 1)) {
    auto name_end = scan::match_tag_name(html, lt + 1);
    if (!name_end || commonmark::html_element::ascii_lower(html.substr(lt + 1, *name_end - lt - 1)) != "img")
      continue;
    std::optional<scan::TagAttribute> src;
    auto end = scan::scan_open_tag(html, lt, [&](const scan::TagAttribute& a) {
      // The first src is the one that counts.
      if (!src && commonmark::html_element::ascii_lower(a.name) == "src") src = a;
    });
    if (!end) continue;
    lt = *end - 1;
    if (!src || !src->has_value) continue;
    std::string value;
    scan::append_decoded(value, html.substr(src->value_start, src->value_end - src->value_start));
    auto address = source(value);
    if (!address) continue;
    std::size_t quoted = src->quote ? 1 : 0;
    out.append(html.substr(copied, src->value_start - quoted - copied));
    write_attribute_value(*address, src->quote, out);
    copied = src->value_end + quoted;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(html.substr(copied));
  return out;
}

bool raw_html(const ast::Format& format) {
  return format.view() == "html" || format.view() == "html5" || format.view() == "html4";
}

struct RawImgSources : core::walk::ListVisitor {
  explicit RawImgSources(ImgSource s) : source(s) {}
  ImgSource source;
  void rewrite(const ast::Format& format, ast::Text& text) {
    if (!raw_html(format)) return;
    if (auto changed = rewrite_img_tags(text.view(), source)) text = ast::Text(std::move(*changed));
  }
  void blocks(ast::Blocks& list) {
    for (ast::Block& b : list)
      if (auto* r = b.get_if<ast::Block::RawBlock>()) rewrite(r->format, r->text);
  }
  void element(ast::Inline& x) {
    if (auto* r = x.get_if<ast::Inline::RawInline>()) rewrite(r->format, r->text);
  }
};

}  // namespace

void rewrite_raw_img_sources(ast::Blocks& blocks, ImgSource source) {
  RawImgSources visitor(source);
  core::walk::walk_lists(blocks, visitor);
}

}  // namespace velorin::readers::ipynb
