// Value conversions of the notebook reader: metadata, attribute text,
// compact JSON, payload bytes and escape-sequence removal.
#include <algorithm>
#include <charconv>

#include "ast/raw_format.hpp"
#include "core/media.hpp"
#include "core/uri.hpp"
#include "core/walk.hpp"
#include "readers/html/scanner.hpp"
#include "readers/html/tree.hpp"
#include "readers/ipynb/ipynb.hpp"
#include "writers/ipynb/json/json.hpp"

namespace velorin::readers::ipynb {
namespace {

std::string whole_text(const json::Whole& w) {
  std::string s = w.negative ? "-" : "";
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, w.magnitude);
  s.append(buf, r.ptr);
  return s;
}

// Words and spaces, as the text of a metadata value.
ast::Inlines string_inlines(std::string_view s) {
  ast::Inlines out;
  if (!s.empty()) out.push_back(ast::Inline::str(ast::Text(s)));
  return out;
}

// Whether the notebook writer would read this attribute text as a JSON value
// rather than as the text itself (the empty text is quoted too), judged by
// the writer's own parser so that the two always agree.
bool reads_as_json(std::string_view s) {
  if (s.empty()) return true;
  const writers::ipynb::Json read = writers::ipynb::parse_metadata_value(s);
  return read.kind != writers::ipynb::Json::Kind::String || read.text != s;
}

}  // namespace

ast::MetaValue meta_value(const json::Value& v) {
  if (v.is_null()) return ast::MetaValue::string("");
  if (const bool* b = v.boolean()) return ast::MetaValue::boolean(*b);
  if (const json::Whole* w = v.whole()) return ast::MetaValue::string(ast::Text(whole_text(*w)));
  // A number keeps its text as written: writing the notebook back gives the
  // same number, of the same JSON type to its readers (2.0 a fraction, -0 a
  // whole), with every digit a double cannot hold.
  if (const std::string* t = v.number_text()) return ast::MetaValue::string(ast::Text(*t));
  if (const std::string* s = v.string()) {
    // Numbers and null arrive as strings too; a string that reads like one
    // of them is text instead, so that writing the notebook back can tell
    // the two apart and keep every value's type.
    if (s->empty() || writers::ipynb::is_json_number(*s)) return ast::MetaValue::inlines(string_inlines(*s));
    return ast::MetaValue::string(ast::Text(*s));
  }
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
  } else if (const std::string* t = v.number_text()) {
    out += *t;
  } else if (const std::string* s = v.string()) {
    writers::ipynb::escape_string(*s, out, writers::ipynb::ControlEscapes::Short);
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
      writers::ipynb::escape_string(k, out, writers::ipynb::ControlEscapes::Short);
      out += ':';
      json_write(e, out);
    }
    out += '}';
  }
}

