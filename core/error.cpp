/*
 * Builds errors through one named factory per cause and turns a stored error back into text. A
 * factory keeps its main text in text_ and puts further facts, such as a position or a format
 * name, in members that hold their defaults for the other kinds. message() gets the inner text
 * from payload() and wraps it in wording chosen by kind_, so positions and byte counts become
 * words in payload() alone.
 */
#include "core/error.hpp"

#include <cstring>

namespace velorin::core {

Error Error::json(std::string message, std::uint64_t line, std::uint64_t column) {
  Error e(Kind::Json, std::move(message));
  e.line_ = line;
  e.column_ = column;
  return e;
}

Error Error::io(std::string message) { return Error(Kind::Io, std::move(message)); }

Error Error::io_os(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  // The text is copied into a string here because it may point into buf, which ends with this
  // call. In the C locale on Linux, errnum 2 gives "No such file or directory (os error 2)".
  return Error(Kind::Io, std::string(text) + " (os error " + std::to_string(errnum) + ")");
}

Error Error::utf8(std::size_t valid_up_to, std::optional<std::uint8_t> bad_len) {
  // The text stays empty because payload() composes the description from the two numbers stored
  // below.
  Error e(Kind::Utf8, std::string());
  e.valid_up_to_ = valid_up_to;
  e.bad_len_ = bad_len;
  return e;
}

Error Error::binary_input(std::string format) { return Error(Kind::BinaryInput, std::move(format)); }
Error Error::unsupported_format(std::string format) {
  return Error(Kind::UnsupportedFormat, std::move(format));
}
Error Error::format_not_enabled(std::string format) {
  return Error(Kind::FormatNotEnabled, std::move(format));
}
Error Error::unknown_extension(std::string extension) {
  return Error(Kind::UnknownExtension, std::move(extension));
}
Error Error::extension_not_supported(std::string extension, std::string format) {
  // The extension name is the payload; the format goes to second_, which message() inserts twice.
  Error e(Kind::ExtensionNotSupported, std::move(extension));
  e.second_ = std::move(format);
  return e;
}
Error Error::metadata(std::string text) { return Error(Kind::Metadata, std::move(text)); }
Error Error::template_error(std::string message) { return Error(Kind::Template, std::move(message)); }
Error Error::unrepresentable(std::string text) { return Error(Kind::Unrepresentable, std::move(text)); }
Error Error::container(std::string text) { return Error(Kind::Container, std::move(text)); }
Error Error::filter(std::string text) { return Error(Kind::Filter, std::move(text)); }
Error Error::highlight(std::string text) { return Error(Kind::Highlight, std::move(text)); }

std::string Error::payload() const {
  switch (kind_) {
    case Kind::Json:
      if (line_ == 0) return text_;
      return text_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
    case Kind::Utf8:
      // A present length means a faulty sequence, an absent one a cut-off input. With valid_up_to_
      // 5 and a length of 1 this reads "invalid utf-8 sequence of 1 bytes from index 5".
      if (bad_len_)
        return "invalid utf-8 sequence of " + std::to_string(*bad_len_) + " bytes from index " +
               std::to_string(valid_up_to_);
      return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to_);
    default:
      return text_;
  }
}

std::string Error::message() const {
  std::string p = payload();
  switch (kind_) {
    case Kind::Json: return "JSON error: " + p;
    case Kind::Io: return "I/O error: " + p;
    case Kind::Utf8: return "input is not valid UTF-8: " + p;
    case Kind::BinaryInput:
      return "format '" + p + "' converts binary data; use the byte-capable API (convert)";
    case Kind::UnsupportedFormat: return "unsupported format: " + p;
    case Kind::FormatNotEnabled: return "format '" + p + "' is recognized but not enabled in this build";
    case Kind::UnknownExtension: return "unknown extension: " + p;
    case Kind::ExtensionNotSupported:
      return "The extension '" + p + "' is not supported for " + second_ + ".\nUse --list-extensions=" +
             second_ + " to list supported extensions.";
    case Kind::Metadata: return "invalid document metadata: " + p;
    case Kind::Template: return "template error: " + p;
    case Kind::Unrepresentable: return "cannot represent this content in the target format: " + p;
    case Kind::Container: return "container error: " + p;
    case Kind::Filter: return "filter error: " + p;
    case Kind::Highlight: return "syntax highlighting error: " + p;
  }
  // Each enumerator returns above, so this serves only a kind_ outside the enum. Leaving out a
  // default case lets compilers warn when a new Kind has no wording.
  return p;
}

}  // namespace velorin::core
