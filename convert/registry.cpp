/*
 * Turns a format name into a freshly made reader or writer. Two constexpr tables pair each name
 * with a function pointer, and both public functions run the same lookup over their own table. The
 * four maker templates erase the concrete type into core::AnyReader or core::AnyWriter, while
 * keeping text formats apart from byte formats. Nothing is built until a row matches, and each
 * successful call gives the caller an object of its own, so the tables hold no mutable state.
 */
#include "convert/registry.hpp"

#include "convert/json_format.hpp"
#include "readers/commonmark/reader.hpp"
#include "readers/csv/csv.hpp"
#include "readers/html/reader.hpp"
#include "readers/ipynb/ipynb.hpp"
#include "readers/dokuwiki/dokuwiki.hpp"
#include "readers/epub/epub.hpp"
#include "readers/jira/jira.hpp"
#include "readers/latex/latex.hpp"
#include "readers/man/man.hpp"
#include "readers/native/native.hpp"
#include "readers/opml/opml.hpp"
#include "readers/mediawiki/mediawiki.hpp"
#include "readers/docx/docx.hpp"
#include "readers/odt/odt.hpp"
#include "readers/rtf/rtf.hpp"
#include "readers/org/org.hpp"
#include "readers/rst/reader.hpp"
#include "writers/asciidoc/asciidoc.hpp"
#include "writers/beamer/beamer.hpp"
#include "writers/commonmark/commonmark.hpp"
#include "writers/docx/docx.hpp"
#include "writers/dokuwiki/dokuwiki.hpp"
#include "writers/epub/epub.hpp"
#include "writers/odt/odt.hpp"
#include "writers/html/html.hpp"
#include "writers/ipynb/ipynb.hpp"
#include "writers/jira/jira.hpp"
#include "writers/native/native.hpp"
#include "writers/latex/latex.hpp"
#include "writers/man/man.hpp"
#include "writers/markdown/markdown.hpp"
#include "writers/mediawiki/mediawiki.hpp"
#include "writers/opml/opml.hpp"
#include "writers/org/org.hpp"
#include "writers/plain/plain.hpp"
#include "writers/revealjs/revealjs.hpp"
#include "writers/rst/rst.hpp"
#include "writers/rtf/rtf.hpp"
#include "writers/typst/typst.hpp"

#include <memory>

