/*
 * Reads a YAML subset line by line into a tree of values, and separately formats decimal numbers.
 * parse checks the first line with content and then descends through mappings, sequences and
 * scalars, which share one Cursor: a block parser moves it past the lines it uses and leaves it on
 * the first line it does not want, where its caller goes on. Flow collections and quoted strings
 * stay within one line and report how many characters they used instead. A syntax error throws
 * Failure from any depth, and parse turns it into a status.
 */
#include "readers/commonmark/yaml.hpp"

#include <limits>

#include "core/limits.hpp"
#include "core/saturating.hpp"

namespace velorin::readers::commonmark::yaml {

namespace {

// Bounds the recursion of block and flow nesting alike, because one depth counter is passed
// through both; going beyond it fails the parse instead of using up the stack.
constexpr int kMaxDepth = core::limits::kYamlDepth;

struct Failure {};

struct Cursor {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  bool at_end() const { return pos >= lines.size(); }
  // Needs !at_end(), as lines is indexed without a check.
  std::string_view cur() const { return lines[pos]; }
};

// The rest after the last line feed is always added, so even empty text gives one (empty) line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view trim(std::string_view s) { return trim_start(trim_end(s)); }

// Only spaces count as indentation; a tab already belongs to the content.
std::size_t indentation(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}
std::string_view content(std::string_view line) { return line.substr(indentation(line)); }
bool is_blank(std::string_view line) { return indentation(line) == line.size(); }
bool is_comment(std::string_view line) {
  std::string_view t = trim_start(line);
  return !t.empty() && t.front() == '#';
}
// The dash needs a space after it or nothing at all, so "-5" and "---" are not items.
bool is_dash_item(std::string_view c) { return c == "-" || c.starts_with("- "); }

void skip(Cursor& cur) {
  while (!cur.at_end() && (is_blank(cur.cur()) || is_comment(cur.cur()))) ++cur.pos;
}

// Scans from the second character with a quote state. Returns the position of
// a key indicator ':' (last character or followed by a space), or npos when
// the scan ends without one. `stopped_early` tells whether '#', '[' or '{'
// ended it.
std::size_t scan_indicator(std::string_view c) {
  // c must not be empty. The first character is only looked at as a quote, so callers handle a
  // leading ':' themselves.
  char quote = (c[0] == '"' || c[0] == '\'') ? c[0] : 0;
  for (std::size_t i = 1; i < c.size(); ++i) {
    char ch = c[i];
    if (quote) {
      if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '#' && c[i - 1] == ' ') {
      return std::string_view::npos;
    } else if (ch == '[' || ch == '{') {
      // A bracket ends the search, so a ':' inside a flow collection is not taken for a key's.
      return std::string_view::npos;
    } else if (ch == ':' && (i + 1 == c.size() || c[i + 1] == ' ')) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::optional<std::pair<std::string, std::size_t>> parse_quoted(std::string_view t);

struct KeySplit {
  std::string key;
  std::string_view value;
};

std::optional<KeySplit> key_test(std::string_view c) {
  std::size_t at;
  // A leading colon is a key with empty text; scan_indicator would not see it, as it starts at the
  // second character.
  if (c == ":" || c.starts_with(": ")) {
    at = 0;
  } else {
    if (c.empty() || c[0] == '[' || c[0] == '{' || c.size() == 1) return std::nullopt;
    at = scan_indicator(c);
    if (at == std::string_view::npos) return std::nullopt;
  }
  std::string_view k = trim(c.substr(0, at));
  KeySplit out;
  if (!k.empty() && (k[0] == '"' || k[0] == '\'')) {
    // A quoted key loses its quotes and escapes; one that parse_quoted rejects is kept as written.
    if (auto q = parse_quoted(k))
      out.key = std::move(q->first);
    else
      out.key = std::string(k);
  } else {
    out.key = std::string(k);
  }
  // The value is a view that starts right after the colon, leading space included. It is empty for
  // "key:", which sends parse_value to the following lines.
  out.value = c.substr(at + 1);
  return out;
}

// Decodes the string that opens at t[0] and returns it with the position past its closing quote,
// or nothing when the quote does not close within t. 'it''s' gives it's and 7.
std::optional<std::pair<std::string, std::size_t>> parse_quoted(std::string_view t) {
  if (t.size() < 2) return std::nullopt;
  char q = t[0];
  std::string out;
  for (std::size_t i = 1; i < t.size(); ++i) {
    char ch = t[i];
    if (q == '\'') {
      if (ch == '\'') {
        if (i + 1 < t.size() && t[i + 1] == '\'') {
          out += '\'';
          ++i;
          continue;
        }
        return std::make_pair(std::move(out), i + 1);
      }
      out += ch;
    } else {
      if (ch == '\\') {
        if (i + 1 >= t.size()) return std::nullopt;
        char e = t[++i];
        switch (e) {
          case '0': out += '\0'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          // Other escapes stand for the character itself, which covers \" and \\.
          default: out += e; break;
        }
        continue;
      }
      if (ch == '"') return std::make_pair(std::move(out), i + 1);
      out += ch;
    }
  }
  return std::nullopt;
}

Yaml parse_mapping(Cursor& cur, std::size_t indent, int depth);
Yaml parse_sequence(Cursor& cur, std::size_t indent, int depth);
Yaml parse_value(Cursor& cur, std::string_view rest, std::size_t indent, int depth);
std::pair<Yaml, std::size_t> parse_flow(std::string_view text, int depth);

void skip_spaces(std::string_view t, std::size_t& i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
}

std::pair<Yaml, std::size_t> parse_flow_node(std::string_view t, int depth) {
  // An omitted value, as in "{a: }", is handled below with no characters used; the caller then
  // finds the closing bracket itself.
  if (t.empty()) return {Yaml::plain(""), 0};
  if (t[0] == '"' || t[0] == '\'') {
    auto q = parse_quoted(t);
    if (!q) throw Failure{};
    return {Yaml::quoted(std::move(q->first)), q->second};
  }
  if (t[0] == '[' || t[0] == '{') return parse_flow(t, depth + 1);
  // A plain item runs to the next separator, and the count includes the spaces trimmed from its
  // text: "a b , c" gives "a b" and 4.
  std::size_t end = t.find_first_of(",]}");
  if (end == std::string_view::npos) end = t.size();
  return {Yaml::plain(std::string(trim_end(t.substr(0, end)))), end};
}

std::pair<Yaml, std::size_t> parse_flow(std::string_view t, int depth) {
  if (depth > kMaxDepth) throw Failure{};
  std::size_t i = 1;
  // Run before each look at t[i]: it skips spaces and fails at the end of the text, so a flow
  // collection has to close on the line it opens on.
  auto need = [&] {
    skip_spaces(t, i);
    if (i >= t.size()) throw Failure{};
  };
  Yaml out;
  if (t[0] == '[') {
    out.kind = Yaml::Kind::Sequence;
    for (;;) {
      need();
      // Tested before each item, so "[]" is empty and "[a,]" has one item.
      if (t[i] == ']') return {std::move(out), i + 1};
      auto [item, used] = parse_flow_node(t.substr(i), depth);
      out.items.push_back(std::move(item));
      i += used;
      need();
      if (t[i] == ',') {
        ++i;
      } else if (t[i] == ']') {
        return {std::move(out), i + 1};
      } else {
        throw Failure{};
      }
    }
  }
  out.kind = Yaml::Kind::Mapping;
  for (;;) {
    need();
    if (t[i] == '}') return {std::move(out), i + 1};
    std::string key;
    if (t[i] == '"' || t[i] == '\'') {
      auto q = parse_quoted(t.substr(i));
      if (!q) throw Failure{};
      key = std::move(q->first);
      i += q->second;
    } else {
      std::size_t end = t.find_first_of(",:[]{}", i);
      if (end == std::string_view::npos) end = t.size();
      key = std::string(trim(t.substr(i, end - i)));
      i = end;
    }
    need();
    // Each key needs a colon, so "{a}" fails; no space is needed after it, so "{a:1}" is accepted.
    if (t[i] != ':') throw Failure{};
    ++i;
    skip_spaces(t, i);
    auto [value, used] = parse_flow_node(t.substr(i), depth);
    // Entries are appended in source order, and a repeated key is kept as a second entry.
    out.entries.emplace_back(std::move(key), std::move(value));
    i += used;
    need();
    if (t[i] == ',') {
      ++i;
    } else if (t[i] == '}') {
      return {std::move(out), i + 1};
    } else {
      throw Failure{};
    }
  }
}

// Neighbouring non-empty lines are joined by a space, and each empty line gives one line feed:
// "a", "b", "", "c" become "a b\nc".
std::string fold(const std::vector<std::string>& lines) {
  std::string out;
  bool prev_nonempty = false;
  for (const auto& l : lines) {
    if (l.empty()) {
      out += '\n';
      prev_nonempty = false;
    } else {
      if (prev_nonempty) out += ' ';
      out += l;
      prev_nonempty = true;
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// The cursor already stands on the line after the indicator. t is the header, such as "|2-":
// style, then chomping and indentation marks in either order, up to the first other character.
Yaml parse_block_scalar(Cursor& cur, std::string_view t, std::size_t indent) {
  bool folded = t[0] == '>';
  enum { Clip, Keep, Strip } chomp = Clip;
  std::optional<std::size_t> explicit_indent;
  for (std::size_t i = 1; i < t.size(); ++i) {
    char c = t[i];
    if (c == ' ' || c == '\t') continue;
    if (c == '+') {
      chomp = Keep;
    } else if (c == '-') {
      chomp = Strip;
    } else if (c >= '1' && c <= '9') {
      // The digit counts from the parent's indentation: "|2" under a key indented by 4 means 6.
      explicit_indent = indent + static_cast<std::size_t>(c - '0');
    } else {
      break;
    }
  }
  std::vector<std::string_view> body;
  while (!cur.at_end()) {
    std::string_view l = cur.cur();
    if (!is_blank(l) && indentation(l) <= indent) break;
    body.push_back(l);
    ++cur.pos;
  }
  // Trailing blank lines are counted apart, since only Keep puts them back into the text.
  std::size_t tb = 0;
  while (tb < body.size() && is_blank(body[body.size() - 1 - tb])) ++tb;
  std::size_t ci;
  if (explicit_indent) {
    ci = *explicit_indent;
  } else {
    // Without a digit the least indented line sets the margin, so with lines indented by 4 and 6
    // the second keeps two spaces. The fallback applies when no line has text.
    ci = std::numeric_limits<std::size_t>::max();
    for (auto l : body)
      if (!is_blank(l)) ci = std::min(ci, indentation(l));
    if (ci == std::numeric_limits<std::size_t>::max()) ci = indent + 1;
  }
  std::vector<std::string> lines;
  for (std::size_t k = 0; k + tb < body.size(); ++k) {
    std::string_view l = body[k];
    if (is_blank(l)) {
      lines.emplace_back();
    } else {
      // The cut stops at the line's own indentation, so a margin wider than that takes away no
      // text.
      lines.emplace_back(l.substr(std::min(ci, indentation(l))));
    }
  }
  // Captures lines by reference, so the blank lines that Keep adds before calling it are rendered
  // too.
  auto render = [&] { return folded ? fold(lines) : join(lines); };
  std::string text;
  // For a literal "a" followed by one blank line, Strip gives "a", Clip "a\n" and Keep "a\n\n".
  switch (chomp) {
    case Strip: text = render(); break;
    case Clip:
      text = render();
      if (!text.empty()) text += '\n';
      break;
    case Keep:
      for (std::size_t k = 0; k < tb; ++k) lines.emplace_back();
      text = render() + "\n";
      break;
  }
  return Yaml::block(std::move(text));
}

Yaml parse_plain(Cursor& cur, std::string_view t, std::size_t indent) {
  // A mapping value may not hide inside a plain scalar.
  if (scan_indicator(t) != std::string_view::npos) throw Failure{};
  std::string_view first = t;
  for (std::size_t i = 1; i < t.size(); ++i) {
    // A '#' starts a comment only after a space, so "a#b" stays whole.
    if (t[i] == '#' && t[i - 1] == ' ') {
      first = t.substr(0, i);
      break;
    }
  }
  std::string out(trim_end(first));
  while (!cur.at_end()) {
    std::string_view l = cur.cur();
    // Deeper lines continue the scalar, each joined by one space. A deeper line that looks like a
    // key or an item is left unread, so "a: b" followed by an indented "c: d" makes parse_mapping
    // fail on the indentation.
    if (is_blank(l) || is_comment(l) || indentation(l) <= indent) break;
    std::string_view c = content(l);
    if (is_dash_item(c) || key_test(c)) break;
    out += ' ';
    out += trim_end(c);
    ++cur.pos;
  }
  return Yaml::plain(std::move(out));
}

// rest is what follows the ':' or '-' on its line, and the cursor must already be on the next
// line. indent is the column of the key or dash that owns the value.
Yaml parse_value(Cursor& cur, std::string_view rest, std::size_t indent, int depth) {
  std::string_view t = trim_start(rest);
  if (t.empty() || t[0] == '#') {
    skip(cur);
    if (cur.at_end()) return Yaml::plain("");
    std::string_view next = cur.cur();
    std::size_t m = indentation(next);
    std::string_view c = content(next);
    // A sequence may start at the same column as its key, unlike a nested mapping, which has to be
    // deeper.
    if (is_dash_item(c) && m >= indent) return parse_sequence(cur, m, depth + 1);
    // The next line belongs to an outer level, so the value is empty and the line stays for the
    // caller.
    if (m <= indent) return Yaml::plain("");
    if (key_test(c)) return parse_mapping(cur, m, depth + 1);
    return Yaml::plain("");
  }
  if (t[0] == '"' || t[0] == '\'') {
    auto q = parse_quoted(t);
    if (!q) throw Failure{};
    return Yaml::quoted(std::move(q->first));
  }
  if (t == ":" || t.starts_with(": ")) throw Failure{};
  if (t[0] == '|' || t[0] == '>') return parse_block_scalar(cur, t, indent);
  // The used count is dropped, so text after the closing bracket is not looked at.
  if (t[0] == '[' || t[0] == '{') return parse_flow(t, depth).first;
  return parse_plain(cur, t, indent);
}

Yaml parse_mapping(Cursor& cur, std::size_t indent, int depth) {
  if (depth > kMaxDepth) throw Failure{};
  Yaml out;
  out.kind = Yaml::Kind::Mapping;
  for (;;) {
    skip(cur);
    if (cur.at_end()) return out;
    std::string_view line = cur.cur();
    std::size_t j = indentation(line);
    if (j < indent) return out;
    // A shallower line ends this mapping, but a deeper one was claimed by no value and has no
    // place here.
    if (j > indent) throw Failure{};
    std::string_view c = content(line);
    if (is_dash_item(c)) return out;
    // c[0] exists because skip has passed all blank lines.
    if (c == "'" || c == "\"" || c[0] == '[' || c[0] == '{' || (c.size() == 1 && c != ":")) throw Failure{};
    auto kv = key_test(c);
    if (!kv) throw Failure{};
    // The cursor moves on before the value is parsed, as parse_value reads any further lines from
    // it.
    ++cur.pos;
    Yaml v = parse_value(cur, kv->value, indent, depth);
    out.entries.emplace_back(std::move(kv->key), std::move(v));
  }
}

Yaml parse_sequence(Cursor& cur, std::size_t indent, int depth) {
  if (depth > kMaxDepth) throw Failure{};
  Yaml out;
  out.kind = Yaml::Kind::Sequence;
  for (;;) {
    skip(cur);
    if (cur.at_end()) return out;
    std::string_view line = cur.cur();
    if (indentation(line) != indent || !is_dash_item(content(line))) return out;
    ++cur.pos;
    std::string_view item = content(line).substr(1);
    std::string_view t = trim_start(item);
    if (auto kv = key_test(t); kv && !t.empty()) {
      std::size_t w = 0;
      while (w < item.size() && (item[w] == ' ' || item[w] == '\t')) ++w;
      // In "- a: 1" the first key sits on the dash's line, so its column is worked out: 0 + 1 + 1
      // = 2. A line "  b: 2" below it then belongs to the same mapping.
      std::size_t col = indent + 1 + w;
      Yaml first = parse_value(cur, kv->value, col, depth);
      Yaml m = parse_mapping(cur, col, depth);
      // parse_mapping could only read the keys on later lines, so the first one is put in front to
      // keep source order.
      m.entries.insert(m.entries.begin(), {std::move(kv->key), std::move(first)});
      out.items.push_back(std::move(m));
    } else {
      out.items.push_back(parse_value(cur, item, indent, depth));
    }
  }
}

}  // namespace

ParseResult parse(std::string_view text) {
  Cursor cur{split_lines(text), 0};
  ParseResult res;
  skip(cur);
  // Text with nothing but blank lines and comments counts as a mapping without entries.
  if (cur.at_end()) {
    res.status = ParseResult::Status::Mapping;
    return res;
  }
  std::string_view line = cur.cur();
  std::string_view c = content(line);
  // NoMapping is decided by the first line with content alone; errors found after that give
  // Failure.
  if (is_dash_item(c) || c.starts_with("[") || c.starts_with("{") || !key_test(c)) {
    res.status = ParseResult::Status::NoMapping;
    return res;
  }
  try {
    // The first key's own indentation is the base level, so the whole text may be indented.
    Yaml m = parse_mapping(cur, indentation(line), 0);
    res.entries = std::move(m.entries);
    res.status = ParseResult::Status::Mapping;
  } catch (const Failure&) {
    res.status = ParseResult::Status::Failure;
  }
  return res;
}

std::string render_decimal(bool negative, std::string_view int_digits, std::string_view frac_digits,
                           std::int64_t exponent) {
  std::string d;
  d.reserve(int_digits.size() + frac_digits.size());
  d.append(int_digits);
  d.append(frac_digits);
  // The value is held as 0.d times ten to the power t. "12" and "50" give d = "1250" and t = 2;
  // dropping leading zeros lowers t, dropping trailing ones does not, so d = "125" comes out as
  // "12.5".
  std::int64_t t = core::saturating_add(static_cast<std::int64_t>(int_digits.size()), exponent);
  std::size_t lead = 0;
  while (lead < d.size() && d[lead] == '0') ++lead;
  t = core::saturating_add(t, -static_cast<std::int64_t>(lead));
  d.erase(0, lead);
  // Zero loses its sign here. Past this point d starts with a non-zero digit, so the loop below
  // ends before d is empty.
  if (d.empty()) return "0";
  while (d.back() == '0') d.pop_back();
  const auto n = static_cast<std::int64_t>(d.size());
  std::string body;
  auto scientific = [&] {
    body.assign(1, d[0]);
    body += '.';
    body += d.size() > 1 ? d.substr(1) : "0";
    body += 'e';
    // The mantissa has one digit before the point, hence t - 1; at the smallest value that
    // subtraction would overflow.
    body += std::to_string(t == std::numeric_limits<std::int64_t>::min() ? t : t - 1);
  };
  if (t >= n) {
    bool whole = t < 19;
    // Nineteen digits may or may not fit a signed 64-bit integer. Both strings have 19 digits, so
    // comparing them as text compares the numbers; the negative limit is one larger.
    if (t == 19) {
      std::string padded = d + std::string(static_cast<std::size_t>(19 - n), '0');
      whole = padded <= (negative ? "9223372036854775808" : "9223372036854775807");
    }
    if (whole) {
      body = d + std::string(static_cast<std::size_t>(t - n), '0');
    } else {
      scientific();
    }
  } else if (t >= 0 && t < 8) {
    if (t == 0) {
      body = "0." + d;
    } else {
      body = d.substr(0, static_cast<std::size_t>(t)) + "." + d.substr(static_cast<std::size_t>(t));
    }
  } else {
    scientific();
  }
  return negative ? "-" + body : body;
}

}  // namespace velorin::readers::commonmark::yaml
