#include "python/text.hpp"

#include "core/pages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::python {
namespace {

#if defined(__SSE2__)
// Sixteen code units at s[i..i+16) narrowed to bytes at o when all are
// ASCII; false otherwise (nothing written).
inline bool ascii16(const Py_UCS1* s, unsigned char* o) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(v) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    return true;
}
inline bool ascii16(const Py_UCS2* s, unsigned char* o) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xFFFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
    return true;
}
inline bool ascii16(const Py_UCS4* s, unsigned char* o) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
    __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    // Code points are below 2^21, so a signed comparison is exact.
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(any, _mm_set1_epi32(0x7F))) != 0) return false;
    __m128i ab = _mm_packs_epi32(a, b);
    __m128i cd = _mm_packs_epi32(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(ab, cd));
    return true;
}
#else
template <class T>
inline bool ascii16(const T* s, unsigned char* o) {
    std::uint32_t any = 0;
    for (int k = 0; k < 16; ++k) any |= static_cast<std::uint32_t>(s[k]);
    if (any >= 0x80) return false;
    for (int k = 0; k < 16; ++k) o[k] = static_cast<unsigned char>(s[k]);
    return true;
}
#endif

// Encodes s[0..n) into out, which holds at least the worst case (bytes per
// unit times n); the number of bytes written, or -1 at a surrogate, which
// UTF-8 cannot carry.
template <class T>
std::ptrdiff_t encode(const T* s, std::size_t n, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    std::size_t i = 0;
    while (i < n) {
        while (i + 16 <= n && ascii16(s + i, o)) {
            o += 16;
            i += 16;
        }
        const std::size_t stop = i + 16 < n ? i + 16 : n;
        for (; i < stop; ++i) {
            std::uint32_t c = s[i];
            if (c < 0x80) {
                *o++ = static_cast<unsigned char>(c);
            } else if (c < 0x800) {
                *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
                *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                if (c >= 0xD800 && c <= 0xDFFF) return -1;
                *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
                *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else {
                *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
        }
    }
    return reinterpret_cast<char*>(o) - out;
}

// Worst cases above this are not allocated whole: they could exceed a limit
// on the address space that the real size fits.
constexpr std::size_t kWorstInOne = std::size_t{16} << 20;
// Characters encoded between checks of the room left, for a large text.
constexpr std::size_t kEncodeStep = std::size_t{64} << 10;

// A text of this many characters or more is encoded a step at a time, the
// pages ahead of each step faulted in with one call (a trap per page costs
// about twice as much), at least kFaultStep bytes at once.
constexpr std::size_t kStepsFrom = std::size_t{256} << 10;
constexpr std::size_t kFaultStep = std::size_t{256} << 10;
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;

// The characters of a fresh large str (or the bytes of a fresh large
// buffer) are written once, front to back: asked for on huge pages while
// they are written here.
inline void huge_room(core::pages::HugeHint& hint, const void* data, std::size_t bytes) {
    if (bytes >= kHugeFrom) hint.ask(data, static_cast<const char*>(data) + bytes);
}
inline void huge_room(core::pages::HugeHint& hint, PyObject* str) {
    huge_room(hint, PyUnicode_DATA(str), static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)) *
                                             static_cast<std::size_t>(PyUnicode_KIND(str)));
}

template <class T>
bool encode_kind(const void* data, std::size_t n, Utf8Buffer& buffer, std::string_view& out) {
    const T* s = static_cast<const T*>(data);
    constexpr std::size_t worst = sizeof(T) == 1 ? 2 : sizeof(T) == 2 ? 3 : 4;
    // The worst case is allocated when it is not too large, and only what
    // is written is ever touched: the pages beyond the real size cost
    // address space only. A larger text is encoded in one pass (it is read
    // once: measuring it first doubled the reads of an input too large for
    // the caches) into room for a mostly ASCII text, grown when a step
    // might not fit.
    const bool whole = n * worst <= kWorstInOne;
    std::size_t cap = whole ? (n ? n * worst : 1) : n + n / 8 + kEncodeStep * worst;
    char* o = buffer.allocate(cap);
    // At least a byte a character is written.
    if (n >= kHugeFrom) buffer.prefer_huge(n);
    if (n < kStepsFrom) {
        const std::ptrdiff_t written = encode(s, n, o);
        if (written < 0) return false;
        out = std::string_view(o, static_cast<std::size_t>(written));
        return true;
    }
    std::size_t used = 0;
    std::size_t faulted = 0;  // the bytes of room faulted in so far
    for (std::size_t i = 0; i < n;) {
        const std::size_t k = n - i < kEncodeStep ? n - i : kEncodeStep;
        if (cap - used < k * worst) {
            cap = std::max(cap + cap / 2, used + k * worst);
            o = buffer.grow(cap);
        }
        // At least a byte a character is written.
        if (used + k > faulted) {
            const std::size_t from = std::max(used, faulted);
            faulted = std::min(cap, std::max(used + k, faulted + kFaultStep));
            core::pages::populate(o + from, o + faulted);
        }
        const std::ptrdiff_t written = encode(s + i, k, o + used);
        if (written < 0) return false;
        used += static_cast<std::size_t>(written);
        i += k;
    }
    out = std::string_view(o, used);
    return true;
}

