/*
 * Turns parsed inline trees into short strings, so that a test can compare a whole result with a
 * single equality. Rendering recurses through child inlines, citation affixes and the blocks of
 * notes. The parse calls funnel into one function that hands the parser the reference maps, note
 * state and citation counter of a Doc. A caller that passes its own Doc can preset definitions and
 * read the counter afterwards, while the call without one starts from an empty Doc, which keeps
 * table cases independent.
 */
#include "inline_helpers_test.hpp"

#include <gtest/gtest.h>

namespace inline_test {

namespace {

// An empty attribute gives no braces at all, so a plain link renders as "L(" and not as "L{}(".
std::string attr_text(const ast::Attr& a) {
  if (a.empty()) return "";
  std::string out = "{";
  // The text starts with "{", so a size above 1 means an item is already there: id i and class c
  // give "{#i .c}".
  auto sep = [&] {
    if (out.size() > 1) out += ' ';
  };
  // The comma keeps the separator and the append under the same if or for; as two statements
  // without braces, the append would run unconditionally.
  if (!a.identifier.empty()) sep(), out += "#" + a.identifier.str();
  for (auto& c : a.classes) sep(), out += "." + c.str();
  for (auto& [k, v] : a.attributes) sep(), out += k.str() + "=" + v.str();
  return out + "}";
}

// Other block kinds become "B?", so an unexpected block in a note shows up as a mismatch instead
// of vanishing.
std::string blocks_text(const ast::Blocks& blocks) {
  std::string out;
  for (auto& b : blocks) {
    if (auto* p = b.get_if<ast::Block::Para>()) out += "P(" + render(p->content) + ")";
    else if (auto* p = b.get_if<ast::Block::Plain>()) out += "Pl(" + render(p->content) + ")";
    else out += "B?";
  }
  return out;
}

}  // namespace

std::string render(const ast::Inlines& inlines) {
  using K = ast::Inline::Kind;
  std::string out;
  // Remembers whether the previous sibling was a Str, so that text split over two nodes differs
  // from the same text in one: "x" followed by an empty Str gives "x‖".
  bool last_str = false;
  for (const auto& inl : inlines) {
    const bool is_str = inl.kind() == K::Str;
    if (is_str && last_str) out += "‖";
    last_str = is_str;
    // Dereferences the child list, so it is called just for kinds that have one.
    auto kids = [&](const char* name) {
      out += name;
      out += "(" + render(*inl.children()) + ")";
    };
    switch (inl.kind()) {
      case K::Str: out += inl.as<ast::Inline::Str>().text.str(); break;
      case K::Space: out += "·"; break;
      case K::SoftBreak: out += "↵"; break;
      case K::LineBreak: out += "⏎"; break;
      case K::Emph: kids("E"); break;
      case K::Underline: kids("U"); break;
      case K::Strong: kids("S"); break;
      case K::Strikeout: kids("X"); break;
      case K::Superscript: kids("Sup"); break;
      case K::Subscript: kids("Sub"); break;
      case K::SmallCaps: kids("SC"); break;
      case K::Quoted:
        kids(inl.as<ast::Inline::Quoted>().type == ast::QuoteType::DoubleQuote ? "DQ" : "SQ");
        break;
      case K::Cite: {
        auto& c = inl.as<ast::Inline::Cite>();
        out += "Cite[";
        for (auto& cit : c.citations) {
          // Indexed by the numeric value of the citation mode, so the order here must follow the
          // order of that enum.
          static const char* modes[] = {"AuthorInText", "SuppressAuthor", "Normal"};
          out += cit.id.str() + ":" + modes[static_cast<int>(cit.mode)] + ":" + std::to_string(cit.note_num);
          if (!cit.prefix.empty()) out += ":pre=" + render(cit.prefix);
          if (!cit.suffix.empty()) out += ":suf=" + render(cit.suffix);
          out += ";";
        }
        out += "](" + render(c.content) + ")";
        break;
      }
      case K::Code: {
        auto& c = inl.as<ast::Inline::Code>();
        out += "C" + attr_text(*c.attr) + "(" + c.text.str() + ")";
        break;
      }
      case K::Math: {
        auto& m = inl.as<ast::Inline::Math>();
        out += (m.type == ast::MathType::DisplayMath ? "DM(" : "M(") + m.text.str() + ")";
        break;
      }
      case K::RawInline: {
        auto& r = inl.as<ast::Inline::RawInline>();
        out += "R[" + r.format.str() + "](" + r.text.str() + ")";
        break;
      }
      case K::Link:
      case K::Image: {
        // Link and Image are separate types with the same two members, so each access must go
        // through the type that matches the kind.
        const bool link = inl.kind() == K::Link;
        const auto& attr = link ? *inl.as<ast::Inline::Link>().attr : *inl.as<ast::Inline::Image>().attr;
        const auto& t = link ? *inl.as<ast::Inline::Link>().target : *inl.as<ast::Inline::Image>().target;
        out += link ? "L" : "I";
        out += attr_text(attr) + "(" + render(*inl.children()) + "|" + t.url.str();
        if (!t.title.empty()) out += "|" + t.title.str();
        out += ")";
        break;
      }
      case K::Note: out += "N(" + blocks_text(inl.as<ast::Inline::Note>().content) + ")"; break;
      case K::Span:
        out += "Sp" + attr_text(*inl.as<ast::Inline::Span>().attr) + "(" + render(*inl.children()) + ")";
        break;
    }
  }
  return out;
}

// The context is tied to the caller's Doc: citation numbers used up by the parse show in
// doc.counter afterwards, and a second parse with the same Doc counts on from there.
ast::Inlines parse_with(std::string_view text, Extensions ext, bool markdown_family, Doc& doc) {
  velorin::readers::commonmark::InlineContext ctx{doc.labels, doc.notes, doc.examples, doc.counter, doc.in_note,
                                                  markdown_family};
  return velorin::readers::commonmark::parse_inlines(text, doc.refs, ctx, ext);
}

std::string parse(std::string_view text, Extensions ext, bool markdown_family, Doc& doc) {
  return render(parse_with(text, ext, markdown_family, doc));
}

std::string parse(std::string_view text, Extensions ext, bool markdown_family) {
  Doc doc;
  return parse(text, ext, markdown_family, doc);
}

void run_cases(const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(parse(c.text, c.ext, c.md), c.want) << "input: " << c.text << " md=" << c.md;
}

}  // namespace inline_test
