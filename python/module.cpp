// The extension module `_velorin`: multi-phase initialisation and the
// `convert` entry point. No C++ exception ever leaves this file.
#include "python/args.hpp"
#include "python/entry.hpp"
#include "python/pyref.hpp"

#include "core/alloc.hpp"

#include <atomic>
#include <exception>
#include <new>
#include <string>

namespace velorin::python {
namespace {

// Raised for internal faults. It derives from BaseException so that a broad
// `except Exception` in user code does not swallow a bug of ours.
std::atomic<PyObject*> g_panic_type{nullptr};

PyObject* panic_type() {
    PyObject* t = g_panic_type.load(std::memory_order_acquire);
    if (t) return t;
    PyObject* made = PyErr_NewExceptionWithDoc(
        "_velorin.PanicException",
        "An internal fault of the conversion library; the call was abandoned.",
        PyExc_BaseException, nullptr);
    if (!made) return nullptr;
    PyObject* expected = nullptr;
    if (!g_panic_type.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        Py_DECREF(made);  // another thread won the race
        return expected;
    }
    return made;  // kept for the life of the process
}

void raise_panic(const char* message) {
    // An exception left over from the faulting code would be confusing.
    PyErr_Clear();
    PyObject* t = panic_type();
    if (!t) return;  // the failure to create it is the exception now set
    set_error_text(t, message);
}

PyObject* convert_entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    try {
        ConvertArgs a;
        if (!bind_convert_args(args, nargs, kwnames, a)) return nullptr;
        return run_convert(std::move(a));
    } catch (const std::bad_alloc&) {
        core::alloc::trim();
        PyErr_Clear();
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_panic(e.what());
    } catch (...) {
        raise_panic("internal fault of unknown kind");
    }
    return nullptr;
}

constexpr const char kConvertDoc[] =
    "convert(from_format, to_format, input_text, wrap=None, columns=None, "
    "number_sections=False, toc=False, toc_depth=None, math_method=None, math_url=None, "
    "standalone=False, template=None, template_dir=None, variables=None, metadata=None, "
    "highlight_style=None, no_highlight=False, idiomatic_highlight=False, "
    "greedy_paragraphs=False, extensions=None, epub_cover_image=None, epub_metadata_xml=None, "
    "epub_subdirectory=None, epub_split_level=None, epub_stylesheets=None, "
    "docx_reference_doc=None)\n--\n\n";

PyMethodDef g_convert_def = {
    "convert",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(convert_entry)),
    METH_FASTCALL | METH_KEYWORDS,
    kConvertDoc,
};

int module_exec(PyObject* module) {
    if (!PyModule_Check(module)) {
        PyErr_SetString(PyExc_TypeError, "expected a module object");
        return -1;
    }
    Ref name(PyModule_GetNameObject(module));
    if (!name) return -1;
    Ref func(PyCFunction_NewEx(&g_convert_def, module, name.get()));
    if (!func) return -1;

    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = Ref(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
    }
    if (!PyList_Check(all.get())) {
        PyErr_SetString(PyExc_TypeError, "`__all__` must be a list");
        return -1;
    }
    Ref fname(PyUnicode_FromString("convert"));
    if (!fname || PyList_Append(all.get(), fname.get()) < 0) return -1;
    return PyObject_SetAttrString(module, "convert", func.get());
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_velorin",
    "",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace velorin::python

PyMODINIT_FUNC PyInit__velorin(void) {
    return PyModuleDef_Init(&velorin::python::g_module_def);
}
