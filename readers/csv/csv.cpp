#include "readers/csv/csv.hpp"

#include <algorithm>
#include <span>

#include "readers/common/budget.hpp"

namespace velorin::readers::csv {

namespace {

// Calls on_record(fields) for each record. The field buffers are reused from
// record to record, so a long file costs no allocation per field.
template <class F>
void scan_records(std::string_view text, char delimiter, bool quoting, F&& on_record) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Record fields(1);
  std::size_t count = 0;  // fields of the record ended so far
  auto field = [&]() -> std::string& { return fields[count]; };
  auto end_field = [&] {
    ++count;
    if (fields.size() <= count) fields.emplace_back();
    fields[count].clear();
  };
  auto end_record = [&] {
    end_field();
    on_record(std::span<const std::string>(fields.data(), count));
    count = 0;
    fields[0].clear();
  };
  std::size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (quoting && c == '"' && field().empty()) {
      ++i;
      while (i < n) {
        std::size_t q = text.find('"', i);
        if (q == std::string_view::npos) {
          field().append(text.substr(i));
          i = n;
          break;
        }
        field().append(text.substr(i, q - i));
        if (q + 1 < n && text[q + 1] == '"') {
          field() += '"';
          i = q + 2;
          continue;
        }
        i = q + 1;
        break;
      }
      continue;
    }
    if (c == delimiter) {
      end_field();
      ++i;
      while (i < n && (text[i] == ' ' || text[i] == '\t') && text[i] != delimiter) ++i;
      continue;
    }
    if (c == '\n' || c == '\r') {
      end_record();
      ++i;
      if (c == '\r' && i < n && text[i] == '\n') ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && text[j] != delimiter && text[j] != '\n' && text[j] != '\r') ++j;
    field().append(text.substr(i, j - i));
    i = j;
  }
  if (!(field().empty() && count == 0)) end_record();
}

}  // namespace

std::vector<Record> parse_records(std::string_view text, char delimiter, bool quoting) {
  std::vector<Record> records;
  scan_records(text, delimiter, quoting,
               [&](std::span<const std::string> r) { records.emplace_back(r.begin(), r.end()); });
  return records;
}

ast::Inlines field_inlines(std::string_view field) {
  std::string without_cr;
  std::string_view text = field;
  if (field.find('\r') != std::string_view::npos) {
    // A quoted field holds its line ends as written: CR LF and a lone CR
    // (as records may end) are both one line feed.
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] != '\r') without_cr += field[i];
      else if (i + 1 == field.size() || field[i + 1] != '\n') without_cr += '\n';
    }
    text = without_cr;
  }
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // A run of blanks is one Space, or one LineBreak per line feed. The cell's
  // Plain gives back what appending left unused.
  ast::Inlines out;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t i = 0, n = text.size();
  while (i < n) {
    std::size_t j = i;
    if (blank(text[i])) {
      std::size_t feeds = 0;
      while (j < n && blank(text[j])) feeds += text[j++] == '\n';
      if (feeds == 0) out.push_back(ast::Inline::space());
      for (std::size_t k = 0; k < feeds; ++k) out.push_back(ast::Inline::line_break());
    } else {
      while (j < n && !blank(text[j])) ++j;
      out.push_back(ast::Inline::str(ast::Text(text.substr(i, j - i))));
    }
    i = j;
  }
  return out;
}

namespace {

ast::Cell field_cell(std::string_view field) {
  ast::Cell cell;
  ast::Inlines inlines = field_inlines(field);
  if (!inlines.empty()) cell.content.push_back(ast::Block::plain(std::move(inlines)));
  return cell;
}

ast::Row field_row(std::span<const std::string> record, std::size_t room) {
  ast::Row row;
  row.cells.reserve(room);
  for (const std::string& field : record) row.cells.push_back(field_cell(field));
  return row;
}

// The table's extent, known before any row is made.
struct Shape {
  std::size_t records = 0;
  std::size_t width = 0;  // the widest record's fields
};

// Builds the table record by record. The widest record gives the width: a
// row longer than the header keeps every field (cutting it loses data), and
// shorter rows, the header among them, are padded to it. With the shape
// known first, every row's cells and the body's rows are allocated once at
// their final size: a row widened after the whole table is built would
// leave its first cell list as a hole among the cells made after it, and a
// body grown by doubling moves at every step.
class TableBuilder {
 public:
  TableBuilder(std::size_t input_bytes, Shape shape)
      : padding_(budget::PaddingBudget::for_input(input_bytes)), width_(shape.width) {
    if (shape.records > 1) body_.body.reserve(shape.records - 1);
  }

  void add(std::span<const std::string> record) {
    // Rows past the padding budget stay as read: they cost what they hold.
    const std::size_t n = record.size();
    const bool padded = n < width_ && padding_.left() >= width_ - n;
    ast::Row row = field_row(record, padded ? width_ : n);
    padding_.pad_row(row.cells, width_);
    if (!started_) {
      started_ = true;
      table_.head.rows.push_back(std::move(row));
      return;
    }
    body_.body.push_back(std::move(row));
  }

  ast::Document finish() {
    ast::Document doc;
    if (!started_) return doc;
    table_.colspecs.assign(width_, ast::ColSpec{});
    table_.bodies.push_back(std::move(body_));
    doc.blocks.push_back(ast::Block::table(std::move(table_)));
    return doc;
  }

 private:
  budget::PaddingBudget padding_;
  bool started_ = false;
  std::size_t width_;
  ast::Table table_;
  ast::TableBody body_;
};

ast::Document read_table(std::string_view input, char delimiter, bool quoting) {
  // A first pass that only counts: the fields go through buffers reused
  // from record to record, so it allocates nothing per record.
  Shape shape;
  scan_records(input, delimiter, quoting, [&](std::span<const std::string> r) {
    ++shape.records;
    shape.width = std::max(shape.width, r.size());
  });
  TableBuilder builder(input.size(), shape);
  scan_records(input, delimiter, quoting, [&](std::span<const std::string> r) { builder.add(r); });
  return builder.finish();
}

}  // namespace

ast::Document build_document(std::vector<Record> records, std::size_t input_bytes) {
  Shape shape{records.size(), 0};
  for (const Record& r : records) shape.width = std::max(shape.width, r.size());
  TableBuilder builder(input_bytes, shape);
  for (const Record& r : records) builder.add(r);
  return builder.finish();
}

core::Result<ast::Document> CsvReader::read(std::string_view input, const core::ReaderOptions&) const {
  return read_table(input, ',', true);
}

core::Result<ast::Document> TsvReader::read(std::string_view input, const core::ReaderOptions&) const {
  return read_table(input, '\t', false);
}

}  // namespace velorin::readers::csv
