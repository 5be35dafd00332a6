// Binding and conversion of the arguments of `convert`.
#pragma once

#include "python/pyref.hpp"
#include "python/text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velorin::python {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::string;

// The 26 arguments after conversion. `input_text` stays an object: it is
// converted only after the options are built, so option errors come first.
struct ConvertArgs {
    std::string from_format;
    std::string to_format;
    PyObject* input_text = nullptr;  // borrowed from the call
    std::optional<std::string> wrap;
    std::optional<std::uint64_t> columns;
    bool number_sections = false;
    bool toc = false;
    std::optional<std::uint64_t> toc_depth;
    std::optional<std::string> math_method;
    std::optional<std::string> math_url;
    bool standalone = false;
    std::optional<std::string> template_text;
    std::optional<std::string> template_dir;
    std::optional<Pairs> variables;
    std::optional<Pairs> metadata;
    std::optional<std::string> highlight_style;
    bool no_highlight = false;
    bool idiomatic_highlight = false;
    bool greedy_paragraphs = false;
    std::optional<std::vector<std::string>> extensions;
    std::optional<Bytes> epub_cover_image;
    std::optional<std::string> epub_metadata_xml;
    std::optional<std::string> epub_subdirectory;
    std::optional<std::uint64_t> epub_split_level;
    std::optional<std::vector<std::string>> epub_stylesheets;
    std::optional<Bytes> docx_reference_doc;
};

// Binds the vector-call arguments to the 26 parameters and converts them in
// parameter order. Returns false with a Python exception set on failure.
bool bind_convert_args(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       ConvertArgs& out);

// The input as bytes: a text's UTF-8 encoding, or a byte string. Returns false
// with TypeError "input must be str or bytes" set otherwise. An ASCII text
// is viewed in place, any other text is encoded into `buffer`, and a byte
// string is copied into `storage`.
// `from_text` tells whether `out` was encoded from a str (and so is UTF-8).
bool input_to_bytes(PyObject* input, std::string& storage, Utf8Buffer& buffer, std::string_view& out,
                    bool& from_text);

}  // namespace velorin::python
