// Heading identifiers of the markdown reader: per header, the written
// identifier or one derived from the header text, in one of three modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "readers/common/heading_ids.hpp"

namespace velorin::readers::commonmark::identifiers {

enum class Mode : std::uint8_t { slug = 0, gfm = 1, none = 2 };

// The identifiers a numbering handed out, in order: what each was made from
// (the written identifier, or without one the text it derives from) and
// what it is. A document of many headers keeps one of these per header
// while its body is numbered again, so the texts share one buffer, and an
// identifier that begins with what it was made from ("intro-2" from
// "intro") keeps only the rest.
class NumberingSteps {
 public:
  void push(std::string_view written, std::string_view derived, std::string_view id);
  std::size_t size() const noexcept { return steps_.size(); }
  // Views into the buffer: valid until the next push.
  std::string_view written(std::size_t k) const noexcept;
  std::string_view derived(std::size_t k) const noexcept;
  std::string_view id(std::size_t k) const noexcept;

 private:
  static constexpr std::uint32_t kFlag = 0x80000000u;
  struct Step {
    std::uint64_t at = 0;       // its texts' start in text_
    std::uint32_t source = 0;   // what it was made from: size, kFlag when written
    std::uint32_t id = 0;       // the identifier's size, kFlag when it begins at `at`
  };
  std::string_view source(const Step& s) const noexcept { return {text_.data() + s.at, s.source & ~kFlag}; }
  std::vector<Step> steps_;
  std::string text_;
};

struct HeaderNumbering {
  HeaderNumbering() = default;
  HeaderNumbering(Mode m, bool md) : mode(m), markdown_family(md) {}

  heading_ids::IdRegistry registry;
  Mode mode = Mode::none;
  bool markdown_family = false;
  // When set, every identifier handed out is appended here.
  NumberingSteps* record = nullptr;
  // When set: the steps of an earlier numbering of the same document. As
  // long as this numbering meets the same inputs in the same order, its
  // identifiers are those; at the first difference, the registry is
  // brought to where those steps left it and numbering goes on from there.
  const NumberingSteps* follow = nullptr;

  std::string id_for(std::string_view written, const ast::Inlines& inlines);

  // The two steps of `id_for` for a header without a written identifier:
  // the text its identifier derives from (which depends on the inlines
  // only, so it can be kept for a header whose inlines are used again), and
  // the identifier made from that text.
  bool derives() const { return mode != Mode::none; }
  std::string derivation(const ast::Inlines& inlines) const;
  std::string id_from(std::string_view derivation);

 private:
  std::string step(std::string_view written, std::string_view derived);
  std::string apply(std::string_view written, std::string_view derived);
  std::size_t followed_ = 0;
  bool diverged_ = false;
};

// Sets the identifier of every header of the blocks, in document order.
void walk(ast::Blocks& blocks, HeaderNumbering& numbering);

}  // namespace velorin::readers::commonmark::identifiers
