/*
 * Binds the arguments of the Python function convert() to a ConvertArgs record and turns its input
 * object into bytes. Positional and keyword values first go into one slot array laid out like
 * kParamNames, and the slots are then converted one by one in that order. A converter that fails
 * leaves a Python exception set, and the binding step adds a note with the parameter's name.
 * Binding only records the input object; input_to_bytes does the work of reading it. All of this
 * calls the Python C API, so the calling thread must hold the interpreter lock.
 */
#include "python/args.hpp"
#include "python/text.hpp"

#include <array>
#include <cstring>
#include <string_view>

namespace velorin::python {
namespace {

// The position of a name is its positional index, its slot and the number passed to the converters
// in bind_convert_args. Adding or moving a parameter means changing all of these together,
// including the size of the slot array.
constexpr std::array<const char*, 26> kParamNames = {
    "from_format",       "to_format",        "input_text",         "wrap",
    "columns",           "number_sections",  "toc",                "toc_depth",
    "math_method",       "math_url",         "standalone",         "template",
    "template_dir",      "variables",        "metadata",           "highlight_style",
    "no_highlight",      "idiomatic_highlight", "greedy_paragraphs", "extensions",
    "epub_cover_image",  "epub_metadata_xml", "epub_subdirectory", "epub_split_level",
    "epub_stylesheets",  "docx_reference_doc",
};
constexpr Py_ssize_t kParamCount = static_cast<Py_ssize_t>(kParamNames.size());
// The first three names are the mandatory ones, so required parameters have to stay at the front.
constexpr Py_ssize_t kRequired = 3;

const char* type_name(PyObject* o) { return Py_TYPE(o)->tp_name; }

// Adds the note "while processing '<param>'" to the exception being raised.
void add_param_note(const char* param) {
#if PY_VERSION_HEX >= 0x030C0000
    // Takes ownership of the exception and clears the error indicator, which must not be set while
    // add_note is called.
    PyObject* exc = PyErr_GetRaisedException();
#else
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    // The fetched value may not yet be an exception instance, and add_note needs one to be called
    // on.
    PyErr_NormalizeException(&type, &value, &tb);
    // The traceback is stored on the exception itself because the restore below passes none.
    if (tb && value) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    PyObject* exc = value;
#endif
    if (!exc) return;
    Ref note(PyUnicode_FromFormat("while processing '%s'", param));
    if (note) {
        // An interpreter whose exceptions lack add_note fails here as well, and the error is then
        // raised without the note.
        Ref r(PyObject_CallMethod(exc, "add_note", "O", note.get()));
        // A failing add_note must not replace the original error.
        if (!r) PyErr_Clear();
    } else {
        PyErr_Clear();
    }
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exc);
#else
    // PyErr_Restore takes over the references it is given: a new one for the type and the one
    // already owned for the exception.
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exc))), exc, nullptr);
#endif
}

// --- value classes ---------------------------------------------------------

bool extract_text(PyObject* o, std::string& out) {
    // There is no conversion through str(): numbers, bytes and None are refused, while subclasses
    // of str pass.
    if (!PyUnicode_Check(o)) {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'str'", type_name(o));
        return false;
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) return false;  // lone surrogates: the interpreter's UnicodeEncodeError
    // The explicit length keeps embedded NUL characters, and the copy frees the result from the
    // lifetime of the Python object.
    out.assign(s, static_cast<std::size_t>(n));
    return true;
}