// One scalar of well-formed UTF-8 at p[i] (i < n, p[i] >= 0x80): its value
// and length, or length 0 when the bytes are malformed.
inline std::uint32_t decode_one(const unsigned char* p, std::size_t i, std::size_t n, std::size_t& len) {
    unsigned char b = p[i];
    len = 0;
    if (b < 0xC2) return 0;
    if (b < 0xE0) {
        if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return 0;
        len = 2;
        return (std::uint32_t(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
    }
    if (b < 0xF0) {
        if (i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return 0;
        std::uint32_t c = (std::uint32_t(b & 0x0F) << 12) | (std::uint32_t(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        len = 3;
        return c;
    }
    if (b < 0xF5) {
        if (i + 3 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80 || (p[i + 3] & 0xC0) != 0x80)
            return 0;
        std::uint32_t c = (std::uint32_t(b & 0x07) << 18) | (std::uint32_t(p[i + 1] & 0x3F) << 12) |
                                            (std::uint32_t(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF) return 0;
        len = 4;
        return c;
    }
    return 0;
}

// Whether the sixteen bytes at p are ASCII, and the sixteen widened into
// code units of kind T.
#if defined(__SSE2__)
inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline bool ascii_bytes16(const unsigned char* p) { return _mm_movemask_epi8(load16(p)) == 0; }
inline void widen16(const unsigned char* p, Py_UCS1* out) { std::memcpy(out, p, 16); }
inline void widen16(const unsigned char* p, Py_UCS2* out) {
    const __m128i v = load16(p);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
}
inline void widen16(const unsigned char* p, Py_UCS4* out) {
    const __m128i v = load16(p);
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi8(v, zero);
    __m128i hi = _mm_unpackhi_epi8(v, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(hi, zero));
}
#else
inline bool ascii_bytes16(const unsigned char* p) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & 0x8080808080808080ull) == 0;
}
template <class T>
inline void widen16(const unsigned char* p, T* out) {
    for (int k = 0; k < 16; ++k) out[k] = p[k];
}
#endif

// What a valid UTF-8 text becomes as a str: its number of characters and
// the width of its widest one. One vector pass: every byte but a
// continuation byte starts a character, and the lead bytes alone tell the
// width (C2-C3 Latin-1, C4-EF two bytes, F0 on four). A malformed text
// is only found by the fill, which checks every sequence.
struct Shape {
    std::size_t chars = 0;
    int width = 0;  // 0 ASCII, else bytes a character: 1, 2 or 4
};

Shape shape_of(const unsigned char* p, std::size_t n) {
    std::size_t cont = 0;
    int latin = 0, two = 0, four = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cont_top = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i two_from = _mm_set1_epi8(static_cast<char>(0xC3));
    const __m128i four_from = _mm_set1_epi8(static_cast<char>(0xEF));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = load16(p + i);
        const int high = _mm_movemask_epi8(v);
        if (high == 0) continue;
        latin |= high;
        // Signed bytes: 0x80-0xBF are below 0xC0, leads from C4 and from F0
        // above C3 and EF, and only the high bytes among them count.
        cont += static_cast<std::size_t>(__builtin_popcount(_mm_movemask_epi8(_mm_cmplt_epi8(v, cont_top))));
        two |= _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, two_from), v));
        four |= _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, four_from), v));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char b = p[i];
        latin |= b & 0x80;
        cont += (b & 0xC0) == 0x80;
        two |= b >= 0xC4;
        four |= b >= 0xF0;
    }
    return Shape{n - cont, four ? 4 : two ? 2 : latin ? 1 : 0};
}

