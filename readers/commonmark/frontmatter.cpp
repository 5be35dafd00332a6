#include "readers/commonmark/frontmatter.hpp"

#include <algorithm>

#include "readers/commonmark/cursor.hpp"
#include "readers/commonmark/inline.hpp"
#include "readers/commonmark/postprocess.hpp"
#include "readers/commonmark/reader.hpp"

namespace velorin::readers::commonmark::frontmatter {

namespace {

using core::extensions::Extension;
using postprocess::trim;
using postprocess::trim_end;
using Lines = std::vector<std::string_view>;
using Extracted = core::Result<std::optional<FrontMatter>>;

// Every line feed splits, so a final "\n" leaves a last, empty line.
Lines split_all(std::string_view text) {
  Lines lines = cursor::split_lines(text);
  if (text.empty() || text.back() == '\n') lines.emplace_back();
  return lines;
}

// The lines from `from` on, joined with "\n", are the rest of the text they
// were split from: a view of it, no copy. The empty line `split_all` adds
// after a final line feed is no view (its data is null).
std::string_view rest_from(const Lines& lines, std::size_t from) {
  if (from >= lines.size() || lines[from].data() == nullptr) return {};
  const std::string_view last = lines.back();
  const char* end = last.data() != nullptr ? last.data() + last.size()
                                           : lines[lines.size() - 2].data() + lines[lines.size() - 2].size() + 1;
  return std::string_view(lines[from].data(), static_cast<std::size_t>(end - lines[from].data()));
}

// The lines joined with "\n".
std::string join_lines(const Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

ast::Inlines inlines_of(std::string_view text, const core::ReaderOptions& options) {
  return parse_meta_inlines(text, options.extensions, options.greedy_paragraphs);
}

// The entries in key order, stably, so that the map appends each one and
// the last of equal keys replaces the others.
ast::MetaMap meta_map(const yaml::Mapping& entries, const core::ReaderOptions& options, Budgets& budgets) {
  std::vector<const yaml::Mapping::value_type*> order;
  order.reserve(entries.size());
  for (const auto& e : entries) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  ast::MetaMap map;
  for (const auto* e : order) map.insert(ast::Text(e->first), yaml_to_meta(e->second, options, budgets));
  return map;
}

// A YAML block: a "---" line, the block, and a "---" or "..." line; the
// lines are looked at up to that closing line only, not split.
Extracted yaml_block(std::string_view text, const core::ReaderOptions& options, Budgets& budgets) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || trim_end(text.substr(0, first_end)) != "---")
    return std::optional<FrontMatter>{};
  const std::size_t content = first_end + 1;
  for (std::size_t start = content;;) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view t = trim_end(text.substr(start, end - start));
    if (t == "---" || t == "...") {
      // The lines between, joined without the line feed before the closing one.
      std::string block(start == content ? std::string_view() : text.substr(content, start - 1 - content));
      yaml::ParseResult parsed = yaml::parse(block);
      switch (parsed.status) {
        case yaml::ParseResult::Status::Failure:
          return core::Error::metadata("could not parse YAML metadata block");
        case yaml::ParseResult::Status::NoMapping:
          return std::optional<FrontMatter>{};
        case yaml::ParseResult::Status::Mapping:
          break;
      }
      FrontMatter fm;
      fm.meta = meta_map(parsed.entries, options, budgets);
      fm.body = last ? std::string_view() : text.substr(end + 1);
      return std::optional<FrontMatter>(std::move(fm));
    }
    if (last) return std::optional<FrontMatter>{};
    start = end + 1;
  }
}

bool starts_indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

