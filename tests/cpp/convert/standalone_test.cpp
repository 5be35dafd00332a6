// Template variables in the writer styles that only some writers have (HTML
// and LaTeX style, bodies ending with a newline, metadata rendered apart),
// checked with a small writer whose renderings show what they were given.
#include "convert/standalone.hpp"

#include <gtest/gtest.h>

#include "ast/plain.hpp"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace velorin::convert::standalone {
namespace {

using ast::Block;
using ast::Inline;
using ast::Inlines;
using ast::MetaValue;

// Renders inlines as "<plain text>" and blocks as "B:<count>", so a test can
// see which rendering a variable came from.
struct ProbeWriter : core::Writer {
    // Each switch below answers one virtual query of the writer interface. The defaults describe a
    // writer with no special behaviour, so a test turns on just the trait it checks.
    core::MetaVarStyle style = core::MetaVarStyle::None;
    bool newline = false;
    bool apart = false;
    bool own_toc = false;

    // The tests hand their body text to build_context or render as an argument, so the expected
    // values do not come from here.
    core::Result<std::string> write(const ast::Document&, const core::WriterOptions&) const override {
        return std::string("body");
    }
    // The brackets stay even around empty text: "<>" means that empty inlines were rendered, while
    // "" means that no inline rendering took place.
    core::Result<std::string> render_meta_inlines(const Inlines& inl,
                                                  const core::WriterOptions&) const override {
        return "<" + ast::to_plain_text(inl) + ">";
    }
    // No blocks give an empty string, not "B:0", so that tests can check that empty block metadata
    // gets no separator added.
    core::Result<std::string> render_meta_blocks(const ast::Blocks& b,
                                                 const core::WriterOptions&) const override {
        if (b.empty()) return std::string();
        return "B:" + std::to_string(b.size());
    }
    core::MetaVarStyle meta_var_style() const override { return style; }
    bool body_ends_with_newline() const override { return newline; }
    bool meta_json_rendered_apart() const override { return apart; }
    bool renders_own_toc() const override { return own_toc; }
};

Inlines words(std::string_view s) { return {Inline::str(ast::Text(s))}; }

// The count shows up as "B:n" when the value is rendered as blocks. A single paragraph also has
// the plain text "p", which is how it can turn up as "<p>" in variables made from inlines.
MetaValue blocks_of(int n) {
    ast::Blocks b;
    for (int i = 0; i < n; ++i) b.push_back(Block::para(words("p")));
    return MetaValue::blocks(std::move(b));
}

// Gives null for a name that is not set. The pointer leads into ctx, so the context must outlive
// it.
const Value* var(const Value& ctx, std::string_view name) { return ctx.find(name); }

// Returns "<unset>" for a missing variable and also for one that is not a string, such as a list
// or a flag. A variable set to the empty string gives "", so the two cases stay apart.
std::string text_of(const Value& ctx, std::string_view name) {
    const Value* v = var(ctx, name);
    return v && v->is_string() ? v->as_string() : "<unset>";
}

// Passes not_built, so no ready-made table of contents comes in from outside. If building fails,
// the failure is recorded and an empty value returned, and the test goes on to fail on its own
// checks.
Value context(const ProbeWriter& w, const ast::Document& doc, std::string body = "body",
              const core::WriterOptions& o = {}) {
    auto r = build_context(doc, w, std::move(body), o, TocSource::not_built());
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : Value();
}

// Of the four authors two remain: "A" as it stands and the one-paragraph block value through its
// plain text "p". The empty string and the boolean have no text to show and are left out, so the
// list has size 2.
TEST(TemplateContext, HtmlStyleTitleDateAuthors) {
    ProbeWriter w;
    w.style = core::MetaVarStyle::Html;
    ast::Document doc;
    doc.meta.insert("title", MetaValue::inlines({Inline::emph(words("T"))}));
    doc.meta.insert("date", MetaValue::string("D"));
    doc.meta.insert("author", MetaValue::list({MetaValue::string("A"), MetaValue::string(""),
                                               MetaValue::boolean(true), blocks_of(1)}));
    Value ctx = context(w, doc);
    EXPECT_EQ(text_of(ctx, "pagetitle"), "<T>");
    EXPECT_EQ(text_of(ctx, "date-meta"), "<D>");
    const Value* authors = var(ctx, "author-meta");
    // Must stop the test on failure, because the lines below index into the list.
    ASSERT_TRUE(authors && authors->is_list());
    ASSERT_EQ(authors->as_list().size(), 2u);
    EXPECT_EQ(authors->as_list()[0].as_string(), "<A>");
    EXPECT_EQ(authors->as_list()[1].as_string(), "<p>");
    EXPECT_EQ(var(ctx, "title-meta"), nullptr);
}

// Two paragraphs have no plain text, so the title counts as absent for pagetitle. The author list
// is still set, but empty, while the date variable is not set at all.
TEST(TemplateContext, HtmlStyleWithoutTitle) {
    ProbeWriter w;
    w.style = core::MetaVarStyle::Html;
    ast::Document doc;
    doc.meta.insert("title", blocks_of(2));  // no plain text
    Value ctx = context(w, doc);
    EXPECT_EQ(var(ctx, "pagetitle"), nullptr);
    EXPECT_EQ(var(ctx, "date-meta"), nullptr);
    ASSERT_TRUE(var(ctx, "author-meta")->is_list());
    EXPECT_TRUE(var(ctx, "author-meta")->as_list().empty());

    core::WriterOptions o;
    // The fallback applies only because the title gives no text, and it goes through the writer's
    // inline rendering like a real title, hence the brackets.
    o.fallback_page_title = "F";
    EXPECT_EQ(text_of(context(w, doc, "body", o), "pagetitle"), "<F>");
}

// Unlike the HTML style, authors become one string: each is rendered on its own and the results
// are joined with "; ". The title variable is set even without a title, and a given date yields no
// date-meta.
TEST(TemplateContext, LatexStyle) {
    ProbeWriter w;
    w.style = core::MetaVarStyle::Latex;
    ast::Document doc;
    doc.meta.insert("author", MetaValue::list({MetaValue::string("A"), MetaValue::string("B")}));
    doc.meta.insert("date", MetaValue::string("D"));
    core::WriterOptions o;
    o.highlight.idiomatic = true;
    Value ctx = context(w, doc, "body", o);
    EXPECT_EQ(text_of(ctx, "title-meta"), "<>");
    EXPECT_EQ(text_of(ctx, "author-meta"), "<A>; <B>");
    EXPECT_EQ(var(ctx, "date-meta"), nullptr);
    ASSERT_NE(var(ctx, "listings"), nullptr);
    EXPECT_TRUE(var(ctx, "listings")->as_bool());
    EXPECT_EQ(var(ctx, "highlighting-macros"), nullptr);  // no theme

    ast::Document none;
    // With no authors there is nothing to join, so the result is "" and not "<>", which would mean
    // that an empty inline list had been rendered.
    EXPECT_EQ(text_of(context(w, none), "author-meta"), "");
}

// Metadata still reaches the template under its own name; only the variables derived from it
// depend on the style.
TEST(TemplateContext, NoStyleSetsNoDerivedVariables) {
    ProbeWriter w;
    ast::Document doc;
    doc.meta.insert("title", MetaValue::string("T"));
    Value ctx = context(w, doc);
    for (const char* name : {"pagetitle", "author-meta", "title-meta", "date-meta", "listings"})
        EXPECT_EQ(var(ctx, name), nullptr) << name;
    EXPECT_EQ(text_of(ctx, "title"), "<T>");
}

// For such a writer a non-empty body or block value gets two newlines after it, so "x" becomes
// "x\n\n". Empty text stays empty, which lets a template still test it as unset.
TEST(TemplateContext, BodyAndBlockSeparatorsWhenBodyEndsWithNewline) {
    ProbeWriter w;
    w.newline = true;
    ast::Document doc;
    doc.meta.insert("m", blocks_of(2));
    doc.meta.insert("e", MetaValue::blocks({}));
    Value ctx = context(w, doc, "x");
    EXPECT_EQ(text_of(ctx, "body"), "x\n\n");
    EXPECT_EQ(text_of(ctx, "m"), "B:2\n\n");
    EXPECT_EQ(text_of(ctx, "e"), "");
    // In this raw string \n is the two-character JSON escape, not a line break. Block values carry
    // one newline in the JSON but two as variables, and the keys come out sorted although "m" was
    // inserted first.
    EXPECT_EQ(text_of(ctx, "meta-json"), R"({"e":"","m":"B:2\n"})");
    EXPECT_EQ(text_of(context(w, doc, ""), "body"), "");

    // The same document without the trait: neither the body nor the block value gets a separator.
    w.newline = false;
    ctx = context(w, doc, "x");
    EXPECT_EQ(text_of(ctx, "body"), "x");
    EXPECT_EQ(text_of(ctx, "m"), "B:2");
}

// The JSON and the variables part ways here. Two paragraphs give "<>" as a variable, since they
// cannot be shown as inlines, but "B:2" in the JSON, where blocks are rendered as blocks.
TEST(TemplateContext, MetadataRenderedApart) {
    ProbeWriter w;
    w.apart = true;
    ast::Document doc;
    doc.meta.insert("two", blocks_of(2));
    doc.meta.insert("one", blocks_of(1));
    Value ctx = context(w, doc);
    // Without a separator only a single paragraph is rendered, as inlines.
    EXPECT_EQ(text_of(ctx, "two"), "<>");
    EXPECT_EQ(text_of(ctx, "one"), "<p>");
    EXPECT_EQ(text_of(ctx, "meta-json"), R"({"one":"B:1","two":"B:2"})");
}

// Such a writer gets only a flag and the depth, the depth as a string. A rendered table would be a
// string here, and as_bool would not fit it.
TEST(TemplateContext, TocFlagForWritersWithTheirOwn) {
    ProbeWriter w;
    w.own_toc = true;
    core::WriterOptions o;
    o.toc = true;
    o.toc_depth = 2;
    Value ctx = context(w, ast::Document{}, "body", o);
    ASSERT_NE(var(ctx, "toc"), nullptr);
    EXPECT_TRUE(var(ctx, "toc")->as_bool());
    EXPECT_EQ(text_of(ctx, "toc-depth"), "2");
}

// The table passed in is a bullet list, which is one block and renders as "B:1". As the document
// has no headers, that value can only come from the given table.
TEST(TemplateContext, PrebuiltTocIsUsed) {
    ProbeWriter w;
    core::WriterOptions o;
    o.toc = true;
    ast::Document doc;  // no headers: a table built here would be absent
    auto r = build_context(doc, w, "body", o,
                           TocSource::built_from(Block::bullet_list({{Block::plain(words("x"))}})));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text_of(r.value(), "toc"), "B:1");
    // A source built from nullopt differs from not_built: the table has been looked for and there
    // is none, so toc stays unset even though the option asks for it.
    r = build_context(doc, w, "body", o, TocSource::built_from(std::nullopt));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(var(r.value(), "toc"), nullptr);
}