// Decodes p[i..n) into out, which has room for its characters, up to a
// malformed sequence or, with `kTop`, a character above `limit`; returns
// where it stopped (n at the end), `out` moved past what it wrote, and with
// `kTop` the widest character written kept in `top`. Nothing past the
// text's character count is ever written: a sequence is checked before it
// is.
template <class T, bool kTop = false>
[[gnu::always_inline]] inline std::size_t fill_until(const unsigned char* p, std::size_t i, std::size_t n, T*& out,
                                                      std::uint32_t limit, std::uint32_t& top) {
    T* o = out;
    std::uint32_t widest = top;
    while (i < n) {
        while (i + 16 <= n && ascii_bytes16(p + i)) {
            widen16(p + i, o);
            o += 16;
            i += 16;
        }
        if (i == n) break;
        if (p[i] < 0x80) {
            *o++ = p[i++];
            continue;
        }
        std::size_t len;
        const std::uint32_t c = decode_one(p, i, n, len);
        if (len == 0 || c > limit) break;
        if constexpr (kTop) widest = c > widest ? c : widest;
        *o++ = static_cast<T>(c);
        i += len;
    }
    out = o;
    if constexpr (kTop) top = widest;
    return i;
}

// Decodes p[0..n) into out as fill_until does; where the text stops, or
// null where fill_until stops early.
template <class T, bool kTop = false>
T* fill(const unsigned char* p, std::size_t n, T* out, std::uint32_t limit = static_cast<T>(-1),
        std::uint32_t* top = nullptr) {
    std::uint32_t widest = 0;
    if (fill_until<T, kTop>(p, 0, n, out, limit, widest) != n) return nullptr;
    if constexpr (kTop) *top = widest;
    return out;
}

// A large result is copied into its object a slice at a time: the object's
// fresh pages are faulted in a call per slice just ahead of the copy, and
// with `consume` the pages of each copied slice of the source go back to
// the system at once, so that the result is never resident twice.
constexpr std::size_t kSliceFrom = std::size_t{1} << 20;
constexpr std::size_t kReleaseFrom = std::size_t{4} << 20;
constexpr std::size_t kSlice = std::size_t{256} << 10;

// The end of the slice that starts at i: about kSlice bytes on, at the
// start of a character.
inline std::size_t slice_end(const unsigned char* p, std::size_t i, std::size_t n) {
    std::size_t e = n - i > kSlice ? i + kSlice : n;
    while (e < n && (p[e] & 0xC0) == 0x80) ++e;
    return e;
}

template <class T>
bool fill_all(const unsigned char* p, std::size_t n, T* out, std::size_t chars, bool consume) {
    T* const end = out + chars;
    if (n * sizeof(T) < kSliceFrom) return fill(p, n, out) == end;
    core::pages::ReleaseBehind release(reinterpret_cast<const char*>(p));
    const bool releasing = consume && n >= kReleaseFrom;
    for (std::size_t i = 0; i < n;) {
        const std::size_t e = slice_end(p, i, n);
        // At most one character a byte, never past the object's end.
        T* ahead = out + std::min(e - i, static_cast<std::size_t>(end - out));
        core::pages::populate(reinterpret_cast<char*>(out), reinterpret_cast<char*>(ahead));
        out = fill(p + i, e - i, out);
        if (!out) return false;
        if (releasing) release.upto(reinterpret_cast<const char*>(p + e));
        i = e;
    }
    return out == end;
}

constexpr std::size_t kKeepSpare = std::size_t{4} << 20;

// The buffer kept for this thread's next input; freed when the thread ends.
struct Spare {
    char* p = nullptr;
    std::size_t cap = 0;
    ~Spare() { std::free(p); }
};
thread_local Spare t_spare;

}  // namespace

char* Utf8Buffer::allocate(std::size_t n) {
    reset();
    if (t_spare.p && t_spare.cap >= n) {
        p_ = std::exchange(t_spare.p, nullptr);
        cap_ = t_spare.cap;
        return p_;
    }
    p_ = static_cast<char*>(std::malloc(n));
    if (!p_) throw std::bad_alloc();
    cap_ = n;
    return p_;
}

