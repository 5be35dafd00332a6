// Smart punctuation of outline text: hyphen and dot runs folded in every
// text, straight quotes paired within the plain runs between other inlines.
#include <optional>
#include <string>
#include <vector>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/common/smart_fold.hpp"
#include "readers/opml/opml.hpp"

namespace velorin::readers::opml {
namespace {

// One token of a run: an inline (Space, SoftBreak, LineBreak) or a code
// point of text, quote marks among them.
struct Tok {
  // Set only for a space or break; `c` then stays 0.
  std::optional<ast::Inline> inline_;
  char32_t c = 0;
  bool quote() const { return !inline_ && (c == U'"' || c == U'\''); }
  // Spaces and breaks all look like a blank to a neighbouring quote mark, so a mark at the start
  // of a new line is judged like one after a space.
  char32_t character() const { return inline_ ? U' ' : c; }
};

// A run after classification: merged text, one moved inline, or one quote mark. Only marks use the
// fields from `mark` down.
struct Item {
  enum class Kind { Inline, Text, Mark } kind;
  std::optional<ast::Inline> inline_;
  std::string text;
  char32_t mark = 0;
  // Written when the mark finds no partner.
  char32_t fallback = 0;
  bool may_open = false;
  bool may_close = false;
  bool paired = false;
  // Index into the same item vector, meaningful only when `paired`. It is larger than the mark's
  // own index on an opener and smaller on a closer, which is how the renderers tell the two apart.
  std::size_t partner = 0;
};

// The two ends of a run count differently: nothing before a mark is as good as a space, but a mark
// with nothing after it cannot open.
bool opens_quote(std::optional<char32_t> prev, std::optional<char32_t> next) {
  bool before = true;
  if (prev) {
    char32_t p = *prev;
    before = unicode::is_white_space(p) || p == U'"' || p == U'$' || p == U'\'' || p == U'-' || p == U'.' ||
             p == U'\\' || p == 0x2013 || p == 0x2014 || p == 0x2018 || p == 0x2019 || p == 0x201C ||
             p == 0x201D || p == 0x2026;
  }
  return before && next && !unicode::is_white_space(*next);
}

// Moves the inlines out of `run`, so its tokens are spent afterwards.
std::vector<Item> classify_run(std::vector<Tok>& run) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < run.size(); ++i) {
    Tok& t = run[i];
    if (t.inline_) {
      items.push_back(Item{Item::Kind::Inline, std::move(t.inline_), {}});
      continue;
    }
    if (!t.quote()) {
      if (items.empty() || items.back().kind != Item::Kind::Text) items.push_back(Item{Item::Kind::Text, {}, {}});
      unicode::append_utf8(items.back().text, t.c);
      continue;
    }
    std::optional<char32_t> prev, next;
    // The previous token may already have been moved from, but a moved-from optional stays
    // engaged, so `character()` still reports a blank for it.
    if (i > 0) prev = run[i - 1].character();
    if (i + 1 < run.size()) next = run[i + 1].character();
    Item m{Item::Kind::Mark, {}, {}};
    m.mark = t.c;
    m.may_open = opens_quote(prev, next);
    // An apostrophe before a letter or digit cannot close, so the one in "don't" never ends a
    // single-quoted phrase.
    m.may_close = !(t.c == U'\'' && next && unicode::is_alphanumeric(*next));
    m.fallback = t.c == U'\'' ? 0x2019 : (m.may_open ? 0x201C : 0x201D);
    items.push_back(std::move(m));
  }
  return items;
}

// Pairs marks in place. Each stack entry knows the nearest entry of either
// mark below it, so finding the nearest match never walks the stack.
void match_quotes(std::vector<Item>& items) {
  struct Entry {
    std::size_t item;
    std::size_t below[2];  // per mark (0 quotation, 1 apostrophe): stack index + 1, 0 for none
  };
  auto slot = [](char32_t mark) { return mark == U'\'' ? 1 : 0; };
  std::vector<Entry> stack;
  for (std::size_t j = 0; j < items.size(); ++j) {
    Item& q = items[j];
    if (q.kind != Item::Kind::Mark) continue;
    const int s = slot(q.mark);
    // A mark joins the stack only when none of its kind is there, so the stack holds at most one
    // entry per mark.
    std::size_t found = 0;  // stack index + 1
    if (!stack.empty()) {
      const Entry& top = stack.back();
      found = slot(items[top.item].mark) == s ? stack.size() : top.below[s];
    }
    if (found == 0) {
      if (!q.may_open) continue;
      Entry e{j, {0, 0}};
      if (!stack.empty()) {
        const Entry& top = stack.back();
        // If the top entry is of kind m it is the nearest one itself; otherwise its own link is
        // inherited.
        for (int m = 0; m < 2; ++m) e.below[m] = slot(items[top.item].mark) == m ? stack.size() : top.below[m];
      }
      stack.push_back(e);
      continue;
    }
    std::size_t o = stack[found - 1].item;
    // Two adjacent apostrophes never form an empty pair, whereas two adjacent quotation marks do.
    // The opener stays on the stack for a later mark.
    if (!q.may_close || (q.mark == U'\'' && j == o + 1)) continue;
    items[o].paired = q.paired = true;
    items[o].partner = j;
    q.partner = o;
    // Drops the opener and whatever opened after it, so pairs nest and never cross. In "a 'b" c'
    // the second quotation mark pairs with the first and discards the apostrophe before b; the
    // last apostrophe then finds no opener, and both become 0x2019.
    stack.resize(found - 1);
  }
}