std::string attribute_value(const json::Value& v) {
  std::string out;
  if (const std::string* s = v.string()) {
    if (!reads_as_json(*s)) return *s;
  }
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

// The text with the src value of each img tag, and each address of its
// srcset, put through `source`, which sees them with their character
// references decoded. The tags and their
// attributes are read as browsers read them, by the HTML reader's
// tokenizer, in one pass.
class ImgRewriter {
 public:
  ImgRewriter(std::string_view html, ImgSource source, ImgSource srcset_source)
      : html_(html), source_(source), srcset_source_(srcset_source) {}

  std::optional<std::string> run() {
    html::Arena strings;
    html::tokenize::tokenize(html_, *this, strings);
    if (!changed_) return std::nullopt;
    out_.append(html_.substr(copied_));
    return std::move(out_);
  }

  void attribute_written(std::size_t i, std::string_view as_written) {
    if (i == 0) written_.clear();
    written_.push_back(as_written);
  }
  void start_tag(std::string_view name, std::span<const html::tokenize::Attribute> attributes, bool) {
    if (name != "img") return;
    // The first src and the first srcset are the ones that count; names
    // come lower-cased, in the order they were written.
    bool src = false, srcset = false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (attributes[i].name == "src" && !src) {
        src = true;
        if (auto address = source_(attributes[i].value)) rewrite(written_[i], *address);
      } else if (attributes[i].name == "srcset" && !srcset) {
        srcset = true;
        if (auto set = rewrite_srcset(attributes[i].value)) rewrite(written_[i], *set);
      }
    }
  }
  void end_tag(std::string_view) {}
  void text(std::string_view) {}
  void comment(std::string_view) {}

 private:
  // The candidates of a srcset with each address that `srcset_source_` changes
  // replaced, descriptors and separators kept; nothing when none changes.
  // Candidates split as browsers split them: an address runs to white
  // space, and commas that end it separate it from the next candidate.
  std::optional<std::string> rewrite_srcset(std::string_view set) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::string out;
    bool changed = false;
    std::size_t i = 0, n = set.size();
    while (i < n) {
      std::size_t start = i;
      while (i < n && (blank(set[i]) || set[i] == ',')) ++i;
      out.append(set.substr(start, i - start));
      if (i == n) break;
      std::size_t url = i;
      while (i < n && !blank(set[i])) ++i;
      std::size_t end = i;
      while (end > url && set[end - 1] == ',') --end;
      std::string_view address = set.substr(url, end - url);
      auto replaced = address.empty() ? std::nullopt : srcset_source_(address);
      if (replaced) {
        // White space and commas would split the new address.
        out += core::uri::percent_encode_if(*replaced, [&](std::string_view t, std::size_t k) {
          return blank(t[k]) || t[k] == ',';
        });
        changed = true;
      } else {
        out.append(address);
      }
      out.append(set.substr(end, i - end));
      if (end < i) continue;  // commas ended the address: no descriptors
      // Descriptors run to a comma outside parentheses.
      start = i;
      int depth = 0;
      while (i < n && (set[i] != ',' || depth > 0)) {
        if (set[i] == '(') ++depth;
        else if (set[i] == ')' && depth > 0) --depth;
        ++i;
      }
      out.append(set.substr(start, i - start));
    }
    if (!changed) return std::nullopt;
    return out;
  }

  void rewrite(std::string_view as_written, const std::string& value) {
    if (as_written.empty()) return;
    char quote = as_written.front() == '"' || as_written.front() == '\'' ? as_written.front() : 0;
    // A quote left open runs to the end of the text: no tag a browser shows.
    if (quote && (as_written.size() < 2 || as_written.back() != quote)) return;
    auto at = static_cast<std::size_t>(as_written.data() - html_.data());
    out_.append(html_.substr(copied_, at - copied_));
    // Quoted with the characters that would end or alter it escaped, so
    // that reading the tag gives the new value again.
    out_ += '"';
    html::tree::escape_attribute(out_, value);
    out_ += '"';
    copied_ = at + as_written.size();
    changed_ = true;
  }

  std::string_view html_;
  ImgSource source_;
  ImgSource srcset_source_;
  std::vector<std::string_view> written_;  // the current tag's values as written
  std::string out_;
  std::size_t copied_ = 0;  // html_[copied_..] is not yet in out_
  bool changed_ = false;
};

struct RawImgSources : core::walk::ListVisitor {
  RawImgSources(ImgSource s, ImgSource set) : source(s), srcset_source(set) {}
  ImgSource source;
  ImgSource srcset_source;
  void rewrite(const ast::Format& format, ast::Text& text) {
    if (!ast::is_html_format(format.view())) return;
    if (auto changed = ImgRewriter(text.view(), source, srcset_source).run()) text = ast::Text(std::move(*changed));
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

void rewrite_raw_img_sources(ast::Blocks& blocks, ImgSource source, ImgSource srcset_source) {
  RawImgSources visitor(source, srcset_source);
  core::walk::walk_lists(blocks, visitor);
}

}  // namespace velorin::readers::ipynb