// Recognises NumPy's boolean scalar by its type name and module, so NumPy need not be linked or
// imported.
bool is_numpy_bool(PyObject* o) {
    PyTypeObject* t = Py_TYPE(o);
    const char* tn = t->tp_name;
    // Heap types carry a bare name; static ones "module.name".
    const char* dot = std::strrchr(tn, '.');
    // Cuts "numpy.bool_" down to "bool_". This cheap test spares most other objects the attribute
    // lookup below.
    std::string_view name = dot ? std::string_view(dot + 1) : std::string_view(tn);
    if (name != "bool_" && name != "bool") return false;
    // The module is checked too, so that a class of the same name from elsewhere is not taken for
    // a boolean. A failed lookup only means no, hence the cleared error.
    Ref mod(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__module__"));
    if (!mod) {
        PyErr_Clear();
        return false;
    }
    if (!PyUnicode_Check(mod.get())) return false;
    return PyUnicode_CompareWithASCIIString(mod.get(), "numpy") == 0;
}

bool extract_flag(PyObject* o, bool& out) {
    // Compares with the two singletons instead of testing truth, so 0, 1, None and strings raise a
    // TypeError rather than pass as flags.
    if (o == Py_True || o == Py_False) {
        out = (o == Py_True);
        return true;
    }
    if (is_numpy_bool(o)) {
        int t = PyObject_IsTrue(o);
        if (t < 0) return false;
        out = t != 0;
        return true;
    }
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'bool'", type_name(o));
    return false;
}

bool extract_unsigned(PyObject* o, std::uint64_t& out) {
    // Accepts whatever offers __index__, which includes True as 1 but not floats. Negative numbers
    // and those above 64 bits fail in the conversion that follows.
    Ref idx(PyNumber_Index(o));
    if (!idx) return false;
    unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
    // The error value equals the largest unsigned number, 2^64 - 1, which is also a valid
    // argument. Only the error indicator tells the two apart.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = static_cast<std::uint64_t>(v);
    return true;
}

// The sequence check shared by the list-like classes; `str` is a sequence
// but never a list here.
bool check_list_like(PyObject* o, Py_ssize_t& len) {
    if (PyUnicode_Check(o)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        return false;
    }
    if (!PySequence_Check(o)) {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Sequence'",
                     type_name(o));
        return false;
    }
    len = PySequence_Size(o);
    return len >= 0;
}

template <class F>
bool for_each_item(PyObject* seq, Py_ssize_t len, F&& f) {
    // The length was read once beforehand. If the sequence shrinks meanwhile, fetching an item
    // fails and ends the loop; items added later are not visited.
    for (Py_ssize_t i = 0; i < len; ++i) {
        Ref item(PySequence_GetItem(seq, i));
        if (!item) return false;
        if (!f(item.get())) return false;
    }
    return true;
}

bool extract_text_list(PyObject* o, std::vector<std::string>& out) {
    Py_ssize_t len = 0;
    if (!check_list_like(o, len)) return false;
    out.reserve(static_cast<std::size_t>(len));
    return for_each_item(o, len, [&](PyObject* item) {
        std::string s;
        if (!extract_text(item, s)) return false;
        out.push_back(std::move(s));
        return true;
    });
}

bool extract_pairs(PyObject* o, Pairs& out) {
    Py_ssize_t len = 0;
    if (!check_list_like(o, len)) return false;
    out.reserve(static_cast<std::size_t>(len));
    return for_each_item(o, len, [&](PyObject* item) {
        // Each entry must be a real tuple; a two-element list is refused. The unchecked tuple
        // macros below depend on this test and on the length test.
        if (!PyTuple_Check(item)) {
            PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyTuple'",
                         type_name(item));
            return false;
        }
        Py_ssize_t n = PyTuple_GET_SIZE(item);
        if (n != 2) {
            PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd",
                         n);
            return false;
        }
        std::pair<std::string, std::string> p;
        if (!extract_text(PyTuple_GET_ITEM(item, 0), p.first)) return false;
        if (!extract_text(PyTuple_GET_ITEM(item, 1), p.second)) return false;
        out.push_back(std::move(p));
        return true;
    });
}

// Bytes and bytearray objects are copied in one step, other sequences item by item. Buf may be a
// string or a byte vector, as only assign, clear, reserve and push_back are needed.
template <class Buf>
bool extract_byte_string(PyObject* o, Buf& out) {
    if (PyBytes_Check(o)) {
        const auto* p = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(o));
        out.assign(p, p + PyBytes_GET_SIZE(o));
        return true;
    }
    if (PyByteArray_Check(o)) {
        const auto* p = reinterpret_cast<const unsigned char*>(PyByteArray_AS_STRING(o));
        out.assign(p, p + PyByteArray_GET_SIZE(o));
        return true;
    }
    Py_ssize_t len = 0;
    if (!check_list_like(o, len)) return false;
    // The caller's buffer may hold earlier data, and the items are appended.
    out.clear();
    out.reserve(static_cast<std::size_t>(len));
    return for_each_item(o, len, [&](PyObject* item) {
        Ref idx(PyNumber_Index(item));
        if (!idx) return false;
        // Out of range is one error whatever the size of the integer.
        int overflow = 0;
        long v = PyLong_AsLongAndOverflow(idx.get(), &overflow);
        // A result of -1 can be the number itself or a failure; the real -1 goes on to the range
        // check.
        if (v == -1 && PyErr_Occurred()) return false;
        // Both 256 and 10**30 end here: the first is above 255, the second sets the overflow flag.
        if (overflow != 0 || v < 0 || v > 255) {
            PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
            return false;
        }
        out.push_back(static_cast<typename Buf::value_type>(v));
        return true;
    });
}

