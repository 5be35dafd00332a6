/*
 * Wraps a rendered body into a complete document. render first asks the writer for a document of
 * its own, then picks a template, lets build_context gather the variables, and expands the
 * template with partials read from disk. build_context turns metadata into template values and a
 * parallel JSON form through the writer, then layers computed variables and the caller's own on
 * top, later steps replacing earlier ones. It reads metadata from the document alone, so
 * merge_metadata has to run before render for metadata from the options to count. Errors from the
 * writer or the template end the work at once.
 */
#include "convert/standalone.hpp"

#include "ast/codec.hpp"
#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "convert/files.hpp"
#include "core/sections.hpp"
#include "highlight/highlighter.hpp"


namespace velorin::convert::standalone {
namespace {

using ast::Inline;
using ast::Inlines;
using ast::MetaValue;

// Wraps the text in a single Str and renders it as inline metadata, so a plain string gets the
// same writer treatment as formatted metadata. Spaces stay inside that one Str, and empty text
// still makes one.
core::Result<std::string> render_text(const core::Writer& w, const core::WriterOptions& o,
                                      std::string_view text) {
    Inlines one;
    one.push_back(Inline::str(ast::Text(text)));
    return w.render_meta_inlines(one, o);
}

// The blocks of a MetaBlocks value rendered whole, followed by the separator
// when the rendering is not empty.
core::Result<std::string> render_blocks_with(const core::Writer& w, const core::WriterOptions& o,
                                             const ast::Blocks& blocks, std::string_view sep) {
    auto r = w.render_meta_blocks(blocks, o);
    if (!r) return std::move(r).error();
    std::string s = std::move(r).value();
    // An empty rendering stays empty: a separator alone would make a blank value look like
    // content.
    if (!s.empty()) s += sep;
    return s;
}

// Gives the inlines of a value that is exactly one Plain or Para, and null for no blocks, several
// blocks or another kind of block. The pointer refers into blocks, so it must not outlive them.
const Inlines* single_plain_or_para(const ast::Blocks& blocks) {
    if (blocks.size() != 1) return nullptr;
    if (auto* p = blocks[0].get_if<ast::Block::Plain>()) return &p->content;
    if (auto* p = blocks[0].get_if<ast::Block::Para>()) return &p->content;
    return nullptr;
}

// Appends the value to out as compact JSON, recursing into lists and maps. Strings and keys both
// go through the codec's write_string, so they follow the same rules as the document JSON.
void append_json(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::String: ast::codec::ser::write_string(out, v.as_string()); break;
        case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
        case Value::Kind::List: {
            out += '[';
            bool first = true;
            for (const Value& item : v.as_list()) {
                // The comma goes before each item but the first, so a list of true and false gives
                // [true,false] and an empty list gives [].
                if (!first) out += ',';
                first = false;
                append_json(out, item);
            }
            out += ']';
            break;
        }
        case Value::Kind::Map: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.as_map()) {
                if (!first) out += ',';
                first = false;
                ast::codec::ser::write_string(out, key);
                out += ':';
                append_json(out, item);
            }
            out += '}';
            break;
        }
    }
}

// The names "A" and "B" give "A; B"; a single name stands alone and no names give an empty string.
std::string join_authors(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += "; ";
        out += names[i];
    }
    return out;
}

// Looks at the last path component only, and from its second character on: "dir/head.html" has an
// extension, while "a.b/head" and ".hidden" have none. ".." is singled out because its second dot
// would otherwise count.
bool has_extension(std::string_view name) {
    std::size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last == "..") return false;
    return last.size() > 1 && last.find('.', 1) != std::string_view::npos;
}