FrontMatter title_block(const Lines& lines, const core::ReaderOptions& options) {
  static constexpr std::string_view kFields[] = {"title", "author", "date"};
  FrontMatter fm;
  std::size_t i = 0;
  for (std::string_view field : kFields) {
    if (i >= lines.size() || lines[i].empty() || lines[i][0] != '%') break;
    std::string_view first = lines[i].substr(1);
    if (!first.empty() && first[0] == ' ') first.remove_prefix(1);
    Lines field_lines{first};
    for (++i; i < lines.size() && starts_indented(lines[i]) && !trim(lines[i]).empty(); ++i)
      field_lines.push_back(trim(lines[i]));

    if (field == "author") {
      std::vector<ast::MetaValue> authors;
      for (std::string_view line : field_lines) {
        for (std::size_t start = 0;;) {
          std::size_t semi = std::min(line.find(';', start), line.size());
          std::string_view piece = line.substr(start, semi - start);
          authors.push_back(ast::MetaValue::inlines(inlines_of(trim(piece), options)));
          if (semi == line.size()) break;
          start = semi + 1;
        }
      }
      fm.meta.insert(ast::Text(field), ast::MetaValue::list(std::move(authors)));
    } else {
      std::string joined = join_lines(field_lines);
      if (!trim(joined).empty()) fm.meta.insert(ast::Text(field), ast::MetaValue::inlines(inlines_of(joined, options)));
    }
  }
  fm.body = rest_from(lines, i);
  return fm;
}

std::optional<FrontMatter> key_value_block(const Lines& lines) {
  auto first = meta_key_line(lines[0]);
  if (!first || trim(first->second).empty()) return std::nullopt;
  std::vector<std::pair<std::string, Lines>> fields;
  fields.emplace_back(std::move(first->first), Lines{trim(first->second)});
  std::size_t i = 1;
  bool ended_by_blank = false;
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (trim(line).empty()) {
      ended_by_blank = true;
      break;
    }
    // Key lines are recognised before continuation lines, indented or not.
    if (auto next = meta_key_line(line)) {
      fields.emplace_back(std::move(next->first), Lines{trim(next->second)});
    } else if (starts_indented(line)) {
      fields.back().second.push_back(trim(line));
    } else {
      return std::nullopt;
    }
  }
  // In key order, stably, so that the map appends and a later field of the
  // same key replaces an earlier one.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  FrontMatter fm;
  for (auto& [key, field] : fields) insert_meta_field(fm.meta, std::move(key), field);
  if (ended_by_blank) fm.body = rest_from(lines, i + 1);
  return fm;
}

}  // namespace

ast::MetaValue yaml_to_meta(const yaml::Yaml& value, const core::ReaderOptions& options, Budgets& budgets) {
  using K = yaml::Yaml::Kind;
  switch (value.kind) {
    case K::Mapping: {
      return ast::MetaValue::map(meta_map(value.entries, options, budgets));
    }
    case K::Sequence: {
      std::vector<ast::MetaValue> items;
      items.reserve(value.items.size());
      for (const auto& item : value.items) items.push_back(yaml_to_meta(item, options, budgets));
      return ast::MetaValue::list(std::move(items));
    }
    case K::Quoted:
      return ast::MetaValue::inlines(inlines_of(value.text, options));
    case K::Block:
      if (!value.text.empty() && value.text.back() == '\n')
        return ast::MetaValue::blocks(parse_meta_blocks(value.text, options, options.greedy_paragraphs, budgets));
      return ast::MetaValue::inlines(inlines_of(value.text, options));
    case K::Plain:
      break;
  }
  PlainScalar s = type_plain(value.text);
  switch (s.kind) {
    case PlainScalar::Kind::Null: return ast::MetaValue::string(ast::Text());
    case PlainScalar::Kind::Bool: return ast::MetaValue::boolean(s.flag);
    case PlainScalar::Kind::Number:
    case PlainScalar::Kind::Text: break;
  }
  return ast::MetaValue::inlines(inlines_of(s.text, options));
}

core::Result<std::optional<FrontMatter>> extract(std::string_view text, const core::ReaderOptions& options,
                                                 Budgets& budgets) {
  const auto& ext = options.extensions;
  // Most documents start with no metadata block: tell from the first line
  // before splitting the whole text.
  const std::string_view first = text.substr(0, text.find('\n'));
  const bool dashes = ext.contains(Extension::yaml_metadata_block) && trim_end(first) == "---";
  const bool title = ext.contains(Extension::verodu_title_block) && !first.empty() && first[0] == '%';
  const bool mmd = ext.contains(Extension::mmd_title_block);
  if (dashes) {
    Extracted found = yaml_block(text, options, budgets);
    if (!found.ok() || found->has_value()) return found;
  }
  if (!title && !mmd) return std::optional<FrontMatter>{};
  const Lines lines = split_all(text);
  if (title) return std::optional<FrontMatter>(title_block(lines, options));
  return key_value_block(lines);
}

}  // namespace velorin::readers::commonmark::frontmatter