char* Utf8Buffer::grow(std::size_t n) {
    if (n <= cap_) return p_;
    if (!p_) return allocate(n);
    hint_.undo();
    // A large block is moved by remapping its pages, not by copying them.
    auto* grown = static_cast<char*>(std::realloc(p_, n));
    if (!grown) throw std::bad_alloc();
    p_ = grown;
    cap_ = n;
    return p_;
}

void Utf8Buffer::release() noexcept {
    hint_.undo();
    if (p_) core::pages::release(p_, p_ + cap_);
    reset();
}

void Utf8Buffer::reset() noexcept {
    if (!p_) return;
    hint_.undo();
    if (cap_ <= kKeepSpare && (!t_spare.p || t_spare.cap < cap_)) {
        std::free(t_spare.p);
        t_spare.p = p_;
        t_spare.cap = cap_;
    } else {
        std::free(p_);
    }
    p_ = nullptr;
    cap_ = 0;
}

bool str_to_utf8(PyObject* text, Utf8Buffer& buffer, std::string_view& out) {
    if (PyUnicode_IS_ASCII(text)) {
        // ASCII is its own UTF-8: no copy.
        out = std::string_view(static_cast<const char*>(PyUnicode_DATA(text)),
                                                      static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
        return true;
    }
    const void* data = PyUnicode_DATA(text);
    const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    bool done = false;
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND: done = encode_kind<Py_UCS1>(data, n, buffer, out); break;
        case PyUnicode_2BYTE_KIND: done = encode_kind<Py_UCS2>(data, n, buffer, out); break;
        case PyUnicode_4BYTE_KIND: done = encode_kind<Py_UCS4>(data, n, buffer, out); break;
        default: break;
    }
    if (done) return true;
    // A lone surrogate: the interpreter's encoder says what is wrong.
    buffer.reset();
    Py_ssize_t size = 0;
    const char* s = PyUnicode_AsUTF8AndSize(text, &size);
    if (!s) return false;
    out = std::string_view(s, static_cast<std::size_t>(size));
    return true;
}

namespace {

// Copies n bytes to out as fill_all does, for ASCII and for bytes.
void copy_all(const char* p, std::size_t n, char* out, bool consume) {
    if (n < kSliceFrom) {
        std::memcpy(out, p, n);
        return;
    }
    core::pages::ReleaseBehind release(p);
    const bool releasing = consume && n >= kReleaseFrom;
    for (std::size_t i = 0; i < n; i += kSlice) {
        const std::size_t k = n - i < kSlice ? n - i : kSlice;
        core::pages::populate(out + i, out + i + k);
        std::memcpy(out + i, p + i, k);
        if (releasing) release.upto(p + i + k);
    }
}

constexpr Py_UCS4 kWidestOf[] = {0x7F, 0xFF, 0xFFFF, 0, 0x10FFFF};
inline int unit_bytes(int width) { return width == 0 ? 1 : width; }

template <class S, class D>
void convert_units(const void* from, void* to, std::size_t n) {
    const S* s = static_cast<const S*>(from);
    D* d = static_cast<D*>(to);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<D>(s[i]);
}

// Copies n characters between the data of two kinds (the destination wide
// enough for each of them), the source's pages handed back as they are
// read when `consume`.
void copy_chars(const void* from, int from_width, void* to, int to_width, std::size_t n, bool consume) {
    const int fb = unit_bytes(from_width), tb = unit_bytes(to_width);
    core::pages::ReleaseBehind release(static_cast<const char*>(from));
    for (std::size_t i = 0; i < n;) {
        const std::size_t k = std::min(n - i, kSlice / 4);
        const char* f = static_cast<const char*>(from) + i * static_cast<std::size_t>(fb);
        char* t = static_cast<char*>(to) + i * static_cast<std::size_t>(tb);
        core::pages::populate(t, t + k * static_cast<std::size_t>(tb));
        if (fb == tb) std::memcpy(t, f, k * static_cast<std::size_t>(fb));
        else if (fb == 1 && tb == 2) convert_units<Py_UCS1, Py_UCS2>(f, t, k);
        else if (fb == 1 && tb == 4) convert_units<Py_UCS1, Py_UCS4>(f, t, k);
        else if (fb == 2 && tb == 4) convert_units<Py_UCS2, Py_UCS4>(f, t, k);
        else if (fb == 2 && tb == 1) convert_units<Py_UCS2, Py_UCS1>(f, t, k);
        else if (fb == 4 && tb == 1) convert_units<Py_UCS4, Py_UCS1>(f, t, k);
        else convert_units<Py_UCS4, Py_UCS2>(f, t, k);
        i += k;
        if (consume) release.upto(f + k * static_cast<std::size_t>(fb));
    }
}

// The UTF-8 of n characters of a kind.
void append_utf8(const void* data, int width, std::size_t n, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + n * 4);
    std::ptrdiff_t written = 0;
    switch (width) {
        case 0:
        case 1: written = encode(static_cast<const Py_UCS1*>(data), n, out.data() + at); break;
        case 2: written = encode(static_cast<const Py_UCS2*>(data), n, out.data() + at); break;
        default: written = encode(static_cast<const Py_UCS4*>(data), n, out.data() + at); break;
    }
    out.resize(at + static_cast<std::size_t>(written < 0 ? 0 : written));
}

