/*
 * Turns the bound Python arguments into one reader and one writer options object, or into a
 * message string at the first argument that cannot be used. Two helpers do the work that needs
 * lookups: one folds extension switches into a set, the other resolves a highlight style to a
 * theme. Large values are moved out of the arguments rather than copied, so the same arguments
 * cannot be used for a second build.
 */
#include "python/options.hpp"

#include "convert/files.hpp"
#include "core/extensions.hpp"
#include "highlight/highlighter.hpp"

#include <memory>

namespace velorin::python {
namespace {

// Each entry is "+name", "-name" or a bare name (on). Names that are no
// extension are skipped: these sets only add to each format's own set.
core::Extensions extension_switches(const std::vector<std::string>& entries) {
    core::Extensions set;
    for (const std::string& entry : entries) {
        std::string_view name = entry;
        bool on = true;
        if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
            on = name.front() == '+';
            name.remove_prefix(1);
        }
        core::Extension e = core::extensions::from_name(name);
        if (e == core::Extension::none) continue;
        // Entries apply in order, so the last mention of a name wins: "+x" followed by "-x" leaves
        // x out of the set.
        if (on) set.insert(e);
        else set.remove(e);
    }
    return set;
}

// A built-in theme name, else the path of a theme file.
std::variant<highlight::Theme, std::string> load_theme(const std::string& style) {
    std::optional<highlight::ThemeOrError> loaded = highlight::builtin_style(style);
    // An empty optional means only that no built-in has this name; the style is then read as a
    // path. Past this block the optional is filled on both routes, which the dereferences below
    // rely on.
    if (!loaded) {
        auto bytes = convert::read_whole_file(style);
        if (!bytes) return "Unknown highlight style: " + style;
        loaded = highlight::Theme::from_json(*bytes);
    }
    if (auto* err = std::get_if<highlight::ThemeError>(&*loaded)) return err->to_string();
    return std::get<highlight::Theme>(std::move(*loaded));
}

}  // namespace

std::variant<Options, std::string> build_options(ConvertArgs& a) {
    Options o;
    core::ReaderOptions& r = o.reader;
    core::WriterOptions& w = o.writer;

    if (a.extensions) {
        core::Extensions set = extension_switches(*a.extensions);
        r.extensions = set;
        w.extensions = set;
    }
    r.greedy_paragraphs = a.greedy_paragraphs;

    if (a.wrap) {
        if (*a.wrap == "auto") w.wrap = core::WrapMode::Auto;
        else if (*a.wrap == "none") w.wrap = core::WrapMode::None;
        else if (*a.wrap == "preserve") w.wrap = core::WrapMode::Preserve;
        else return "Invalid wrap mode: " + *a.wrap;
    }

    w.columns = a.columns;
    w.number_sections = a.number_sections;
    w.toc = a.toc;
    w.toc_depth = a.toc_depth;

    if (a.math_method) {
        // A missing URL becomes an empty string for mathjax and katex; plain ignores any URL
        // given.
        std::string url = a.math_url.value_or(std::string());
        const std::string& m = *a.math_method;
        if (m == "plain") w.math = core::MathMethod::plain();
        else if (m == "mathjax") w.math = core::MathMethod::mathjax(std::move(url));
        else if (m == "katex") w.math = core::MathMethod::katex(std::move(url));
        else return "Invalid math method: " + m;
    }

    // The first match wins, so a style passed along with either flag is never loaded, and a bad
    // style name then raises no error.
    if (a.no_highlight) {
        w.highlight.idiomatic = false;
    } else if (a.idiomatic_highlight) {
        w.highlight.idiomatic = true;
    } else if (a.highlight_style) {
        auto theme = load_theme(*a.highlight_style);
        if (auto* msg = std::get_if<std::string>(&theme)) return std::move(*msg);
        w.highlight.theme = std::make_shared<const highlight::Theme>(
            std::get<highlight::Theme>(std::move(theme)));
        w.highlight.highlighter = std::make_shared<highlight::Highlighter>();
    }

    w.standalone = a.standalone;
    if (a.template_text) {
        w.template_text = std::make_shared<const std::string>(std::move(*a.template_text));
        // Must follow the assignment from the argument above, which would otherwise overwrite it:
        // a template implies standalone output even when standalone=False.
        w.standalone = true;
    }
    w.template_dir = std::move(a.template_dir);
    if (a.variables) w.variables = std::move(*a.variables);

    if (a.metadata)
        for (auto& [name, value] : *a.metadata)
            w.metadata.insert(ast::Text(name), ast::MetaValue::string(ast::Text(value)));

    // Built even when no EPUB argument was given, so the writer's pointer is never null. Fill it
    // before the move below, which leaves this local pointer empty.
    auto epub = std::make_shared<core::EpubOptions>();
    epub->split_level = a.epub_split_level;
    if (a.epub_stylesheets) epub->stylesheets = std::move(*a.epub_stylesheets);
    // The writer takes the real format from the bytes where it knows it.
    if (a.epub_cover_image)
        epub->cover = core::NamedFile{"cover.jpg", std::move(*a.epub_cover_image)};
    epub->metadata_xml = std::move(a.epub_metadata_xml);
    epub->subdirectory = std::move(a.epub_subdirectory);
    w.epub = std::move(epub);

    if (a.docx_reference_doc) w.docx.reference_doc = std::move(*a.docx_reference_doc);
    return o;
}

}  // namespace velorin::python