// --- binding ---------------------------------------------------------------

Py_ssize_t param_index(PyObject* name) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name, &n);
    if (!s) {
        // A keyword that has no UTF-8 form cannot match a parameter, so the encoding error gives
        // way to the caller's message about an unexpected argument.
        PyErr_Clear();
        return -1;
    }
    std::string_view key(s, static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < kParamCount; ++i)
        if (key == kParamNames[static_cast<std::size_t>(i)]) return i;
    return -1;
}

// Follows Python's own wording: 'a' alone, 'a' and 'b' for two, and 'a', 'b', and 'c' for three.
void raise_missing(const std::vector<const char*>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) list += " and ";
            else if (i + 1 == names.size()) list += ", and ";
            else list += ", ";
        }
        list += '\'';
        list += names[i];
        list += '\'';
    }
    PyErr_Format(PyExc_TypeError, "convert() missing %zu required positional %s: %s",
                 names.size(), names.size() == 1 ? "argument" : "arguments", list.c_str());
}

// Runs one converter on a present, non-None value and notes the parameter
// on failure.
template <class T, class F>
bool convert_optional(PyObject* v, std::size_t i, std::optional<T>& out, F&& f) {
    // An omitted argument and an explicit None both leave the optional untouched.
    if (!v || v == Py_None) return true;
    // Conversion goes into a local value, so a list that fails halfway never reaches the output.
    T value{};
    if (!f(v, value)) {
        add_param_note(kParamNames[i]);
        return false;
    }
    out = std::move(value);
    return true;
}

bool convert_flag(PyObject* v, std::size_t i, bool& out) {
    // Only omission keeps the default here. None is passed on and fails as a type error, unlike in
    // convert_optional.
    if (!v) return true;
    if (!extract_flag(v, out)) {
        add_param_note(kParamNames[i]);
        return false;
    }
    return true;
}

bool convert_required_text(PyObject* v, std::size_t i, std::string& out) {
    // The pointer must not be null; the check for missing arguments in bind_convert_args ensures
    // that.
    if (!extract_text(v, out)) {
        add_param_note(kParamNames[i]);
        return false;
    }
    return true;
}

}  // namespace

