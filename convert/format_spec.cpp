/*
 * Turns a format string such as "markdown+emoji-smart" into a base name and the set of extensions
 * in force. The base picks a starting set from the reader's or the writer's defaults, and the
 * signed names then switch extensions on or off from left to right. Each name is checked against
 * one table of supported sets that serves both directions. A base missing from the tables is not
 * an error here: convert.cpp finds that out when it looks the format up in the registry. The sets
 * are compile-time constants, and static_asserts pin the sizes of the larger ones.
 */
#include "convert/format_spec.hpp"

#include <bit>

namespace velorin::convert::format_spec {
namespace {

using core::Extension;
using core::Extensions;
using enum core::extensions::Extension;

// The set is held in two words, `lo` and `hi`, so both are counted. Being constexpr, this can
// serve in the static_asserts below.
constexpr unsigned count(Extensions e) {
    return static_cast<unsigned>(std::popcount(e.lo) + std::popcount(e.hi));
}

// `s` is a copy, so the set passed in keeps its members.
constexpr Extensions without(Extensions s, std::initializer_list<Extension> drop) {
    for (Extension e : drop) s.remove(e);
    return s;
}

// This relies on the extensions being numbered from 0 without gaps up to kExtensionCount. A newly
// added one therefore enters each set built from this by subtraction.
constexpr Extensions all_extensions() {
    Extensions s;
    for (unsigned i = 0; i < core::extensions::kExtensionCount; ++i)
        s.insert(static_cast<Extension>(i));
    return s;
}

// --- writer-side defaults ---------------------------------------------------

constexpr Extensions kMarkdown = core::extensions::kMarkdownDefaults;
// The set itself is defined in core, so a change to it there stops the build here until this count
// is updated.
static_assert(count(kMarkdown) == 45);

constexpr Extensions kGfm = {
    strikeout, pipe_tables, footnotes, task_lists, autolink_bare_uris, tex_math_dollars,
    raw_html, gfm_auto_identifiers, emoji, alerts, backtick_code_blocks, tex_math_gfm};
// A name listed twice counts once, so the check catches a duplicate as well as a name lost or
// added in an edit.
static_assert(count(kGfm) == 12);

// Shared by commonmark and markdown_strict when writing. The commonmark reader falls back to it
// too, so an addition here reaches all three.
constexpr Extensions kRawHtmlOnly = {raw_html};

constexpr Extensions kCommonmarkX = {
    smart, strikeout, superscript, subscript, pipe_tables, footnotes, task_lists,
    tex_math_dollars, fenced_divs, bracketed_spans, raw_html, header_attributes,
    fenced_code_attributes, inline_code_attributes, link_attributes, attributes,
    definition_lists, fancy_lists, gfm_auto_identifiers, implicit_header_references,
    raw_attribute, emoji, alerts, backtick_code_blocks};
static_assert(count(kCommonmarkX) == 24);

constexpr Extensions kMarkdownMmd = {
    superscript, subscript, pipe_tables, footnotes, tex_math_dollars, raw_html,
    definition_lists, auto_identifiers, mmd_header_identifiers, implicit_header_references,
    implicit_figures, raw_attribute, markdown_attribute, backtick_code_blocks,
    intraword_underscores};
static_assert(count(kMarkdownMmd) == 15);

constexpr Extensions kMarkdownGithub = {
    strikeout, pipe_tables, footnotes, task_lists, autolink_bare_uris, raw_html,
    auto_identifiers, gfm_auto_identifiers, emoji, alerts, fenced_code_blocks,
    backtick_code_blocks, intraword_underscores};
static_assert(count(kMarkdownGithub) == 13);

constexpr Extensions kMarkdownPhpextra = {
    pipe_tables, footnotes, raw_html, header_attributes, link_attributes, definition_lists,
    markdown_attribute, fenced_code_blocks, intraword_underscores};
static_assert(count(kMarkdownPhpextra) == 9);

constexpr Extensions kIpynb = {
    strikeout, pipe_tables, task_lists, autolink_bare_uris, tex_math_dollars, raw_html,
    auto_identifiers, gfm_auto_identifiers, fenced_code_blocks, backtick_code_blocks,
    intraword_underscores, lists_without_preceding_blankline, all_symbols_escapable,
    shortcut_reference_links, space_in_atx_header};
static_assert(count(kIpynb) == 15);

constexpr Extensions kPlain = {
    strikeout, definition_lists, grid_tables, multiline_tables, simple_tables, table_captions,
    fancy_lists, example_lists, startnum, implicit_figures, blank_before_blockquote,
    blank_before_header, intraword_underscores, latex_macros};
static_assert(count(kPlain) == 14);

constexpr Extensions kLatex = {smart, auto_identifiers, latex_macros};
constexpr Extensions kTypst = {smart, citations};
constexpr Extensions kOrg = {task_lists, auto_identifiers, citations};
constexpr Extensions kHtml = {line_blocks, auto_identifiers, native_divs, native_spans};
constexpr Extensions kEpub = {raw_html, native_divs, native_spans};
// Six writer names share this set, and their readers inherit it through the fallback in
// `reader_default_extensions`.
constexpr Extensions kAutoIds = {auto_identifiers};
constexpr Extensions kSmartOnly = {smart};

// --- reader-side defaults -----------------------------------------------------

constexpr Extensions kReaderMarkdown = kMarkdown | Extensions{latex_macros, shortcut_reference_links};
// 45 writer defaults plus 2 make 47, which also proves that neither addition was already in
// kMarkdown. The sums below work the same way, as in 12 + 1 = 13 for gfm. A default added on the
// writer side reaches the reader set as well, so both counts must change.
static_assert(count(kReaderMarkdown) == 47);
constexpr Extensions kReaderGfm = kGfm | Extensions{yaml_metadata_block};
static_assert(count(kReaderGfm) == 13);
constexpr Extensions kReaderCommonmarkX = kCommonmarkX | Extensions{yaml_metadata_block};
static_assert(count(kReaderCommonmarkX) == 25);
constexpr Extensions kReaderMarkdownMmd =
    kMarkdownMmd | Extensions{tex_math_double_backslash, all_symbols_escapable,
                              mmd_link_attributes, mmd_title_block, short_subsuperscripts,
                              shortcut_reference_links, spaced_reference_links};
static_assert(count(kReaderMarkdownMmd) == 22);
// Written out in full, not built on kRawHtmlOnly. The two reference-link extensions belong to this
// reader alone and must not reach commonmark.
constexpr Extensions kReaderMarkdownStrict = {raw_html, shortcut_reference_links,
                                              spaced_reference_links};
constexpr Extensions kReaderMarkdownGithub =
    kMarkdownGithub | Extensions{lists_without_preceding_blankline, all_symbols_escapable,
                                 shortcut_reference_links, space_in_atx_header};
static_assert(count(kReaderMarkdownGithub) == 17);
constexpr Extensions kReaderMarkdownPhpextra =
    kMarkdownPhpextra | Extensions{abbreviations, shortcut_reference_links,
                                   spaced_reference_links};
static_assert(count(kReaderMarkdownPhpextra) == 12);

// --- supported sets ----------------------------------------------------------

constexpr Extensions kSupportedMarkdown = without(
    all_extensions(),
    {attributes, tex_math_gfm, raw_markdown, styles, native_numbering, empty_paragraphs});
// All 80 extensions less the six dropped above give 74. A new extension makes this 75 and fails
// the build, which forces a choice between supporting it in Markdown and adding it to the dropped
// list.
static_assert(count(kSupportedMarkdown) == 74);
// Puts back one of the six extensions dropped for Markdown, hence 74 + 1 = 75.
constexpr Extensions kSupportedIpynb = kSupportedMarkdown | Extensions{raw_markdown};
static_assert(count(kSupportedIpynb) == 75);
// The defaults are not held to this list. gfm starts with backtick_code_blocks, which is not here,
// so that extension is on by default and yet "gfm-backtick_code_blocks" is refused.
constexpr Extensions kSupportedCommonmark = {
    smart, strikeout, superscript, subscript, pipe_tables, footnotes, task_lists,
    autolink_bare_uris, tex_math_dollars, fenced_divs, bracketed_spans, hard_line_breaks,
    raw_html, attributes, definition_lists, fancy_lists, yaml_metadata_block,
    gfm_auto_identifiers, ascii_identifiers, implicit_header_references, implicit_figures,
    raw_attribute, emoji, alerts, tex_math_gfm, east_asian_line_breaks, rebase_relative_paths,
    wikilinks_title_after_pipe, wikilinks_title_before_pipe};
static_assert(count(kSupportedCommonmark) == 29);
constexpr Extensions kSupportedHtml = {
    smart, task_lists, tex_math_dollars, raw_html, line_blocks, auto_identifiers,
    gfm_auto_identifiers, ascii_identifiers, native_divs, native_spans, raw_tex,
    tex_math_single_backslash, tex_math_double_backslash, east_asian_line_breaks,
    literate_haskell, empty_paragraphs};
static_assert(count(kSupportedHtml) == 16);
constexpr Extensions kSupportedLatex = {
    smart, task_lists, auto_identifiers, gfm_auto_identifiers, ascii_identifiers, raw_tex,
    east_asian_line_breaks, latex_macros, literate_haskell, empty_paragraphs};
static_assert(count(kSupportedLatex) == 10);
// This set and the ones below have no pinned count, so the compiler will not notice a name dropped
// from them by mistake.
constexpr Extensions kSupportedDocx = {
    auto_identifiers, gfm_auto_identifiers, ascii_identifiers, citations,
    east_asian_line_breaks, styles, native_numbering, empty_paragraphs};
constexpr Extensions kSupportedOdt = {auto_identifiers, gfm_auto_identifiers, ascii_identifiers,
                                      east_asian_line_breaks, native_numbering, empty_paragraphs};
constexpr Extensions kSupportedOrg = {smart, task_lists, fancy_lists, auto_identifiers,
                                      gfm_auto_identifiers, ascii_identifiers, citations,
                                      east_asian_line_breaks};
constexpr Extensions kSupportedDokuwiki = {smart, tex_math_dollars, raw_html, auto_identifiers,
                                           gfm_auto_identifiers, ascii_identifiers,
                                           east_asian_line_breaks};
constexpr Extensions kSupportedRst = {smart, auto_identifiers, gfm_auto_identifiers,
                                      ascii_identifiers, east_asian_line_breaks, literate_haskell};
constexpr Extensions kSupportedMediawiki = {smart, auto_identifiers, gfm_auto_identifiers,
                                            ascii_identifiers, east_asian_line_breaks};
constexpr Extensions kSupportedMan = {auto_identifiers, gfm_auto_identifiers, ascii_identifiers,
                                      east_asian_line_breaks};
constexpr Extensions kSupportedTypst = {smart, citations, east_asian_line_breaks};
constexpr Extensions kSupportedEastAsian = {east_asian_line_breaks};

// The comparison is exact and case-sensitive: "HTML" does not match "html".
template <class... Names>
bool is_one_of(std::string_view name, Names... names) {
    return ((name == names) || ...);
}

// `start_for_base` supplies the defaults and is the one thing that differs between reading and
// writing. The first name refused ends the parse with an error, and no partly built spec gets out.
core::Result<ParsedSpec> parse(std::string_view spec, Extensions start_for_base(std::string_view)) {
    // The base ends at the first sign, so a format name can hold neither '+' nor '-'. Without a
    // sign `cut` is npos, the whole string is the base and the loop does not run.
    std::size_t cut = spec.find_first_of("+-");
    std::string_view base = spec.substr(0, cut);
    // The base is copied into a string of its own because the result can outlive `spec`:
    // convert.cpp remembers a parsed spec between calls. An empty base starts with no extensions.
    ParsedSpec out{std::string(base), base.empty() ? Extensions{} : start_for_base(base)};
    std::optional<Extensions> supported = supported_extensions(base);
    while (cut != std::string_view::npos) {
        bool on = spec[cut] == '+';
        // In "markdown+emoji-smart" `cut` is 8 and `next` is 14, so the name takes 14 - 8 - 1 = 5
        // characters, "emoji". On the next round `next` is npos and the name runs to the end of
        // the string.
        std::size_t next = spec.find_first_of("+-", cut + 1);
        std::string_view name = spec.substr(cut + 1, next == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : next - cut - 1);
        Extension e = core::extensions::from_name(name);
        // For a listed format, a misspelt extension and one the format lacks give the same error.
        // The check does not look at the sign, so switching off an unsupported extension fails
        // too.
        if (supported) {
            if (e == Extension::none || !supported->contains(e))
                return core::Error::extension_not_supported(std::string(name), std::string(base));
        } else if (e == Extension::none) {
            // With no list for the base, any extension that exists is accepted and only an unknown
            // name is refused.
            return core::Error::unknown_extension(std::string(name));
        }
        // Changes apply in the order written, so when a name appears twice the last sign wins.
        if (on) out.extensions.insert(e);
        else out.extensions.remove(e);
        cut = next;
    }
    return out;
}

}  // namespace

// These are the writer's defaults, and also the reader's for a base that
// `reader_default_extensions` does not name.
Extensions default_extensions(std::string_view n) {
    if (n == "markdown") return kMarkdown;
    if (n == "gfm") return kGfm;
    if (is_one_of(n, "commonmark", "markdown_strict")) return kRawHtmlOnly;
    if (n == "commonmark_x") return kCommonmarkX;
    if (n == "markdown_mmd") return kMarkdownMmd;
    if (n == "markdown_github") return kMarkdownGithub;
    if (n == "markdown_phpextra") return kMarkdownPhpextra;
    if (n == "ipynb") return kIpynb;
    if (n == "plain") return kPlain;
    if (is_one_of(n, "latex", "beamer")) return kLatex;
    if (n == "typst") return kTypst;
    if (n == "org") return kOrg;
    if (is_one_of(n, "html", "html5", "html4")) return kHtml;
    if (is_one_of(n, "epub", "epub3", "epub2")) return kEpub;
    if (is_one_of(n, "rst", "man", "odt", "docx", "asciidoc", "mediawiki")) return kAutoIds;
    if (n == "dokuwiki") return kSmartOnly;
    // Formats such as csv, json and revealjs start empty, and so does an unknown name, which is
    // not reported here.
    return {};
}

// Lists only the formats whose reader starts from a different set than their writer. The rest,
// such as html or ipynb, use the writer's table, so a change there alters how they are read.
Extensions reader_default_extensions(std::string_view n) {
    if (is_one_of(n, "markdown", "opml")) return kReaderMarkdown;
    if (n == "gfm") return kReaderGfm;
    if (n == "commonmark_x") return kReaderCommonmarkX;
    if (n == "markdown_mmd") return kReaderMarkdownMmd;
    if (n == "markdown_strict") return kReaderMarkdownStrict;
    if (n == "markdown_github") return kReaderMarkdownGithub;
    if (n == "markdown_phpextra") return kReaderMarkdownPhpextra;
    return default_extensions(n);
}

// Used for both directions, so an extension that only the reader or only the writer acts on still
// has to be listed here.
std::optional<Extensions> supported_extensions(std::string_view n) {
    if (is_one_of(n, "markdown", "markdown_strict", "markdown_github", "markdown_mmd",
                  "markdown_phpextra", "opml", "plain"))
        return kSupportedMarkdown;
    if (n == "ipynb") return kSupportedIpynb;
    if (is_one_of(n, "gfm", "commonmark", "commonmark_x")) return kSupportedCommonmark;
    if (is_one_of(n, "html", "html5", "html4", "epub", "epub3", "epub2")) return kSupportedHtml;
    if (is_one_of(n, "latex", "beamer")) return kSupportedLatex;
    if (n == "docx") return kSupportedDocx;
    if (n == "odt") return kSupportedOdt;
    if (n == "org") return kSupportedOrg;
    if (n == "dokuwiki") return kSupportedDokuwiki;
    if (n == "rst") return kSupportedRst;
    if (n == "mediawiki") return kSupportedMediawiki;
    if (is_one_of(n, "man", "asciidoc")) return kSupportedMan;
    if (n == "typst") return kSupportedTypst;
    if (is_one_of(n, "csv", "tsv", "rtf", "jira", "json", "native", "revealjs"))
        return kSupportedEastAsian;
    // No value is not the same as an empty set: an empty set would refuse every extension, while
    // this makes `parse` accept each one it knows.
    return std::nullopt;
}

core::Result<ParsedSpec> parse_format_spec(std::string_view spec) {
    return parse(spec, default_extensions);
}

core::Result<ParsedSpec> parse_reader_format_spec(std::string_view spec) {
    return parse(spec, reader_default_extensions);
}

}  // namespace velorin::convert::format_spec
