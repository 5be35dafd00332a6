// Scanners for TeX math written in running text: "$...$", "$$...$$",
// "\(...\)" and "\[...\]" (optionally with doubled backslashes). Each exists
// over code points (character indices) and over UTF-8 (byte offsets); the
// rules are the same. Callers check extensions and the opening characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::readers::inline_scan {

struct MathSpan {
  std::string content;
  std::size_t end;  // just after the closing delimiter
};

struct BackslashMathSpan {
  std::string content;
  bool display;
  std::size_t end;
};

// One "$" at p.
std::optional<MathSpan> scan_inline_math(std::u32string_view text, std::size_t p);
std::optional<MathSpan> scan_inline_math_bytes(std::string_view text, std::size_t p);
// "$$" at p.
std::optional<MathSpan> scan_display_math(std::u32string_view text, std::size_t p);
std::optional<MathSpan> scan_display_math_bytes(std::string_view text, std::size_t p);
// n (1 or 2) backslashes at p followed by "(" or "[".
std::optional<BackslashMathSpan> scan_backslash_math(std::u32string_view text, std::size_t p, int n);
std::optional<BackslashMathSpan> scan_backslash_math_bytes(std::string_view text, std::size_t p, int n);

}  // namespace velorin::readers::inline_scan
