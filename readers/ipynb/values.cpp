// Value conversions of the notebook reader: metadata, attribute text,
// compact JSON, payload bytes and escape-sequence removal.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/media.hpp"
#include "core/walk.hpp"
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

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A tag or attribute name against a lowercase one, ASCII case ignored.
bool is_name(std::string_view name, std::string_view lower) {
  return std::ranges::equal(name, lower,
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// The text with the src value of each img tag put through `source`; one
// pass, each tag read up to its ">" once.
std::optional<std::string> rewrite_img_tags(std::string_view html, ImgSource source) {
  std::string out;
  std::size_t copied = 0;  // html[copied..] is not yet in out
  bool changed = false;
  std::size_t i = 0;
  const std::size_t n = html.size();
  while ((i = html.find('<', i)) != std::string_view::npos) {
    ++i;
    if (n - i < 3 || !is_name(html.substr(i, 3), "img") || (i + 3 < n && !ascii_space(html[i + 3]) &&
                                                               html[i + 3] != '/' && html[i + 3] != '>'))
      continue;
    i += 3;
    bool seen_src = false;
    while (i < n && html[i] != '>') {
      if (ascii_space(html[i]) || html[i] == '/') {
        ++i;
        continue;
      }
      std::size_t name_start = i;
      while (i < n && !ascii_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
      std::string_view name = html.substr(name_start, i - name_start);
      if (name.empty()) ++i;  // a stray "="
      std::size_t j = i;
      while (j < n && ascii_space(html[j])) ++j;
      if (name.empty() || j >= n || html[j] != '=') continue;
      ++j;
      while (j < n && ascii_space(html[j])) ++j;
      std::size_t value_start = j, value_end = j;
      if (j < n && (html[j] == '"' || html[j] == '\'')) {
        std::size_t close = html.find(html[j], j + 1);
        value_start = j + 1;
        value_end = close == std::string_view::npos ? n : close;
        i = close == std::string_view::npos ? n : close + 1;
      } else {
        while (j < n && !ascii_space(html[j]) && html[j] != '>') ++j;
        value_end = i = j;
      }
      if (seen_src || !is_name(name, "src")) continue;
      seen_src = true;
      if (auto value = source(html.substr(value_start, value_end - value_start))) {
        out.append(html.substr(copied, value_start - copied));
        out += *value;
        copied = value_end;
        changed = true;
      }
    }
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
