// The settings of one conversion as the reader and the writer see them.
// Plain records: the front end fills them, the pipeline completes them per
// format, readers and writers only read them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/media.hpp"

namespace velorin::highlight {
class Highlighter;
struct Theme;
}  // namespace velorin::highlight

namespace velorin::core {

struct ReaderOptions {
  Extensions extensions;
  bool greedy_paragraphs = false;
  // The caller made the input from text it holds as characters (it cannot
  // be malformed), so the input's UTF-8 check is skipped.
  bool input_is_utf8 = false;
};

enum class WrapMode : std::uint8_t {
  Auto = 0,      // fill lines to the column width
  None = 1,      // no wrapping
  Preserve = 2,  // keep the source's line breaks
};

// How math is rendered in HTML-like output; MathJax and KaTeX carry a
// script URL (possibly empty).
struct MathMethod {
  enum class Kind : std::uint8_t { Plain = 0, MathJax = 1, KaTeX = 2 };
  Kind kind = Kind::Plain;
  std::string url;

  static MathMethod plain() { return {}; }
  static MathMethod mathjax(std::string url) { return {Kind::MathJax, std::move(url)}; }
  static MathMethod katex(std::string url) { return {Kind::KaTeX, std::move(url)}; }
  bool is_plain() const { return kind == Kind::Plain; }
  bool is_mathjax() const { return kind == Kind::MathJax; }
  bool is_katex() const { return kind == Kind::KaTeX; }
  friend bool operator==(const MathMethod&, const MathMethod&) = default;
};

struct HighlightOptions {
  // The highlighter the writers call; without it code is not highlighted.
  // Shared, and its caches fill as it works.
  std::shared_ptr<highlight::Highlighter> highlighter;
  // Colours for highlighted code.
  std::shared_ptr<const highlight::Theme> theme;
  // Leave code to the target format's own highlighting.
  bool idiomatic = false;
};

struct DocxOptions {
  // Seconds since 1970-01-01T00:00:00Z written into the package.
  std::optional<std::int64_t> timestamp;
  // A reference DOCX package.
  std::optional<std::string> reference_doc;
};

// A named file of a package (cover image, font).
struct NamedFile {
  std::string name;
  std::string data;
};

struct EpubOptions {
  std::optional<std::uint64_t> split_level;
  std::optional<std::int64_t> modified;
  std::optional<NamedFile> cover;
  std::vector<NamedFile> fonts;
  std::vector<std::string> stylesheets;  // CSS texts
  std::optional<std::string> metadata_xml;
  std::optional<std::string> subdirectory;
  std::optional<std::string> locale;
};

struct WriterOptions {
  // Shared read-only parts; a copy of the options shares them.
  std::shared_ptr<const media::MediaBag> media = std::make_shared<const media::MediaBag>();
  std::shared_ptr<const EpubOptions> epub = std::make_shared<const EpubOptions>();
  DocxOptions docx;
  std::optional<std::uint64_t> columns;  // 72 when absent
  WrapMode wrap = WrapMode::Auto;
  std::optional<std::uint64_t> toc_depth;  // 3 when absent
  bool number_sections = false;
  bool toc = false;
  MathMethod math;
  HighlightOptions highlight;
  bool standalone = false;
  std::shared_ptr<const std::string> template_text;  // the template itself, not a file name
  std::optional<std::string> template_dir;
  std::optional<std::string> partials_dir;
  std::optional<std::string> partial_extension;
  std::vector<std::pair<std::string, std::string>> variables;  // in the caller's order
  ast::MetaMap metadata;          // wins over the document's metadata
  ast::MetaMap default_metadata;  // the document's metadata wins over it
  std::optional<std::string> fallback_page_title;
  Extensions extensions;

  std::uint64_t columns_or_default() const { return columns.value_or(72); }
  std::uint64_t toc_depth_or_default() const { return toc_depth.value_or(3); }
};

}  // namespace velorin::core