// The caller's metadata beats the document's, which beats the defaults. Key "a" keeps "doc" over
// "default", "b" changes from "doc" to "caller", and "c" is filled in from the defaults. The
// document is changed in place.
TEST(Metadata, MergeOrder) {
    ast::Document doc;
    doc.meta.insert("a", MetaValue::string("doc"));
    doc.meta.insert("b", MetaValue::string("doc"));
    core::WriterOptions o;
    o.default_metadata.insert("a", MetaValue::string("default"));
    o.default_metadata.insert("c", MetaValue::string("default"));
    o.metadata.insert("b", MetaValue::string("caller"));
    merge_metadata(doc, o);
    ast::MetaMap expected;
    expected.insert("a", MetaValue::string("doc"));
    expected.insert("b", MetaValue::string("caller"));
    expected.insert("c", MetaValue::string("default"));
    EXPECT_EQ(doc.meta, expected);
}

// Plain text drops the strong markup and the whole note but keeps the space before the note,
// giving "S " with its trailing blank.
TEST(Metadata, PlainViews) {
    ast::MetaMap m;
    m.insert("empty", MetaValue::string(""));
    m.insert("inl", MetaValue::inlines({Inline::strong(words("S")), Inline::space(),
                                        Inline::note({Block::para(words("n"))})}));
    EXPECT_EQ(plain_meta(m, "missing"), "");
    EXPECT_TRUE(plain_meta_inlines(m, "empty").empty());
    EXPECT_EQ(plain_meta(m, "inl"), "S ");
    // The author view treats an empty string differently from plain_meta_inlines: it keeps one
    // empty Str where the other returns no inlines.
    auto [text, inl] = author_plain_inlines::plain_one(*m.find("empty"));
    EXPECT_EQ(text, "");
    ASSERT_EQ(inl.size(), 1u);
    EXPECT_EQ(inl[0], Inline::str(""));
}