// Items to inlines: pairs become Quoted, nested on an explicit stack.
ast::Inlines render_items(std::vector<Item>& items) {
  struct Frame {
    ast::Inlines out;
    std::string buffer;
    ast::QuoteType type = ast::QuoteType::DoubleQuote;
  };
  // Must run before anything but text is added to a frame, or the buffered text would land after
  // it.
  auto flush = [](Frame& f) {
    if (!f.buffer.empty()) f.out.push_back(ast::Inline::str(ast::Text(std::move(f.buffer))));
    f.buffer.clear();
  };
  std::vector<Frame> frames(1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    Frame& f = frames.back();
    switch (it.kind) {
      case Item::Kind::Text:
        f.buffer += it.text;
        break;
      case Item::Kind::Inline:
        flush(f);
        f.out.push_back(std::move(*it.inline_));
        break;
      case Item::Kind::Mark:
        // An unpaired mark joins the surrounding text, so "don't" comes out as a single Str.
        if (!it.paired) {
          unicode::append_utf8(f.buffer, it.fallback);
        } else if (it.partner > i) {
          flush(f);
          // May reallocate `frames`, so `f` must not be used after this.
          frames.push_back(Frame{{}, {}, it.mark == U'\'' ? ast::QuoteType::SingleQuote : ast::QuoteType::DoubleQuote});
        } else {
          flush(f);
          Frame done = std::move(frames.back());
          frames.pop_back();
          // Pairs nest, so the top frame belongs to this closer's opener and the new top is the
          // enclosing level.
          frames.back().out.push_back(ast::Inline::quoted(done.type, std::move(done.out)));
        }
        break;
    }
  }
  flush(frames.back());
  return std::move(frames.front().out);
}

// Leaves `run` empty for the caller to refill; an empty run gives no inlines.
ast::Inlines resolve_run(std::vector<Tok>& run) {
  std::vector<Item> items = classify_run(run);
  match_quotes(items);
  run.clear();
  return render_items(items);
}

// Working on bytes is enough: in UTF-8 neither character occurs inside a multi-byte sequence. Each
// run holds one character only, so "--.." is a dash run of 2, then a dot run of 2.
std::string fold_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '-' || c == '.') {
      std::size_t b = i;
      while (i < text.size() && text[i] == c) ++i;
      out += c == '-' ? smart_fold::fold_dash_run_greedy(i - b) : smart_fold::fold_ellipsis_run(i - b);
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Code text: folded, then its quotes curled in place; no Quoted inlines.
std::string curl_code(std::string_view text) {
  std::vector<Tok> run;
  // Only code points enter this run, so no item below is of kind Inline.
  for (char32_t c : unicode::to_utf32(fold_text(text))) run.push_back(Tok{std::nullopt, c});
  std::vector<Item> items = classify_run(run);
  match_quotes(items);
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (it.kind == Item::Kind::Text) {
      out += it.text;
    } else if (!it.paired) {
      unicode::append_utf8(out, it.fallback);
    } else {
      bool opens = it.partner > i;
      char32_t c = it.mark == U'\'' ? (opens ? 0x2018 : 0x2019) : (opens ? 0x201C : 0x201D);
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

// A Str is only folded here; its quotes wait for the caller, which can pair them across
// neighbouring Strs. Children are resolved as runs of their own, so a quote inside emphasis never
// pairs with one outside.
ast::Inline fold_inline(ast::Inline in) {
  if (auto* s = in.get_if<ast::Inline::Str>()) {
    s->text = ast::Text(fold_text(s->text));
    return in;
  }
  if (auto* c = in.get_if<ast::Inline::Code>()) {
    c->text = ast::Text(curl_code(c->text));
    return in;
  }
  // Citations come back untouched, children included.
  if (in.is<ast::Inline::Cite>()) return in;
  if (ast::Inlines* kids = in.children()) *kids = smart_inlines(std::move(*kids));
  return in;
}

}  // namespace

ast::Inlines smart_inlines(ast::Inlines inlines) {
  // This function and `fold_inline` call each other once per nesting level, so the recursion is as
  // deep as the input.
  return core::stack::ensure_writer_stack([&] {
    ast::Inlines out;
    std::vector<Tok> run;
    for (ast::Inline& raw : inlines) {
      ast::Inline in = fold_inline(std::move(raw));
      if (auto* s = in.get_if<ast::Inline::Str>()) {
        // Str boundaries vanish here: neighbouring Strs come back merged.
        for (char32_t c : unicode::to_utf32(s->text)) run.push_back(Tok{std::nullopt, c});
      } else if (in.is<ast::Inline::Space>() ||
                 in.is<ast::Inline::SoftBreak>() ||
                 in.is<ast::Inline::LineBreak>()) {
        run.push_back(Tok{std::move(in), 0});
      } else {
        // Any other inline ends the run, which must go out first to keep the order.
        for (ast::Inline& r : resolve_run(run)) out.push_back(std::move(r));
        out.push_back(std::move(in));
      }
    }
    // No inline follows the last run to flush it; without this the trailing text would be lost.
    for (ast::Inline& r : resolve_run(run)) out.push_back(std::move(r));
    return out;
  });
}

}  // namespace velorin::readers::opml