namespace velorin::convert::registry {
namespace {

// Makers for the four kinds of registry entry. A format is served by writing
// one of these into its row below (and including the type's header).
template <class R>
core::AnyReader text_reader() {
    // The cast to the base pointer comes first, so AnyReader is built from a
    // unique_ptr<core::Reader> whatever R is. That pointer type is what marks the result as a text
    // reader.
    return core::AnyReader(std::unique_ptr<core::Reader>(std::make_unique<R>()));
}
// For readers derived from core::BytesReader; a type that derives only from core::Reader fails to
// compile here, so a row cannot pair a reader with the wrong maker.
template <class R>
core::AnyReader bytes_reader() {
    return core::AnyReader(std::unique_ptr<core::BytesReader>(std::make_unique<R>()));
}
// W needs a default constructor, since a maker takes no arguments. Settings reach the writer
// later, through the options of each call.
template <class W>
core::AnyWriter text_writer() {
    return core::AnyWriter(std::unique_ptr<core::Writer>(std::make_unique<W>()));
}
// The counterpart for container formats such as docx, odt and epub, whose output is bytes and not
// text.
template <class W>
core::AnyWriter bytes_writer() {
    return core::AnyWriter(std::unique_ptr<core::BytesWriter>(std::make_unique<W>()));
}

// A row stores a function and not a reader, which lets the table be constexpr. Because make takes
// no name, formats that share a type, such as gfm and markdown, get identical readers; what sets
// them apart must come from the options.
struct ReaderEntry {
    std::string_view name;
    core::AnyReader (*make)();  // null: recognised, not served by this build
};
// A null make has the same meaning as in ReaderEntry, as both tables go through lookup.
struct WriterEntry {
    std::string_view name;
    core::AnyWriter (*make)();
};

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
    {"csv", text_reader<readers::csv::CsvReader>},
    {"tsv", text_reader<readers::csv::TsvReader>},
    {"rst", text_reader<readers::rst::RstReader>},
    {"man", text_reader<readers::man::ManReader>},
    {"org", text_reader<readers::org::OrgReader>},
    {"json", text_reader<readers::json::JsonReader>},
    {"html", text_reader<readers::html::HtmlReader>},
    {"opml", text_reader<readers::opml::OpmlReader>},
    {"jira", text_reader<readers::jira::JiraReader>},
    {"ipynb", text_reader<readers::ipynb::IpynbReader>},
    {"latex", text_reader<readers::latex::LatexReader>},
    {"native", text_reader<readers::native::NativeReader>},
    {"dokuwiki", text_reader<readers::dokuwiki::DokuwikiReader>},
    {"mediawiki", text_reader<readers::mediawiki::MediawikiReader>},
    {"rtf", bytes_reader<readers::rtf::RtfReader>},
    {"odt", bytes_reader<readers::odt::OdtReader>},
    {"docx", bytes_reader<readers::docx::DocxReader>},
    {"epub", bytes_reader<readers::epub::EpubReader>},
};
// Adding or removing a row means changing this number too, so a row lost in an edit stops the
// build. It counts rows only and does not notice a name entered twice.
static_assert(std::size(kReaders) == 26);

// Every output format name, one row each.
constexpr WriterEntry kWriters[] = {
    {"html", text_writer<writers::html::HtmlWriter>},
    {"html5", text_writer<writers::html::HtmlWriter>},
    {"html4", text_writer<writers::html::Html4Writer>},
    {"json", text_writer<writers::json::JsonWriter>},
    {"plain", text_writer<writers::plain::PlainWriter>},
    {"native", text_writer<writers::native::NativeWriter>},
    {"latex", text_writer<writers::latex::LatexWriter>},
    {"commonmark", text_writer<writers::commonmark::CommonmarkWriter>},
    {"markdown", text_writer<writers::markdown::MarkdownWriter>},
    {"commonmark_x", text_writer<writers::markdown::CommonmarkXWriter>},
    {"markdown_github", text_writer<writers::markdown::MarkdownGithubWriter>},
    {"markdown_phpextra", text_writer<writers::markdown::MarkdownPhpextraWriter>},
    {"markdown_mmd", text_writer<writers::markdown::MarkdownMmdWriter>},
    {"markdown_strict", text_writer<writers::markdown::MarkdownStrictWriter>},
    {"gfm", text_writer<writers::markdown::GfmWriter>},
    {"rst", text_writer<writers::rst::RstWriter>},
    {"mediawiki", text_writer<writers::mediawiki::MediawikiWriter>},
    {"typst", text_writer<writers::typst::TypstWriter>},
    {"dokuwiki", text_writer<writers::dokuwiki::DokuwikiWriter>},
    {"jira", text_writer<writers::jira::JiraWriter>},
    {"asciidoc", text_writer<writers::asciidoc::AsciidocWriter>},
    {"man", text_writer<writers::man::ManWriter>},
    {"opml", text_writer<writers::opml::OpmlWriter>},
    {"org", text_writer<writers::org::OrgWriter>},
    {"beamer", text_writer<writers::beamer::BeamerWriter>},
    {"revealjs", text_writer<writers::revealjs::RevealjsWriter>},
    {"ipynb", text_writer<writers::ipynb::IpynbWriter>},
    {"rtf", text_writer<writers::rtf::RtfWriter>},
    {"epub", bytes_writer<writers::epub::Epub3Writer>},
    {"epub3", bytes_writer<writers::epub::Epub3Writer>},
    {"epub2", bytes_writer<writers::epub::Epub2Writer>},
    {"docx", bytes_writer<writers::docx::DocxWriter>},
    {"odt", bytes_writer<writers::odt::OdtWriter>},
};
// Aliases count as rows of their own: html and html5 share one writer type, as do epub and epub3,
// yet they make four of the 33.
static_assert(std::size(kWriters) == 33);

// The return type follows from the table's make pointer, so one body serves both entry types. The
// array is taken by reference to keep its length N for the loop.
template <class Entry, std::size_t N>
auto lookup(const Entry (&table)[N], std::string_view name)
    -> core::Result<decltype(table[0].make())> {
    // A linear scan in which the first match wins; with a few dozen rows no index is needed.
    for (const Entry& e : table) {
        if (e.name != name) continue;
        // This test must stay ahead of the call, since calling a null pointer is undefined. It
        // also gives a known but unserved name its own error.
        if (!e.make) return core::Error::format_not_enabled(std::string(name));
        return e.make();
    }
    // Reached only when no row has the name. The view is copied into a string, so the error does
    // not depend on the caller's buffer.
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