// The extension is added only if the last path component has none. A dot in a directory name
// ("a.b/c") or at the start of the name (".hidden") does not count, while a trailing dot
// ("notes.") does. For ".." the suffix ".html" is simply appended, giving "...html". An empty
// extension adds nothing, not even the dot.
TEST(PartialNames, Extensions) {
    struct Case {
        const char* name;
        const char* ext;
        const char* file;
    };
    for (const Case& c : {Case{"header", "latex", "header.latex"},
                          Case{"header.tex", "latex", "header.tex"},
                          Case{"notes.", "latex", "notes."},
                          Case{".hidden", "latex", ".hidden.latex"},
                          Case{"sub/header", "latex", "sub/header.latex"},
                          Case{"a.b/c", "html", "a.b/c.html"},
                          Case{"..", "html", "...html"},
                          Case{"x/..", "html", "x/...html"},
                          Case{"header", "", "header"}})
        EXPECT_EQ(partial_file_name(c.name, c.ext), c.file) << c.name;
}

// A writer with its own template, or its own whole document.
struct TemplatedWriter : ProbeWriter {
    // A view, so the text must outlive the writer's use of it; the tests assign string literals.
    // Left unset, the writer has no template.
    std::optional<std::string_view> tmpl;
    // When set, this is the finished document and templates are not consulted.
    std::optional<std::string> own;
    std::optional<std::string_view> default_template() const override { return tmpl; }
    core::Result<std::optional<std::string>> standalone_document(
        const ast::Document&, const core::WriterOptions&) const override {
        return own;
    }
};

