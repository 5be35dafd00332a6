// The collector of a paragraph's inline pieces: text merged while its
// formatting stays the same, white space collapsed, complex fields tracked,
// and formatting turned into nested wrappers at the end, each wrapper
// spanning as many neighbouring pieces as it can.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "readers/docx/converter.hpp"

namespace velorin::readers::docx::inline_ {

struct Leaf {
  RunFmt fmt;
  ast::Inline inline_;
  // The verbatim run a code piece belongs to (0: none): pieces of one run
  // parted only by field marks join again.
  std::size_t code_run = 0;
};

struct FieldFrame {
  bool separated = false;
  std::size_t result_start = 0;
  std::string instruction;
  std::size_t held_start = 0;  // of InlineBuilder's held content
};

struct Wrapper {
  enum class Kind : std::uint8_t { Style, Emph, Strong, Highlight, SmallCaps, Strikeout, Superscript, Subscript, Underline };
  Kind kind;
  std::string name;  // of a Style
  bool operator==(const Wrapper&) const = default;
};

// (wrappers, inline) pairs in order.
using Grouped = std::vector<std::pair<std::vector<Wrapper>, ast::Inline>>;

class InlineBuilder {
 public:
  // `converter` resolves the targets of fields that link inside the
  // document; without one they stay as written.
  explicit InlineBuilder(Converter* converter = nullptr) : converter_(converter) {}
  void push_text(const RunFmt& fmt, std::string_view text);
  void push_space(const RunFmt& fmt);
  void push_break(const RunFmt& fmt);
  void push_node(const RunFmt& fmt, ast::Inline node);
  // A verbatim run's code: each run gets its number from open_code_run().
  std::size_t open_code_run() { return ++code_runs_; }
  void push_code(std::size_t run, std::string text);
  void field_begin();
  void field_separate();
  // The field closes; fmt is its closing run's formatting, which the prompt
  // of a field without a result shows in.
  void field_end(const RunFmt& fmt = {});
  // Adds to the instruction of the innermost open field, if any.
  void append_instruction(std::string_view text);
  ast::Inlines finish() &&;
  // White space before the first content and after the last: a link's
  // content that opens or closes with a space keeps it outside the link.
  bool leading_space() const { return leading_space_; }
  bool trailing_space() const { return pending_space_.has_value(); }

 private:
  bool in_instruction() const { return !fields_.empty() && !fields_.back().separated; }
  void flush_text();
  void resolve_space();

  Converter* converter_ = nullptr;
  std::vector<Leaf> leaves_;
  std::string text_;
  RunFmt text_fmt_;
  std::vector<FieldFrame> fields_;
  // Content met before the innermost field's result (text, spaces, breaks,
  // nodes besides its instruction): dropped once the field has a result or
  // ends, shown where the paragraph ends first, so that a field that never
  // closes takes no words with it. It is put back where it was met, ahead
  // of the results of fields nested after it.
  struct Held {
    enum class Kind : std::uint8_t { Text, Space, Break, Node } kind;
    RunFmt fmt;
    std::string text;
    std::optional<ast::Inline> node;
    std::size_t at = 0;                     // leaves before it
    std::optional<RunFmt> space_before;     // the space pending then
    std::size_t code_run = 0;
  };
  std::vector<Held> held_;
  void hold(Held::Kind kind, const RunFmt& fmt, std::string text = {}, std::optional<ast::Inline> node = std::nullopt,
            std::size_t code_run = 0);
  void drop_held(const FieldFrame& frame);
  void release_held();
  std::optional<RunFmt> pending_space_;
  bool has_content_ = false;
  bool leading_space_ = false;
  std::size_t code_runs_ = 0;
};

std::vector<Wrapper> wrappers(const RunFmt& fmt);
ast::Inlines build_grouped(Grouped items);
ast::Inlines build_nested(std::vector<Leaf> leaves);
// The plain text of a code paragraph: text, breaks, tabs and symbols of its
// runs, without deletions, properties or field instructions.
void push_code_runs(const Element& element, std::string& out);
std::string code_paragraph_text(const Element& element);

}  // namespace velorin::readers::docx::inline_
