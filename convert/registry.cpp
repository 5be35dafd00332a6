#include "convert/registry.hpp"

#include "convert/json_format.hpp"
#include "readers/commonmark/reader.hpp"
#include "readers/html/reader.hpp"
#include "writers/html/html.hpp"
#include "writers/revealjs/revealjs.hpp"

#include <memory>

namespace velorin::convert::registry {
namespace {

// Makers for the four kinds of registry entry. A format is served by writing
// one of these into its row below (and including the type's header).
template <class R>
core::AnyReader text_reader() {
    return core::AnyReader(std::unique_ptr<core::Reader>(std::make_unique<R>()));
}
template <class R>
core::AnyReader bytes_reader() {
    return core::AnyReader(std::unique_ptr<core::BytesReader>(std::make_unique<R>()));
}
template <class W>
core::AnyWriter text_writer() {
    return core::AnyWriter(std::unique_ptr<core::Writer>(std::make_unique<W>()));
}
template <class W>
core::AnyWriter bytes_writer() {
    return core::AnyWriter(std::unique_ptr<core::BytesWriter>(std::make_unique<W>()));
}

struct ReaderEntry {
    std::string_view name;
    core::AnyReader (*make)();  // null: recognised, not served by this build
};
struct WriterEntry {
    std::string_view name;
    core::AnyWriter (*make)();
};

constexpr core::AnyReader (*kNotEnabledReader)() = nullptr;
constexpr core::AnyWriter (*kNotEnabledWriter)() = nullptr;

// Every input format name, one row each.
constexpr ReaderEntry kReaders[] = {
    {"markdown", text_reader<readers::commonmark::CommonmarkReader>},
    {"commonmark", text_reader<readers::commonmark::CommonmarkReader>},
    {"commonmark_x", text_reader<readers::commonmark::CommonmarkReader>},
    {"gfm", text_reader<readers::commonmark::CommonmarkReader>},
    {"markdown_strict", text_reader<readers::commonmark::CommonmarkReader>},
    {"markdown_github", text_reader<readers::commonmark::CommonmarkReader>},
    {"markdown_mmd", text_reader<readers::commonmark::CommonmarkReader>},
    {"markdown_phpextra", text_reader<readers::commonmark::CommonmarkReader>},
    {"csv", kNotEnabledReader},
    {"tsv", kNotEnabledReader},
    {"rst", kNotEnabledReader},
    {"man", kNotEnabledReader},
    {"org", kNotEnabledReader},
    {"json", text_reader<readers::json::JsonReader>},
    {"html", text_reader<readers::html::HtmlReader>},
    {"opml", kNotEnabledReader},
    {"jira", kNotEnabledReader},
    {"ipynb", kNotEnabledReader},
    {"latex", kNotEnabledReader},
    {"native", kNotEnabledReader},
    {"dokuwiki", kNotEnabledReader},
    {"mediawiki", kNotEnabledReader},
    {"rtf", kNotEnabledReader},   // bytes
    {"odt", kNotEnabledReader},   // bytes
    {"docx", kNotEnabledReader},  // bytes
    {"epub", kNotEnabledReader},  // bytes
};
static_assert(std::size(kReaders) == 26);

// Every output format name, one row each.
constexpr WriterEntry kWriters[] = {
    {"html", text_writer<writers::html::HtmlWriter>},
    {"html5", text_writer<writers::html::HtmlWriter>},
    {"html4", text_writer<writers::html::Html4Writer>},
    {"json", text_writer<writers::json::JsonWriter>},
    {"plain", kNotEnabledWriter},
    {"native", kNotEnabledWriter},
    {"latex", kNotEnabledWriter},
    {"commonmark", kNotEnabledWriter},
    {"markdown", kNotEnabledWriter},
    {"commonmark_x", kNotEnabledWriter},
    {"markdown_github", kNotEnabledWriter},
    {"markdown_phpextra", kNotEnabledWriter},
    {"markdown_mmd", kNotEnabledWriter},
    {"markdown_strict", kNotEnabledWriter},
    {"gfm", kNotEnabledWriter},
    {"rst", kNotEnabledWriter},
    {"mediawiki", kNotEnabledWriter},
    {"typst", kNotEnabledWriter},
    {"dokuwiki", kNotEnabledWriter},
    {"jira", kNotEnabledWriter},
    {"asciidoc", kNotEnabledWriter},
    {"man", kNotEnabledWriter},
    {"opml", kNotEnabledWriter},
    {"org", kNotEnabledWriter},
    {"beamer", kNotEnabledWriter},
    {"revealjs", text_writer<writers::revealjs::RevealjsWriter>},
    {"ipynb", kNotEnabledWriter},
    {"rtf", kNotEnabledWriter},    // text
    {"epub", kNotEnabledWriter},   // bytes
    {"epub3", kNotEnabledWriter},  // bytes
    {"epub2", kNotEnabledWriter},  // bytes
    {"docx", kNotEnabledWriter},   // bytes
    {"odt", kNotEnabledWriter},    // bytes
};
static_assert(std::size(kWriters) == 33);

template <class Entry, std::size_t N>
auto lookup(const Entry (&table)[N], std::string_view name)
    -> core::Result<decltype(table[0].make())> {
    for (const Entry& e : table) {
        if (e.name != name) continue;
        if (!e.make) return core::Error::format_not_enabled(std::string(name));
        return e.make();
    }
    return core::Error::unsupported_format(std::string(name));
}

}  // namespace

core::Result<core::AnyReader> any_reader_for(std::string_view name) {
    return lookup(kReaders, name);
}

core::Result<core::AnyWriter> any_writer_for(std::string_view name) {
    return lookup(kWriters, name);
}

}  // namespace velorin::convert::registry