// The str of `text`; with `consume`, the pages of a large text are handed
// back as they are copied, and the text must be dropped afterwards.
PyObject* to_str(std::string_view text, bool consume) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const Shape shape = shape_of(p, n);
    PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(shape.chars), kWidestOf[shape.width]);
    if (!out) return nullptr;
    core::pages::HugeHint hint;  // taken back before the str is returned
    huge_room(hint, out);
    void* data = PyUnicode_DATA(out);
    bool whole = true;
    switch (shape.width) {
        case 0: copy_all(text.data(), n, static_cast<char*>(data), consume); break;
        case 1: whole = fill_all(p, n, static_cast<Py_UCS1*>(data), shape.chars, consume); break;
        case 2: whole = fill_all(p, n, static_cast<Py_UCS2*>(data), shape.chars, consume); break;
        default: whole = fill_all(p, n, static_cast<Py_UCS4*>(data), shape.chars, consume); break;
    }
    if (whole) return out;
    // Malformed: the interpreter's decoder raises its own error. Pages
    // already handed back read as zero bytes, which are valid, so it stops
    // at the same byte.
    hint.undo();
    Py_DECREF(out);
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(n), nullptr);
}

// The str of `text` when its characters likely take `width` bytes (those
// of the input it was made from): filled in one pass into room for a
// character a byte in that kind, made wider (what was written copied over)
// where a character needs it, and cut to its length, or narrowed to the
// kind of its widest character, at the end. A large room is faulted in a
// slice at a time just ahead of the fill. A malformed text raises the
// interpreter's own decoding error.
PyObject* str_in_kind(std::string_view text, int width) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(n), kWidestOf[width]);
    if (!str) return nullptr;
    std::size_t i = 0, used = 0;
    std::uint32_t top = 0;
    while (i < n) {
        const std::size_t e = slice_end(p, i, n);
        for (;;) {
            const auto unit = static_cast<std::size_t>(unit_bytes(width));
            void* data = PyUnicode_DATA(str);
            // At most a character a byte of the slice.
            if (n * unit >= kSliceFrom)
                core::pages::populate(static_cast<char*>(data) + used * unit, static_cast<char*>(data) + (used + e - i) * unit);
            const std::uint32_t limit = kWidestOf[width];
            switch (width) {
                case 0:
                case 1: {
                    auto* o = static_cast<Py_UCS1*>(data) + used;
                    i = fill_until<Py_UCS1, true>(p, i, e, o, limit, top);
                    used = static_cast<std::size_t>(o - static_cast<Py_UCS1*>(data));
                    break;
                }
                case 2: {
                    auto* o = static_cast<Py_UCS2*>(data) + used;
                    i = fill_until<Py_UCS2, true>(p, i, e, o, limit, top);
                    used = static_cast<std::size_t>(o - static_cast<Py_UCS2*>(data));
                    break;
                }
                default: {
                    auto* o = static_cast<Py_UCS4*>(data) + used;
                    i = fill_until<Py_UCS4, true>(p, i, e, o, limit, top);
                    used = static_cast<std::size_t>(o - static_cast<Py_UCS4*>(data));
                    break;
                }
            }
            if (i == e) break;
            std::size_t len;
            const std::uint32_t c = decode_one(p, i, e, len);
            if (len == 0) {
                Py_DECREF(str);
                return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(n), nullptr);
            }
            const int wider = c > 0xFFFF ? 4 : c > 0xFF ? 2 : 1;
            PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(n), kWidestOf[wider]);
            if (!made) {
                Py_DECREF(str);
                return nullptr;
            }
            copy_chars(PyUnicode_DATA(str), width, PyUnicode_DATA(made), wider, used, false);
            Py_DECREF(str);
            str = made;
            width = wider;
        }
    }
    // Every str is of the kind of its widest character.
    const int need = top > 0xFFFF ? 4 : top > 0xFF ? 2 : top > 0x7F ? 1 : 0;
    if (need < width) {
        PyObject* narrow = PyUnicode_New(static_cast<Py_ssize_t>(used), kWidestOf[need]);
        if (narrow) copy_chars(PyUnicode_DATA(str), width, PyUnicode_DATA(narrow), need, used, false);
        Py_DECREF(str);
        return narrow;
    }
    if (used < n && PyUnicode_Resize(&str, static_cast<Py_ssize_t>(used)) < 0) {
        Py_XDECREF(str);
        return nullptr;
    }
    return str;
}

}  // namespace