// Folds an error into the returned text, so one string comparison covers both success and failure.
std::string rendered(const core::Writer& w, const core::WriterOptions& o,
                     std::string_view format = "fmt") {
    auto r = render(w, ast::Document{}, "body", o, format, TocSource::not_built());
    return r.ok() ? r.value() : "error: " + r.error().message();
}

// Walks up the order of precedence: bare body, the writer's template, the caller's template, the
// writer's own document. The three newlines ending the writer's template shrink to one, while
// "C:$body$" ends without a newline and none is added.
TEST(StandaloneRender, TemplateChoice) {
    TemplatedWriter w;
    core::WriterOptions o;
    EXPECT_EQ(rendered(w, o), "body");  // no template at all
    w.tmpl = "T:$body$\n\n\n";
    EXPECT_EQ(rendered(w, o), "T:body\n");
    o.template_text = std::make_shared<const std::string>("C:$body$");
    EXPECT_EQ(rendered(w, o), "C:body");
    // The writer's own document wins even over a template that would not
    // parse, and is not normalised.
    o.template_text = std::make_shared<const std::string>("$if(x)$");
    // The expected wording comes from the parser itself, so the test checks only that the message
    // is passed on with its prefix and survives a change of wording.
    EXPECT_EQ(rendered(w, o), "error: template error: " +
                                  core::templates::Template::parse("$if(x)$").error().message);
    w.own = "own\n\n";
    EXPECT_EQ(rendered(w, o), "own\n\n");
}

class PartialDirs : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time out of each other's files.
    // Removing the directory first clears what an interrupted run with the same id may have left.
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("velorin-partials-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "t");
        std::filesystem::create_directories(root / "p");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it. Binary mode keeps bytes and newlines as given.
    void put(const std::string& rel, std::string_view text) {
        std::ofstream(root / rel, std::ios::binary) << text;
    }
    std::filesystem::path root;
};

// The template's directory is searched before the partials directory, so "both" comes from t. The
// byte \xff is never valid UTF-8, so t/bad.fmt is passed over and the search goes on to p. The
// newline ending "only p" is dropped.
TEST_F(PartialDirs, TemplateDirFirstThenPartialsDir) {
    put("t/both.fmt", "from t");
    put("p/both.fmt", "from p");
    put("p/only.fmt", "only p\n");
    put("t/bad.fmt", "\xff");
    put("p/bad.fmt", "good p");
    put("p/ext.x", "ext x");
    TemplatedWriter w;
    core::WriterOptions o;
    o.template_dir = (root / "t").string();
    o.partials_dir = (root / "p").string();
    o.template_text = std::make_shared<const std::string>("$both()$|$only()$|$bad()$");
    EXPECT_EQ(rendered(w, o), "from t|only p|good p");
    // The set extension replaces the one taken from the format name. From here on "both" is looked
    // up as both.x, which neither directory has, so the both.fmt files do not help.
    o.partial_extension = "x";
    o.template_text = std::make_shared<const std::string>("$ext()$");
    EXPECT_EQ(rendered(w, o), "ext x");
    o.template_text = std::make_shared<const std::string>("$both()$");
    EXPECT_EQ(rendered(w, o), "error: template error: partial `both` could not be found");
}

}  // namespace
}  // namespace velorin::convert::standalone
