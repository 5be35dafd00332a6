// What the math renderers know about TeX control words: the symbol table
// (glyph, class, letter flag) and the small lookups beside it (Greek letters,
// operator names, letter alphabets, spacing, accents, negations). Every name
// is a control word without its backslash, matched exactly and
// case-sensitively. No name is in more than one of the tables `symbol`,
// `greek`, `named_function`, `accent` and `spacing`, so the order in which a
// renderer asks them never changes a result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velorin::writers::math::symbols {

// How a symbol behaves in a formula.
enum class Class : std::uint8_t { Ord = 0, Bin = 1, Rel = 2, Open = 3, Close = 4, Punct = 5, LargeOp = 6 };

struct SymbolEntry {
  std::string_view glyph;  // one code point, constant text
  Class cls;
  bool letterlike;  // the glyph is a letter (aleph, ell, ...), not a sign
};

namespace table {

inline constexpr std::size_t kLongestName = 19;

struct NamedSymbol {
  std::string_view name;
  SymbolEntry entry;
};

// The entry of a symbol name; nothing for any other name. Never allocates.
std::optional<SymbolEntry> symbol(std::string_view name);

// Every entry, sorted by name.
std::span<const NamedSymbol> all();

}  // namespace table

// Alphabets of `styled_letter`.
enum class LetterStyle : std::uint8_t { DoubleStruck = 0, Script = 1, Fraktur = 2, BoldScript = 3, BoldFraktur = 4 };

struct NamedFunction {
  std::string_view text;  // the name itself
  bool takes_limits;      // scripts may go below and above, as for lim
};

struct NamedGlyph {
  std::string_view name;
  std::string_view glyph;
};

// The glyph of a Greek-letter command (alpha, Omega, varphi, upalpha, ...).
std::optional<std::string_view> greek(std::string_view name);

// Every Greek-letter command, sorted by name.
std::span<const NamedGlyph> greek_all();

// An ASCII letter or digit in one of the mathematical alphabets; nothing for
// any other character. Digits change only in DoubleStruck.
std::optional<std::string> styled_letter(LetterStyle style, char32_t ch);

// Operator names such as sin and lim.
std::optional<NamedFunction> named_function(std::string_view name);

// Large operators whose scripts go below and above (sum, prod, bigcup, ...).
bool is_limit_operator(std::string_view name);

// Names that \not leaves alone.
bool is_unnegatable(std::string_view name);

// Whether \not may negate the command: Greek letters, relations and
// letter-like symbols, unless unnegatable.
bool command_negatable(std::string_view name);

// The precomposed negation of a relation, by command name or by the one
// character of a negated character.
std::optional<std::string_view> negated_relation(std::string_view name);

// The same negation as a Typst symbol name.
std::optional<std::string_view> negated_relation_typst(std::string_view name);

// The combining mark of an accent command.
std::optional<std::string_view> accent(std::string_view name);

// The space characters of a spacing command (\, \; \quad ...); the key " "
// is the control space.
std::optional<std::string_view> spacing(std::string_view name);

}  // namespace velorin::writers::math::symbols
