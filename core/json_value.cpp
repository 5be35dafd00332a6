/*
 * Turns JSON text into a value tree by recursive descent and answers lookups on the result.
 * parse() runs a ValueReader over the text; value() picks a case from the next token's type and
 * calls itself for elements and members, passing the depth down. The first failure returns false
 * through every level, and parse() builds the error from the reader's recorded message and
 * position.
 */
#include "core/json_value.hpp"

#include <charconv>

#include "ast/json_text.hpp"

namespace velorin::core::json {

const Value* Value::get(std::string_view key) const {
  const Object* o = object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

std::optional<std::int64_t> Value::integer() const {
  const Whole* w = whole();
  if (!w) return std::nullopt;
  if (!w->negative) {
    if (w->magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(w->magnitude);
  }
  // Unsigned subtraction cannot overflow: magnitude 5 wraps to 2^64 - 5, which the cast turns into
  // -5.
  return static_cast<std::int64_t>(0 - w->magnitude);  // down to -2^63, by construction
}

namespace {

class ValueReader : public velorin::json::JsonText {
 public:
  using JsonText::JsonText;

  bool document(Value& out) { return value(out, 0) && expect_end(); }

 private:
  bool value(Value& out, unsigned depth) {
    switch (peek_type()) {
      case Type::None:
        if (at_end()) return eof("a value");
        bump();
        return fail("expected value");
      case Type::String: {
        std::string s;
        if (!read_string(s)) return false;
        out.v = std::move(s);
        return true;
      }
      case Type::Number: return number(out);
      case Type::Bool: {
        bool t = cur() == 't';
        if (!literal(t ? "true" : "false")) return false;
        out.v = t;
        return true;
      }
      case Type::Null:
        if (!literal("null")) return false;
        out.v = std::monostate{};
        return true;
      case Type::Array: {
        // The outermost value has depth 0, so with a limit of 127 arrays and objects may stand 127
        // deep; the next one is refused before recursing.
        if (depth >= kMaxDepth) return fail("recursion limit exceeded");
        bump();
        Array a;
        std::size_t n = 0;
        if (!read_elements(n, "a list", [&](std::size_t) {
              a.emplace_back();
              return value(a.back(), depth + 1);
            }))
          return false;
        out.v = std::move(a);
        return true;
      }
      case Type::Object: {
        if (depth >= kMaxDepth) return fail("recursion limit exceeded");
        bump();
        Object o;
        if (!read_members([&](std::string& key) {
              // The member is read in full before it enters the map, so a repeated key replaces
              // the earlier value whole.
              Value member;
              if (!value(member, depth + 1)) return false;
              o.insert_or_assign(std::move(key), std::move(member));
              return true;
            }))
          return false;
        out.v = std::move(o);
        return true;
      }
    }
    return false;
  }

  bool number(Value& out) {
    std::string_view text;
    bool is_float = false;
    if (!scan_number(text, is_float)) return false;
    if (!is_float) {
      bool negative = text[0] == '-';
      std::string_view digits = negative ? text.substr(1) : text;
      std::uint64_t m = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), m);
      // A negative zero is not a Whole, so "-0" goes on to Decimal, which keeps its sign and text.
      // So does 18446744073709551616, which overflows the 64-bit magnitude.
      bool fits = r.ec == std::errc() && (!negative || (m != 0 && m <= (std::uint64_t{1} << 63)));
      if (fits) {
        out.v = Whole{negative, m};
        return true;
      }
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // A literal such as 1e400 exceeds a double and fails the whole parse.
    if (r.ec != std::errc()) return fail("number out of range");
    out.v = Decimal{d, std::string(text)};
    return true;
  }
};

}  // namespace

Result<Value> parse(std::string_view text) {
  ValueReader reader(text);
  Value v;
  if (!reader.document(v)) return Error::json(reader.error_what(), reader.error_line(), reader.error_column());
  return v;
}

}  // namespace velorin::core::json
