// The document JSON format: the complete text form of a Document.
//
// to_json writes the canonical compact form; from_json reads it back, also
// accepting whitespace, members in any order, extra members in tagged
// objects, content before tag, and every JSON string escape. Decoding fails
// with one message that names the fault and its byte offset, for example
// "missing field `blocks` at byte 2".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::ast::codec {

// Runs fn(arg) to encode a nested part of a document. A caller whose
// documents may nest deeper than its stack allows passes one that continues
// on a fresh stack when little remains; it is called once per 32 levels.
using Deepen = void (*)(void (*fn)(void*), void* arg);

// The whole JSON form of d: compact, no trailing newline.
std::string to_json(const Document& d, Deepen deepen = nullptr);

// A caller that makes its own object of a text as soon as it is written
// (a view valid only during the call).
using TakeText = void (*)(void* taker, std::string_view text);

// As to_json, with the first room sized for a text of about `expect`
// bytes; a text that stays small (under a megabyte) is given to
// take(taker, text) from the encoder's own buffer instead, never copied
// into a string, and the string returned is then empty.
std::string to_json(const Document& d, Deepen deepen, std::size_t expect, TakeText take, void* taker);

struct JsonError {
  std::string message;  // the text shown to users, exactly
  const std::string& what() const noexcept { return message; }
};

struct Decoded {
  std::optional<Document> document;  // set on success
  JsonError error;                    // set on failure
  bool ok() const noexcept { return document.has_value(); }
};

// Decodes document JSON. Nesting deeper than 128 arrays and objects (the
// document object counted) is refused.
Decoded from_json(std::string_view input);

namespace ser {
// Appends the JSON string form of s (quotes and escapes) to out.
void write_string(std::string& out, std::string_view s);
// Appends the shortest round-trip form of a finite double ("0.5", "1.0",
// "1e16", "1.25e-7"); NaN and infinities become null.
void write_f64(std::string& out, double x);
}  // namespace ser

namespace de {
Decoded from_json_bytes(std::string_view input);
}  // namespace de

}  // namespace velorin::ast::codec
