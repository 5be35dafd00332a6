// The one error type of every fallible operation, and the Result wrapper that
// carries either a value or an Error. Errors are values: nothing is thrown
// across component boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velorin::core {

class Error {
 public:
  // The position of each kind is fixed; nothing reorders them.
  enum class Kind : std::uint8_t {
    Json = 0,
    Io = 1,
    Utf8 = 2,
    BinaryInput = 3,
    UnsupportedFormat = 4,
    FormatNotEnabled = 5,
    UnknownExtension = 6,
    ExtensionNotSupported = 7,
    Metadata = 8,
    Template = 9,
    Unrepresentable = 10,
    Container = 11,
    Filter = 12,
    Highlight = 13,
  };

  // JSON parser error; line 0 means the position is unknown.
  static Error json(std::string message, std::uint64_t line = 0, std::uint64_t column = 0);
  // I/O error made from a message (the message is its whole text).
  static Error io(std::string message);
  // I/O error from an operating-system error number.
  static Error io_os(int errnum);
  // Invalid UTF-8: valid_up_to bytes were well formed; bad_len is the length
  // of the faulty sequence (1 to 3), or nullopt when the input ended inside
  // a sequence.
  static Error utf8(std::size_t valid_up_to, std::optional<std::uint8_t> bad_len);
  static Error binary_input(std::string format);
  static Error unsupported_format(std::string format);
  static Error format_not_enabled(std::string format);
  static Error unknown_extension(std::string extension);
  static Error extension_not_supported(std::string extension, std::string format);
  static Error metadata(std::string text);
  static Error template_error(std::string message);
  static Error unrepresentable(std::string text);
  static Error container(std::string text);
  static Error filter(std::string text);
  static Error highlight(std::string text);

  Kind kind() const { return kind_; }

  // The payload text as stored: the message for Json and Io, the first text
  // of every text kind (the extension name for ExtensionNotSupported), and
  // the payload's description for Utf8.
  std::string payload() const;
  // The second text of ExtensionNotSupported (the format name); empty for
  // every other kind.
  const std::string& second() const { return second_; }
  // Json position (0 when unknown).
  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return column_; }
  // Utf8 payload.
  std::size_t valid_up_to() const { return valid_up_to_; }
  std::optional<std::uint8_t> bad_len() const { return bad_len_; }

  // The text users see: the kind's fixed template around the payload.
  std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string second_;
  std::uint64_t line_ = 0;
  std::uint64_t column_ = 0;
  std::size_t valid_up_to_ = 0;
  std::optional<std::uint8_t> bad_len_;
};

// Either a value of T or an Error. Test with ok() or operator bool, then take
// value() or error().
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const Error& e) : v_(std::in_place_index<1>, e) {}
  Result(Error&& e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  Error& error() & { return std::get<1>(v_); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> v_;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(const Error& e) : e_(e) {}
  Result(Error&& e) : e_(std::move(e)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  Error& error() & { return *e_; }
  const Error& error() const& { return *e_; }
  Error&& error() && { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace velorin::core