PyObject* utf8_to_str_like(std::string_view text, int width) { return str_in_kind(text, width); }

void StrSink::make(int width, std::size_t room) {
    // The old str, read below and then dropped, keeps no request.
    hint_.undo();
    PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(room), kWidestOf[width]);
    if (!made) throw std::bad_alloc();
    // Only the room the text is likely to fill: a huge page barely begun
    // at the end would be resident whole.
    huge_room(hint_, PyUnicode_DATA(made), std::min(room, likely_) * static_cast<std::size_t>(unit_bytes(width)));
    if (str_) {
        // Wider: what was written moves into the new kind, the old pages
        // going back as they are read.
        copy_chars(PyUnicode_DATA(str_), width_, PyUnicode_DATA(made), width, used_, true);
        Py_DECREF(str_);
        ready_ = used_ * static_cast<std::size_t>(unit_bytes(width));
    }
    str_ = made;
    width_ = width;
    room_ = room;
}

void StrSink::gather(std::string_view bytes) {
    // Room once, as the writer's own page gets it (untouched room costs
    // address space only).
    text_.reserve(std::max(expect_bytes_ > used_ ? expect_bytes_ - used_ : 0, bytes.size()));
    text_.append(bytes);
    gathering_ = true;
}

void StrSink::take(std::string_view bytes) {
    if (!gathering_ && put(bytes, false)) return;
    // Measured while the slice is in cache, so that the str is made in its
    // kind and length at the end without reading the text once more.
    const Shape shape = shape_of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    gathered_chars_ += shape.chars;
    gathered_width_ = std::max(gathered_width_, shape.width);
    if (gathering_) text_.append(bytes);
    else gather(bytes);
}

bool StrSink::put(std::string_view bytes, bool any_width) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n == 0) return true;
    // At most a character a byte.
    const std::size_t most = used_ + n;
    if (!str_) {
        make(width_, std::max(most, expect_));
    } else if (most > room_) {
        const std::size_t room = std::max(most, room_ + room_ / 2);
        // Larger blocks move by remapping their pages; a block moved or
        // grown in place keeps no request.
        hint_.undo();
        if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(room)) < 0) throw std::bad_alloc();
        room_ = room;
    }
    // The slice is copied in one pass in the kind of the text so far; a
    // wider character (or a malformed one) stops it, and the slice is then
    // measured, the str widened and the slice copied again.
    for (int pass = 0;; ++pass) {
        const std::size_t unit = static_cast<std::size_t>(unit_bytes(width_));
        char* data = static_cast<char*>(PyUnicode_DATA(str_));
        if (most * unit > ready_) {
            const std::size_t to = std::min(room_ * unit, std::max(most * unit, ready_ + kFaultStep));
            core::pages::populate(data + ready_, data + to);
            ready_ = to;
        }
        std::uint32_t top = 0;
        std::size_t end = 0;
        switch (width_) {
            case 0:
            case 1: {
                auto* at = reinterpret_cast<Py_UCS1*>(data);
                auto* e = fill<Py_UCS1, true>(p, n, at + used_, kWidestOf[width_], &top);
                end = e ? static_cast<std::size_t>(e - at) : 0;
                break;
            }
            case 2: {
                auto* at = reinterpret_cast<Py_UCS2*>(data);
                auto* e = fill<Py_UCS2, true>(p, n, at + used_, 0xFFFF, &top);
                end = e ? static_cast<std::size_t>(e - at) : 0;
                break;
            }
            default: {
                auto* at = reinterpret_cast<Py_UCS4*>(data);
                auto* e = fill<Py_UCS4, true>(p, n, at + used_, 0x10FFFF, &top);
                end = e ? static_cast<std::size_t>(e - at) : 0;
                break;
            }
        }
        if (end != 0) {
            used_ = end;
            const int width = top > 0xFFFF ? 4 : top > 0xFF ? 2 : top > 0x7F ? 1 : 0;
            widest_ = std::max(widest_, width);
            return true;
        }
        const int width = shape_of(p, n).width;
        if (pass > 0 || width <= width_ || (!any_width && width > kWidestMade)) return false;
        make(width, room_);
    }
}