bool bind_convert_args(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       ConvertArgs& out) {
    // Counts positional values only, and must come before the copy below, which would otherwise
    // run past the slot array.
    if (nargs > kParamCount) {
        PyErr_Format(PyExc_TypeError,
                     "convert() takes from %zd to %zd positional arguments but %zd %s given",
                     kRequired, kParamCount, nargs, nargs == 1 ? "was" : "were");
        return false;
    }
    // A null slot means the argument was not given. The slots hold borrowed references, which the
    // caller's argument array keeps alive.
    std::array<PyObject*, 26> slot{};
    for (Py_ssize_t i = 0; i < nargs; ++i) slot[static_cast<std::size_t>(i)] = args[i];
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* name = PyTuple_GET_ITEM(kwnames, k);
            Py_ssize_t idx = param_index(name);
            if (idx < 0) {
                PyErr_Format(PyExc_TypeError, "convert() got an unexpected keyword argument '%U'",
                             name);
                return false;
            }
            auto& s = slot[static_cast<std::size_t>(idx)];
            // Catches a parameter given both by position and by keyword.
            if (s) {
                PyErr_Format(PyExc_TypeError, "convert() got multiple values for argument '%s'",
                             kParamNames[static_cast<std::size_t>(idx)]);
                return false;
            }
            // Keyword values follow the positional ones in the same array. With three positional
            // arguments the second keyword, k = 1, is at args[4].
            s = args[nargs + k];
        }
    }
    // Missing names are gathered first so that a single error lists them all, and this happens
    // before any value is converted.
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRequired); ++i)
        if (!slot[i]) missing.push_back(kParamNames[i]);
    if (!missing.empty()) {
        raise_missing(missing);
        return false;
    }

    // These wrappers fix the output type for each kind of value, which also picks the Bytes
    // version of the extract_byte_string template.
    auto text = [](PyObject* v, std::string& s) { return extract_text(v, s); };
    auto uint = [](PyObject* v, std::uint64_t& n) { return extract_unsigned(v, n); };
    auto texts = [](PyObject* v, std::vector<std::string>& l) { return extract_text_list(v, l); };
    auto pairs = [](PyObject* v, Pairs& p) { return extract_pairs(v, p); };
    auto bytes = [](PyObject* v, Bytes& b) { return extract_byte_string(v, b); };

    // Strictly in parameter order: the first failure is the one reported.
    return convert_required_text(slot[0], 0, out.from_format) &&
           convert_required_text(slot[1], 1, out.to_format) &&
           ((out.input_text = slot[2]), true) &&
           convert_optional(slot[3], 3, out.wrap, text) &&
           convert_optional(slot[4], 4, out.columns, uint) &&
           convert_flag(slot[5], 5, out.number_sections) &&
           convert_flag(slot[6], 6, out.toc) &&
           convert_optional(slot[7], 7, out.toc_depth, uint) &&
           convert_optional(slot[8], 8, out.math_method, text) &&
           convert_optional(slot[9], 9, out.math_url, text) &&
           convert_flag(slot[10], 10, out.standalone) &&
           convert_optional(slot[11], 11, out.template_text, text) &&
           convert_optional(slot[12], 12, out.template_dir, text) &&
           convert_optional(slot[13], 13, out.variables, pairs) &&
           convert_optional(slot[14], 14, out.metadata, pairs) &&
           convert_optional(slot[15], 15, out.highlight_style, text) &&
           convert_flag(slot[16], 16, out.no_highlight) &&
           convert_flag(slot[17], 17, out.idiomatic_highlight) &&
           convert_flag(slot[18], 18, out.greedy_paragraphs) &&
           convert_optional(slot[19], 19, out.extensions, texts) &&
           convert_optional(slot[20], 20, out.epub_cover_image, bytes) &&
           convert_optional(slot[21], 21, out.epub_metadata_xml, text) &&
           convert_optional(slot[22], 22, out.epub_subdirectory, text) &&
           convert_optional(slot[23], 23, out.epub_split_level, uint) &&
           convert_optional(slot[24], 24, out.epub_stylesheets, texts) &&
           convert_optional(slot[25], 25, out.docx_reference_doc, bytes);
}

bool input_to_bytes(PyObject* input, std::string& storage, Utf8Buffer& buffer, std::string_view& out,
                    bool& from_text) {
    // The resulting view points into the buffer, the storage or the input object itself, so all
    // three must stay alive and unchanged while it is used. The flag ends up true only for str
    // input.
    from_text = false;
    if (PyUnicode_Check(input)) {
        // The encoder refuses what UTF-8 cannot carry, so its result is valid.
        if (str_to_utf8(input, buffer, out)) return from_text = true;
        // The encoding error is dropped, so text that cannot be encoded raises the same general
        // TypeError as an unsupported type.
        PyErr_Clear();
    } else if (PyBytes_Check(input)) {
        // Bytes cannot change, and the call holds them to its end: read in
        // place rather than copied.
        out = std::string_view(PyBytes_AS_STRING(input), static_cast<std::size_t>(PyBytes_GET_SIZE(input)));
        return true;
    } else if (extract_byte_string(input, storage)) {
        out = storage;
        return true;
    } else {
        // Likewise for a list with a bad item: its specific error is replaced by the message
        // below.
        PyErr_Clear();
    }
    PyErr_SetString(PyExc_TypeError, "input must be str or bytes");
    return false;
}

}  // namespace velorin::python
