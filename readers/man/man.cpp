/*
 * Turns roff manual source into a document: the text is cut into logical lines, a parser walks
 * them, and the finished blocks, links and metadata are collected at the end. The parser reads
 * from two sources, with lines queued by macro expansion coming before those of the page. Looking
 * at a line through current() rewrites it in place once, settling control characters and putting
 * in strings, while current_raw() shows it as it stands. An offset into the front line lets the
 * rest of a conditional be read as a line of its own.
 */
#include "readers/man/man.hpp"

#include <algorithm>

#include "ast/plain.hpp"
#include "core/limits.hpp"
#include "readers/common/transliterate.hpp"
#include "readers/man/parser.hpp"
#include "readers/man/requests.hpp"

namespace velorin::readers::man {

using core::extensions::Extension;

// An odd run of backslashes at the end of a line joins the next one, and an even run is escaped
// backslashes: "a\" then "b" gives "ab", while "a\\" stays a line. Input ending in a newline
// yields a last empty line.
std::vector<std::string> logical_lines(std::string_view input) {
  std::vector<std::string> lines;
  std::string buffer;
  // Length of the run of backslashes ending the buffer, kept across joins
  // so that counting it never rescans what was already counted.
  std::size_t run = 0;
  std::size_t start = 0;
  bool open = false;
  while (true) {
    std::size_t nl = input.find('\n', start);
    bool last = nl == std::string_view::npos;
    std::string_view piece = input.substr(start, last ? std::string_view::npos : nl - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    std::size_t trailing = 0;
    while (trailing < piece.size() && piece[piece.size() - 1 - trailing] == '\\') ++trailing;
    run = trailing == piece.size() ? run + trailing : trailing;
    buffer.append(piece);
    open = run % 2 == 1;
    if (open) {
      buffer.pop_back();
      --run;
    } else {
      lines.push_back(std::move(buffer));
      buffer.clear();
      run = 0;
    }
    if (last) break;
    start = nl + 1;
  }
  // Input that ends while a join is still open never reached the push in the loop, so its text is
  // kept here.
  if (open) lines.push_back(std::move(buffer));
  return lines;
}

std::string HeadingIds::identifier_for(const ast::Inlines& inlines) {
  if (style == IdStyle::Off) return {};
  std::string text = ast::to_plain_text(inlines);
  std::string base;
  if (style == IdStyle::Slug) {
    base = ast::slug(text);
    if (ascii) {
      base = transliterate::fold_to_ascii(base);
      std::size_t k = 0;
      while (k < base.size() && !((base[k] >= 'a' && base[k] <= 'z') || (base[k] >= 'A' && base[k] <= 'Z'))) ++k;
      // Folding can leave digits or signs in front, so a slug is cut back to its first ASCII
      // letter, and to nothing if it has none.
      base.erase(0, k);
    }
  } else {
    base = ast::slug_gfm(text);
    if (ascii) base = transliterate::fold_to_ascii(base);
  }
  return registry.assign_with_separator(base, '-');
}

namespace {

// Bytes a page may expand (macros: its own size; strings: a share of it).
std::uint64_t expanded_bytes_for(std::size_t input_share) {
  namespace L = core::limits;
  return std::min<std::uint64_t>(L::kManExpandedBytesMaximum, input_share + L::kManExpandedBytesBase);
}

}  // namespace

Parser::Parser(std::vector<std::string> lines, const core::ReaderOptions& options, std::size_t input_size)
    : lines_(std::move(lines)),
      bytes_left_(expanded_bytes_for(input_size)),
      padding_(budget::PaddingBudget::for_input(input_size)) {
  // This pass knows the default control characters; settle() strips again for lines opened by
  // others.
  for (std::string& line : lines_) requests::strip_request_comment(line);
  const auto& ext = options.extensions;
  if (ext.contains(Extension::gfm_auto_identifiers)) heading_ids_.style = IdStyle::Gfm;
  else if (ext.contains(Extension::auto_identifiers)) heading_ids_.style = IdStyle::Slug;
  heading_ids_.ascii = ext.contains(Extension::ascii_identifiers);
  strings_.table.emplace("R", "\u00AE");
  strings_.table.emplace("Tm", "\u2122");
  strings_.table.emplace("lq", "\u201C");
  strings_.table.emplace("rq", "\u201D");
  strings_.interpolation_left = expanded_bytes_for(input_size / core::limits::kManStringBytesInputDivisor);
  // Motions may space out as much as macros expand.
  strings_.motion_left = expanded_bytes_for(input_size);
  set_margin_register();
}

// front_read_ and settled_ keep the rewriting to one time per line. A second settle would turn an
// already translated ".B" into "\&.B", which prints instead of running.
std::optional<std::string_view> Parser::current() {
  if (!pending_.empty()) {
    if (!front_read_) interpolate_request(pending_.front());
    front_read_ = true;
  } else if (pos_ < lines_.size() && settled_ <= pos_) {
    settle(lines_[pos_], 0);
    interpolate_request(lines_[pos_]);
    settled_ = pos_ + 1;
  }
  return current_raw();
}

void Parser::interpolate_request(std::string& line) {
  if (requests::is_comment_line(line)) return;
  auto parts = requests::control_parts(line);
  if (!parts) return;
  // The offset is taken before the replacement, since that may move the buffer the argument view
  // points into.
  std::size_t at = static_cast<std::size_t>(parts->args.data() - line.data());
  auto args = requests::interpolate(parts->args, strings_);
  if (!args) return;
  line.replace(at, std::string::npos, *args);
  // A comment that a string brought in ends the line as a written one does.
  std::size_t end = requests::comment_start(line, at);
  if (end == line.size()) return;
  while (end > at && requests::is_blank(line[end - 1])) --end;
  line.resize(end);
}

std::optional<std::string_view> Parser::current_past_comments() {
  auto line = current();
  while (line && requests::is_comment_line(*line)) {
    advance();
    line = current();
  }
  return line;
}

std::optional<std::string_view> Parser::current_raw() const {
  std::string_view line;
  if (!pending_.empty()) line = pending_.front();
  else if (pos_ < lines_.size()) line = lines_[pos_];
  else return std::nullopt;
  return line.substr(offset_);
}

// With "!" as control character, "!B x" becomes ".B x", and a line opening with "." gets "\&" in
// front so that it stays text.
void Parser::settle(std::string& line, std::size_t at) const {
  if ((control_ == '.' && nobreak_ == '\'') || at >= line.size()) return;
  char c = line[at];
  if (c == control_ || c == nobreak_) {
    line[at] = c == control_ ? '.' : '\'';
    if (at == 0) requests::strip_request_comment(line);
  } else if (c == '.' || c == '\'') {
    line.insert(at, "\\&");
  }
}

void Parser::advance() {
  offset_ = 0;
  if (!pending_.empty()) {
    pending_.pop_front();
    front_read_ = false;
  } else {
    ++pos_;
  }
}

std::optional<std::string> Parser::take_line() {
  auto line = current();
  if (!line) return std::nullopt;
  std::string out(*line);
  advance();
  return out;
}

// The argument must be a view into the current line, because the pointer distance becomes the new
// offset: for ".if n .B x" the rest ".B x" starts at 6.
void Parser::reprocess_as(std::string_view rest) {
  auto line = current();
  if (!line) return;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty()) {
    advance();
    return;
  }
  offset_ += static_cast<std::size_t>(rest.data() - line->data());
  // What follows a condition is read with the control characters too.
  settle(pending_.empty() ? lines_[pos_] : pending_.front(), offset_);
}

core::Result<ast::Document> ManReader::read(std::string_view input, const core::ReaderOptions& options) const {
  Parser parser(logical_lines(input), options, input.size());
  ast::Document doc;
  // Blocks come first, as the two steps after this use what parsing gathered.
  doc.blocks = parser.parse_blocks(false, false);
  parser.point_section_links(doc.blocks);
  doc.meta = parser.take_meta();
  return doc;
}

}  // namespace velorin::readers::man