PyObject* StrSink::result() {
    if (gathering_) {
        // The gathered text follows the str made so far, in the kind of
        // the widest character of both, copied a slice at a time, its pages
        // handed back behind the copy.
        std::string text = std::move(text_);
        gathering_ = false;
        if (measured_) {
            const int width = std::max(widest_, gathered_width_);
            expect_ = used_ + gathered_chars_;
            if (!str_) width_ = width;
            else if (width > width_) make(width, std::max(room_, expect_));
        } else {
            // At most a character a byte; likely as many as the first
            // slice's bytes suggest, less a margin.
            expect_ = used_ + text.size();
            const std::size_t head = std::min(text.size(), kSlice);
            if (head > 0) {
                const std::size_t chars = shape_of(reinterpret_cast<const unsigned char*>(text.data()), head).chars;
                const std::size_t likely = text.size() / head * chars;
                likely_ = used_ + likely - likely / 16;
            }
        }
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        core::pages::ReleaseBehind release(text.data());
        const bool releasing = n >= kReleaseFrom;
        for (std::size_t i = 0; i < n;) {
            const std::size_t e = slice_end(p, i, n);
            if (!put(std::string_view(text.data() + i, e - i), true)) {
                // Malformed: the interpreter's decoder raises its own error
                // on the whole text.
                std::string whole;
                if (str_) append_utf8(PyUnicode_DATA(str_), width_, used_, whole);
                hint_.undo();
                Py_CLEAR(str_);
                whole.append(text, i, std::string::npos);
                return PyUnicode_DecodeUTF8(whole.data(), static_cast<Py_ssize_t>(whole.size()), nullptr);
            }
            if (releasing) release.upto(text.data() + e);
            i = e;
        }
    }
    hint_.undo();
    if (!str_ || used_ == 0) {
        Py_CLEAR(str_);
        return PyUnicode_New(0, 0);
    }
    PyObject* out = str_;
    str_ = nullptr;
    if (widest_ < width_) {
        // Every str is of the kind of its widest character.
        PyObject* narrow = PyUnicode_New(static_cast<Py_ssize_t>(used_), kWidestOf[widest_]);
        if (narrow) {
            core::pages::HugeHint hint;
            huge_room(hint, narrow);
            copy_chars(PyUnicode_DATA(out), width_, PyUnicode_DATA(narrow), widest_, used_, true);
        }
        Py_DECREF(out);
        return narrow;
    }
    if (PyUnicode_Resize(&out, static_cast<Py_ssize_t>(used_)) < 0) {
        Py_DECREF(out);
        return nullptr;
    }
    return out;
}

PyObject* StrSink::result(std::string&& text) {
    text_ = std::move(text);
    gathering_ = true;
    measured_ = false;
    return result();
}

PyObject* utf8_to_str(std::string_view text) { return to_str(text, false); }

PyObject* utf8_to_str(std::string&& text) {
    PyObject* out = to_str(text, true);
    std::string().swap(text);
    return out;
}

PyObject* to_bytes(std::string&& data) {
    const std::size_t n = data.size();
    PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
    if (out) {
        core::pages::HugeHint hint;  // taken back before the bytes are returned
        huge_room(hint, PyBytes_AS_STRING(out), n);
        copy_all(data.data(), n, PyBytes_AS_STRING(out), true);
    }
    std::string().swap(data);
    return out;
}

}  // namespace velorin::python