std::optional<std::string> read_partial(const std::string& dir, const std::string& file) {
    // Joined by hand: the path class's own operations are compiled into the
    // C++ runtime, which must not resize strings this module allocated.
    std::string path = file;
    // An absolute file name ignores dir. With an empty dir the name is left as it is, relative to
    // the working directory.
    if (!file.starts_with('/') && !dir.empty()) path = dir.ends_with('/') ? dir + file : dir + "/" + file;
    auto text = read_whole_file(path);
    // Text that is not valid UTF-8 is treated like a file that could not be read, so the loader in
    // render goes on to its next directory.
    if (!text || !unicode::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

}  // namespace

void merge_metadata(ast::Document& doc, const core::WriterOptions& options) {
    // With nothing to merge, the document's metadata is left untouched.
    if (options.metadata.empty() && options.default_metadata.empty()) return;
    // Entries go in as defaults, then the document's, then the caller's. For a key present in more
    // than one source the outcome rests on this order and on how MetaMap::insert treats an
    // existing key, so the loops must not be swapped.
    ast::MetaMap merged = options.default_metadata;
    for (auto& [key, value] : doc.meta) merged.insert(std::move(key), std::move(value));
    for (const auto& [key, value] : options.metadata) merged.insert(key, value);
    doc.meta = std::move(merged);
}

// Builds one value tree with the shape of the metadata, rendering its leaves through the writer.
// The separator chooses how block values are treated: with one they are rendered whole, without
// one only a lone paragraph counts. The first leaf that fails ends the whole conversion.
core::Result<Value> meta_to_value(const MetaValue& value, const core::Writer& writer,
                                  const core::WriterOptions& options,
                                  std::optional<std::string_view> separator) {
    switch (value.kind()) {
        case MetaValue::Kind::MetaMap: {
            Value::Map out;
            for (const auto& [key, item] : value.as<MetaValue::MetaMap>().map) {
                auto r = meta_to_value(item, writer, options, separator);
                if (!r) return std::move(r).error();
                out.emplace(key.str(), std::move(r).value());
            }
            return Value(std::move(out));
        }
        case MetaValue::Kind::MetaList: {
            Value::List out;
            for (const MetaValue& item : value.as<MetaValue::MetaList>().items) {
                auto r = meta_to_value(item, writer, options, separator);
                if (!r) return std::move(r).error();
                out.push_back(std::move(r).value());
            }
            return Value(std::move(out));
        }
        case MetaValue::Kind::MetaBool:
            // Booleans stay booleans and are not rendered, so a template can test them and the
            // JSON form writes true or false.
            return Value(value.as<MetaValue::MetaBool>().value);
        case MetaValue::Kind::MetaString: {
            auto r = render_text(writer, options, value.as<MetaValue::MetaString>().text);
            if (!r) return std::move(r).error();
            return Value(std::move(r).value());
        }
        case MetaValue::Kind::MetaInlines: {
            auto r = writer.render_meta_inlines(value.as<MetaValue::MetaInlines>().content, options);
            if (!r) return std::move(r).error();
            return Value(std::move(r).value());
        }
        case MetaValue::Kind::MetaBlocks: {
            const auto& blocks = value.as<MetaValue::MetaBlocks>().content;
            if (separator) {
                auto r = render_blocks_with(writer, options, blocks, *separator);
                if (!r) return std::move(r).error();
                return Value(std::move(r).value());
            }
            // Without a separator, a lone Plain or Para is rendered as inlines, with no block
            // markup around it. Anything else, such as two paragraphs, is rendered as an empty
            // inline list, so its content does not appear in this form.
            const Inlines* inl = single_plain_or_para(blocks);
            auto r = writer.render_meta_inlines(inl ? *inl : Inlines{}, options);
            if (!r) return std::move(r).error();
            return Value(std::move(r).value());
        }
    }
    return Value();
}

// Builds the template form (first) and the JSON form (second) in one walk, so each leaf is
// rendered just once. The two trees have the same shape and differ only in the separator after
// non-empty block values.
core::Result<std::pair<Value, Value>> meta_to_value_pair(const MetaValue& value,
                                                         const core::Writer& writer,
                                                         const core::WriterOptions& options,
                                                         std::string_view tsep,
                                                         std::string_view jsep) {
    using Pair = std::pair<Value, Value>;
    switch (value.kind()) {
        case MetaValue::Kind::MetaMap: {
            Value::Map t, j;
            for (const auto& [key, item] : value.as<MetaValue::MetaMap>().map) {
                auto r = meta_to_value_pair(item, writer, options, tsep, jsep);
                if (!r) return std::move(r).error();
                // Both trees get the same key in the same step, which keeps them parallel. r is
                // not used again, so its halves can be moved out.
                t.emplace(key.str(), std::move(r->first));
                j.emplace(key.str(), std::move(r->second));
            }
            return Pair(Value(std::move(t)), Value(std::move(j)));
        }
        case MetaValue::Kind::MetaList: {
            Value::List t, j;
            for (const MetaValue& item : value.as<MetaValue::MetaList>().items) {
                auto r = meta_to_value_pair(item, writer, options, tsep, jsep);
                if (!r) return std::move(r).error();
                t.push_back(std::move(r->first));
                j.push_back(std::move(r->second));
            }
            return Pair(Value(std::move(t)), Value(std::move(j)));
        }
        case MetaValue::Kind::MetaBool: {
            bool b = value.as<MetaValue::MetaBool>().value;
            return Pair(Value(b), Value(b));
        }
        case MetaValue::Kind::MetaString:
        case MetaValue::Kind::MetaInlines: {
            auto r = value.kind() == MetaValue::Kind::MetaString
                         ? render_text(writer, options, value.as<MetaValue::MetaString>().text)
                         : writer.render_meta_inlines(value.as<MetaValue::MetaInlines>().content,
                                                      options);
            if (!r) return std::move(r).error();
            Value t(std::move(r).value());
            // The copy must be taken before t is moved into the pair.
            Value j = t;
            return Pair(std::move(t), std::move(j));
        }
        case MetaValue::Kind::MetaBlocks: {
            auto r = writer.render_meta_blocks(value.as<MetaValue::MetaBlocks>().content, options);
            if (!r) return std::move(r).error();
            std::string t = std::move(r).value();
            std::string j = t;
            // With the separators used for a writer whose body ends in a newline, a block rendered
            // as "Hi" becomes "Hi\n\n" for the template and "Hi\n" for the JSON. An empty
            // rendering gets neither.
            if (!t.empty()) {
                t += tsep;
                j += jsep;
            }
            return Pair(Value(std::move(t)), Value(std::move(j)));
        }
    }
    return Pair();
}

// The JSON form uses the same Value type as the template form, so this is a plain copy; the
// conversion to text happens in append_json.
Value value_to_json(const Value& value) { return value; }

std::string write_json(const Value& value) {
    std::string out;
    append_json(out, value);
    return out;
}

// Flattens a string, inline or single-paragraph value to unformatted text. A missing key, a
// boolean, a list, a map and a value of several blocks all give an empty string, so callers cannot
// tell these from an empty value.
std::string plain_meta(const ast::MetaMap& meta, std::string_view key) {
    const MetaValue* v = meta.find(key);
    if (!v) return {};
    if (auto* s = v->get_if<MetaValue::MetaString>()) return s->text.str();
    if (auto* i = v->get_if<MetaValue::MetaInlines>()) return ast::to_plain_text(i->content);
    if (auto* b = v->get_if<MetaValue::MetaBlocks>())
        if (const Inlines* inl = single_plain_or_para(b->content)) return ast::to_plain_text(*inl);
    return {};
}

// Follows the same cases as plain_meta but keeps inlines, which the writer can then render in its
// own syntax. build_context calls both: the text to test for emptiness, the inlines to render.
Inlines plain_meta_inlines(const ast::MetaMap& meta, std::string_view key) {
    const MetaValue* v = meta.find(key);
    if (!v) return {};
    if (auto* s = v->get_if<MetaValue::MetaString>()) {
        Inlines out;
        // An empty string gives an empty list and not a Str with no text.
        if (!s->text.empty()) out.push_back(Inline::str(s->text));
        return out;
    }
    if (auto* i = v->get_if<MetaValue::MetaInlines>()) return ast::to_plain_inlines(i->content);
    if (auto* b = v->get_if<MetaValue::MetaBlocks>())
        if (const Inlines* inl = single_plain_or_para(b->content))
            return ast::to_plain_inlines(*inl);
    return {};
}

namespace author_plain_inlines {
// Gives one author as text and as inlines. The caller keeps an author only if the text is
// non-empty, so the Str made here from an empty string is dropped along with it.
std::pair<std::string, Inlines> plain_one(const MetaValue& v) {
    const Inlines* inl = nullptr;
    if (auto* s = v.get_if<MetaValue::MetaString>()) {
        Inlines one;
        one.push_back(Inline::str(s->text));
        return {s->text.str(), std::move(one)};
    }
    if (auto* i = v.get_if<MetaValue::MetaInlines>()) inl = &i->content;
    else if (auto* b = v.get_if<MetaValue::MetaBlocks>()) inl = single_plain_or_para(b->content);
    // Booleans, lists, maps and multi-block values end here with an empty text, and so are skipped
    // as authors.
    if (!inl) return {};
    return {ast::to_plain_text(*inl), ast::to_plain_inlines(*inl)};
}
}  // namespace author_plain_inlines

// The numbered steps depend on their order. Each writes into vars with insert_or_assign, so a
// computed variable replaces metadata of the same name, and the caller's variables replace both.
// body and toc are taken by value because they are consumed here.
core::Result<Value> build_context(const ast::Document& doc, const core::Writer& writer,
                                  std::string body, const core::WriterOptions& options,
                                  TocSource toc) {
    Value::Map vars;
    Value::Map json;
    // A writer whose body ends with a newline gets one line feed after JSON block values, two
    // after template ones and two after a non-empty body. For other writers both separators are
    // empty and the body is left alone.
    const bool nl = writer.body_ends_with_newline();
    const std::string_view jsep = nl ? "\n" : "";
    const std::string_view tsep = nl ? "\n\n" : "";

    // 1. Metadata variables and their JSON forms.
    for (const auto& [key, value] : doc.meta) {
        // Such a writer has each value rendered twice: without a separator for the template, where
        // only a lone paragraph survives from blocks, and with jsep for the JSON, where blocks are
        // rendered whole. Other writers share a single rendering.
        if (writer.meta_json_rendered_apart()) {
            auto t = meta_to_value(value, writer, options, std::nullopt);
            if (!t) return std::move(t).error();
            auto j = meta_to_value(value, writer, options, jsep);
            if (!j) return std::move(j).error();
            json.insert_or_assign(key.str(), value_to_json(j.value()));
            vars.insert_or_assign(key.str(), std::move(t).value());
        } else {
            auto r = meta_to_value_pair(value, writer, options, tsep, jsep);
            if (!r) return std::move(r).error();
            json.insert_or_assign(key.str(), std::move(r->second));
            vars.insert_or_assign(key.str(), std::move(r->first));
        }
    }
    // 2.
    vars.insert_or_assign("meta-json", Value(write_json(Value(std::move(json)))));
    // 3.
    if (nl && !body.empty()) body += "\n\n";

    auto render_inlines = [&](const Inlines& inl) { return writer.render_meta_inlines(inl, options); };

    // 4. Title, authors and date in the writer's style.
    using Style = core::MetaVarStyle;
    Style style = writer.meta_var_style();
    // With style None these variables are not computed, though metadata of the same names from
    // step 1 remains.
    if (style != Style::None) {
        std::string title_text = plain_meta(doc.meta, "title");
        Inlines title_inlines = plain_meta_inlines(doc.meta, "title");
        std::vector<Inlines> authors;
        if (const MetaValue* a = doc.meta.find("author")) {
            auto take = [&](const MetaValue& item) {
                auto [text, inl] = author_plain_inlines::plain_one(item);
                if (!text.empty()) authors.push_back(std::move(inl));
            };
            // author may be a list or a single value, and both go through take. A list nested
            // inside the list gives no text and is dropped.
            if (auto* list = a->get_if<MetaValue::MetaList>())
                for (const MetaValue& item : list->items) take(item);
            else
                take(*a);
        }
        std::string date_text = plain_meta(doc.meta, "date");
        Inlines date_inlines = plain_meta_inlines(doc.meta, "date");

        if (style == Style::Html) {
            // The fallback counts only when the title has no text. If both are empty, pagetitle is
            // not set here, and a metadata entry of that name stays in force.
            if (!title_text.empty()) {
                auto r = render_inlines(title_inlines);
                if (!r) return std::move(r).error();
                vars.insert_or_assign("pagetitle", Value(std::move(r).value()));
            } else if (options.fallback_page_title && !options.fallback_page_title->empty()) {
                auto r = render_text(writer, options, *options.fallback_page_title);
                if (!r) return std::move(r).error();
                vars.insert_or_assign("pagetitle", Value(std::move(r).value()));
            }
            if (!date_text.empty()) {
                auto r = render_inlines(date_inlines);
                if (!r) return std::move(r).error();
                vars.insert_or_assign("date-meta", Value(std::move(r).value()));
            }
            Value::List list;
            for (const Inlines& a : authors) {
                auto r = render_inlines(a);
                if (!r) return std::move(r).error();
                list.emplace_back(std::move(r).value());
            }
            // HTML gets a list, so a template can loop over the authors. It is set even when
            // empty, replacing any metadata entry called author-meta.
            vars.insert_or_assign("author-meta", Value(std::move(list)));
        } else {
            // Unlike the HTML branch, this sets title-meta even without a title, from the
            // rendering of an empty inline list.
            auto r = render_inlines(title_inlines);
            if (!r) return std::move(r).error();
            vars.insert_or_assign("title-meta", Value(std::move(r).value()));
            std::vector<std::string> names;
            for (const Inlines& a : authors) {
                auto n = render_inlines(a);
                if (!n) return std::move(n).error();
                names.push_back(std::move(n).value());
            }
            // Here the authors form one string, joined after rendering so that the separator
            // itself does not pass through the writer.
            vars.insert_or_assign("author-meta", Value(join_authors(names)));
        }
    }

    // 5. Table of contents.
    if (options.toc) {
        std::uint64_t depth = options.toc_depth_or_default();
        // A writer that makes its own table only needs the flag; no table is built from the
        // headings, and one handed in is not used.
        if (writer.renders_own_toc()) {
            vars.insert_or_assign("toc", Value(true));
        } else {
            // When the caller has already built the table, it is moved out of toc and the document
            // is not walked again. Otherwise it is built from the document's blocks down to the
            // chosen depth.
            std::optional<ast::Block> table =
                toc.built ? std::move(toc.block)
                          : core::sections::build_toc(doc.blocks, static_cast<std::size_t>(depth),
                                                      options.number_sections,
                                                      writer.toc_link_anchors());
            // Without a table toc is not set here, yet toc-depth below still is.
            if (table) {
                ast::Blocks one;
                one.push_back(std::move(*table));
                auto r = writer.render_meta_blocks(one, options);
                if (!r) return std::move(r).error();
                vars.insert_or_assign("toc", Value(std::move(r).value()));
            }
        }
        // The depth is stored as text: a depth of 3 becomes "3".
        vars.insert_or_assign("toc-depth", Value(std::to_string(depth)));
    }

    // 6.
    if (options.number_sections && writer.template_numbers_sections())
        vars.insert_or_assign("numbersections", Value(true));

    // 7. Math scripts.
    if (options.math.is_mathjax()) {
        // At most one of the two script sets is switched on in this step, each with its URL from
        // the options.
        vars.insert_or_assign("mathjax", Value(true));
        vars.insert_or_assign("mathjaxurl", Value(options.math.url));
    } else if (options.math.is_katex()) {
        vars.insert_or_assign("katex", Value(true));
        vars.insert_or_assign("katexurl", Value(options.math.url));
    }

    // 8. Highlighting style sheets, only when the body holds highlighted code.
    style = writer.meta_var_style();
    const auto& theme = options.highlight.theme;
    if (style == Style::Html) {
        // The body is searched for the marker the highlighted code carries, so a page without such
        // code gets no style sheet. This has to happen before step 9 moves the body away.
        if (theme && body.find("class=\"sourceCode") != std::string::npos)
            vars.insert_or_assign("highlighting-css", Value(highlight::theme_css(*theme)));
    } else if (style != Style::None) {
        // This flag depends on the option alone, while the macros below also need a theme and one
        // of the two markers in the body.
        if (options.highlight.idiomatic) vars.insert_or_assign("listings", Value(true));
        if (theme && (body.find("\\begin{Highlighting}") != std::string::npos ||
                      body.find("\\VERB") != std::string::npos))
            vars.insert_or_assign("highlighting-macros",
                                  Value(highlight::theme_latex_macros(*theme)));
    }

    // 9.
    vars.insert_or_assign("body", Value(std::move(body)));

    // 10.
    auto tb = writer.title_block(doc, options);
    if (!tb) return std::move(tb).error();
    // If the writer gives no title block, a metadata entry named titleblock is kept.
    if (tb.value()) vars.insert_or_assign("titleblock", Value(std::move(*tb.value())));

    // 11. The caller's variables; a repeated name becomes a list.
    Value::Map given;
    // Repeats are gathered in a map of their own, so only the caller's variables combine with each
    // other. css given as a, b and c goes from the string a to the list [a, b] and then to [a, b,
    // c].
    for (const auto& [name, text] : options.variables) {
        auto it = given.find(name);
        if (it == given.end()) {
            given.emplace(name, Value(text));
        } else if (it->second.is_string()) {
            Value::List l;
            // The first text is moved out before the assignment below replaces the value that held
            // it.
            l.emplace_back(std::move(it->second.as_string()));
            l.emplace_back(text);
            it->second = Value(std::move(l));
        } else {
            it->second.as_list().emplace_back(text);
        }
    }
    // A variable replaces metadata of the same name whole; the two are not joined into a list.
    for (auto& [name, value] : given) vars.insert_or_assign(name, std::move(value));

    // 12.
    auto truthy = [&](const char* name) {
        auto it = vars.find(name);
        return it != vars.end() && it->second.is_truthy();
    };
    // Setting any of these link colours turns colorlinks on. The test runs after step 11 so that
    // it sees colours from the caller's variables as well as from metadata.
    if (!truthy("colorlinks") && (truthy("linkcolor") || truthy("filecolor") ||
                                  truthy("citecolor") || truthy("urlcolor") || truthy("toccolor")))
        vars.insert_or_assign("colorlinks", Value(true));

    return Value(std::move(vars));
}

// With the extension html, "head" becomes "head.html" while "head.tex" is kept. An empty extension
// leaves the name as written.
std::string partial_file_name(std::string_view name, std::string_view extension) {
    std::string out(name);
    if (extension.empty() || has_extension(name)) return out;
    out += '.';
    out += extension;
    return out;
}

core::Result<std::string> render(const core::Writer& writer, const ast::Document& doc,
                                 std::string body, const core::WriterOptions& options,
                                 std::string_view format_name, TocSource toc) {
    // 1. A writer's own standalone document wins over any template.
    auto own = writer.standalone_document(doc, options);
    if (!own) return std::move(own).error();
    // The writer's document is returned as it is: body and toc are not used, and the line feed
    // rule of step 6 does not apply.
    if (own.value()) return std::move(*own.value());

    // 2. The caller's template, else the writer's.
    std::string_view text;
    // With no template from either side the body comes back unchanged, before any metadata is
    // rendered.
    if (options.template_text) text = *options.template_text;
    else if (auto def = writer.default_template()) text = *def;
    else return body;

    // 3.
    auto parsed = core::templates::Template::parse(text);
    // Parsing comes before build_context, so a malformed template is reported without the cost of
    // rendering the metadata.
    if (!parsed) return core::Error::template_error(parsed.error().message);

    // 4.
    auto context = build_context(doc, writer, std::move(body), options, std::move(toc));
    if (!context) return std::move(context).error();

    // 5. Partials are read afresh on every use: from the template directory,
    // then from the partials directory.
    std::string extension = options.partial_extension ? *options.partial_extension
                                                      : std::string(format_name);
    std::optional<std::string> template_dir = options.template_dir;
    std::optional<std::string> partials_dir = options.partials_dir;
    core::templates::PartialLoader loader =
        [extension, template_dir, partials_dir](const std::string& name) -> std::optional<std::string> {
        // The extension defaults to the format name, so for html a partial called "head" is looked
        // up as "head.html". The loader holds copies of the extension and both directories and
        // does not refer back to the options.
        std::string file = partial_file_name(name, extension);
        // A partial found in the template directory hides one of the same name in the partials
        // directory. Finding neither is reported as nullopt, and the template engine decides what
        // follows.
        if (template_dir)
            if (auto t = read_partial(*template_dir, file)) return t;
        if (partials_dir)
            if (auto t = read_partial(*partials_dir, file)) return t;
        return std::nullopt;
    };
    auto out = parsed->render(context.value(), loader);
    if (!out) return core::Error::template_error(out.error().message);

    // 6. A run of trailing line feeds becomes exactly one.
    std::string result = std::move(out).value();
    if (!result.empty() && result.back() == '\n') {
        // For "a\n\n\n" the last other character is at 0, so the size becomes 2 and "a\n" remains.
        // A result of line feeds alone has no such character and shrinks to one. Output that does
        // not end in a line feed gets none added.
        std::size_t end = result.find_last_not_of('\n');
        result.resize(end == std::string::npos ? 1 : end + 2);
    }
    return result;
}

}  // namespace velorin::convert::standalone
