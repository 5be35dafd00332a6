// The native parser: recursive descent over the tokens, no backtracking.
#include <charconv>
#include <cmath>
#include <map>

#include "core/stack.hpp"
#include "readers/native/lexer.hpp"
#include "readers/native/native.hpp"

namespace velorin::readers::native {
namespace {

using K = Token::Kind;

// Failures unwind the descent at once; read() turns them into the error.
struct Failure {
  // read() passes this text on unchanged as the message of the returned error.
  std::string message;
};
// Being noreturn, it lets functions that return a value end in a fail() call with no return after
// it.
[[noreturn]] void fail(std::string m) { throw Failure{std::move(m)}; }

// parse_document() looks here to recognize a bare block or block list; block_here() has its own
// chain of names. A block added to the chain alone would parse inside a full document but be
// refused as the start of a bare one.
constexpr std::string_view kBlocks[] = {"Plain",       "Para",       "LineBlock",      "CodeBlock", "RawBlock",
                                        "BlockQuote",  "OrderedList", "BulletList",    "DefinitionList",
                                        "Header",      "HorizontalRule", "Table",      "Figure",    "Div"};
// No name appears in both tables, so it does not matter which one parse_document() tests first.
constexpr std::string_view kInlines[] = {"Str",      "Emph",     "Underline", "Strong",    "Strikeout", "Superscript",
                                         "Subscript", "SmallCaps", "Quoted",   "Cite",      "Code",      "Space",
                                         "SoftBreak", "LineBreak", "Math",     "RawInline", "Link",      "Image",
                                         "Note",      "Span"};
bool is_block_name(std::string_view n) {
  for (auto b : kBlocks) {
    if (b == n) return true;
  }
  return false;
}
bool is_inline_name(std::string_view n) {
  for (auto b : kInlines) {
    if (b == n) return true;
  }
  return false;
}

// A cursor over the token list. Each grammar method starts at the first token of its construct and
// leaves the cursor just past the last one, so the methods can be called one after another in the
// order the arguments are written. After a failure the cursor and the tokens are left as they were
// at that point, and the parser is not used again.
class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  bool at_end() const { return pos_ >= t_.size(); }
  // Null past the end: with three tokens and the cursor at 2, peek() gives the last token and
  // peek(1) gives null.
  const Token* peek(std::size_t k = 0) const { return pos_ + k < t_.size() ? &t_[pos_ + k] : nullptr; }

  // The end check here covers all the methods that consume tokens, so truncated input fails with
  // this message instead of indexing past the vector. The reference is mutable so that
  // constructor() can take the text out of the token.
  Token& advance() {
    if (at_end()) fail("unexpected end of input");
    return t_[pos_++];
  }
  // A token of the wrong kind is consumed too, which does no harm because fail() abandons the
  // parse.
  void eat(K kind) {
    Token& t = advance();
    if (t.kind != kind) fail("expected " + std::string(kind_name(kind)) + ", found " + printed(t));
  }
  void eat_ident(std::string_view name) {
    Token& t = advance();
    if (t.kind != K::Ident || t.text != name) fail("expected '" + std::string(name) + "', found " + printed(t));
  }
  // False at the end of input, so callers go on to advance(), which reports the missing token.
  bool next_is(K kind) const { return peek() && peek()->kind == kind; }
  // Moves the name out of the token, leaving the stored text unspecified. That works because the
  // cursor does not go back; code that must decide before consuming has to use peek().
  std::string constructor() {
    Token& t = advance();
    if (t.kind != K::Ident) fail("expected a constructor, found " + printed(t));
    return std::move(t.text);
  }
  ast::Text string() {
    Token& t = advance();
    if (t.kind != K::Str) fail("expected a string, found " + printed(t));
    return ast::Text(t.text);
  }
  bool boolean() {
    std::string c = constructor();
    if (c == "True") return true;
    if (c == "False") return false;
    fail("expected a boolean, found '" + c + "'");
  }
  // Accepts 3 as well as (-3), the form a negative argument takes. One pair of parentheses at
  // most: in ((3)) the second one is found where the number should be.
  std::int32_t i32() {
    bool paren = next_is(K::LParen);
    if (paren) advance();
    Token& t = advance();
    if (t.kind != K::Num) fail("expected an integer, found " + printed(t));
    std::int32_t v = parse_i32(t.text);
    if (paren) eat(K::RParen);
    return v;
  }

  // A list: "[", elements separated by ",", "]".
  template <class F>
  void list(F&& element) {
    eat(K::LBracket);
    // Has to come before the first element() call, which would otherwise meet the closing bracket
    // of [] and fail.
    if (next_is(K::RBracket)) {
      advance();
      return;
    }
    // A comma commits to another element, so in [a,] the element callback meets the bracket and
    // fails. The callback must consume exactly one element, leaving the separator for this loop.
    while (true) {
      element();
      Token& t = advance();
      if (t.kind == K::Comma) continue;
      if (t.kind == K::RBracket) return;
      fail("expected ',' or ']', found " + printed(t));
    }
  }

  ast::Blocks blocks() {
    ast::Blocks out;
    list([&] { out.push_back(block()); });
    return out;
  }
  ast::Inlines inlines() {
    ast::Inlines out;
    list([&] { out.push_back(inline_()); });
    return out;
  }
  // Items of bullet and ordered lists, and the definitions of a term: a list whose elements are
  // block lists, as in [[Para []],[]].
  std::vector<ast::Blocks> block_lists() {
    std::vector<ast::Blocks> out;
    list([&] { out.push_back(blocks()); });
    return out;
  }

  // Reads a triple such as ("id",["c1","c2"],[("k","v")]). All three parts must be present even
  // when empty, as in ("",[],[]). Classes and pairs are appended in the order written, repeats
  // included.
  ast::Attr attr() {
    ast::Attr a;
    eat(K::LParen);
    a.identifier = string();
    eat(K::Comma);
    list([&] { a.classes.push_back(string()); });
    eat(K::Comma);
    list([&] {
      eat(K::LParen);
      // Key and value are read in separate statements because C++ does not fix the order in which
      // function arguments are evaluated, and both calls move the cursor.
      ast::Text k = string();
      eat(K::Comma);
      ast::Text v = string();
      eat(K::RParen);
      a.attributes.emplace_back(std::move(k), std::move(v));
    });
    eat(K::RParen);
    return a;
  }
  ast::Target target() {
    ast::Target t;
    eat(K::LParen);
    t.url = string();
    eat(K::Comma);
    t.title = string();
    eat(K::RParen);
    return t;
  }
  // Reads Format "html", with or without parentheses around it, and returns just the name. The
  // name is not compared with any list of formats.
  ast::Text format() {
    bool paren = next_is(K::LParen);
    if (paren) advance();
    eat_ident("Format");
    ast::Text f = string();
    if (paren) eat(K::RParen);
    return f;
  }

  // Nested blocks come through here and not straight to block_here(), so the stack helper is
  // entered again at each level of the recursion. A new recursive path should do the same.
  ast::Block block() {
    return core::stack::ensure_writer_stack([&] { return block_here(); });
  }
  ast::Inline inline_() {
    return core::stack::ensure_writer_stack([&] { return inline_here(); });
  }

  // Reads fromList [("k",value),...]. Values may hold further maps, in which case meta_value()
  // calls back into this method.
  ast::MetaMap from_list() {
    bool paren = next_is(K::LParen);
    if (paren) advance();
    eat_ident("fromList");
    // Pairs are gathered here first, so that a repeated key is settled before anything reaches the
    // MetaMap: of ("a",x) and ("a",y), y stays. The keys are then inserted once each, in ascending
    // order and not in the order written.
    std::map<std::string, ast::MetaValue> pairs;
    list([&] {
      eat(K::LParen);
      ast::Text key = string();
      eat(K::Comma);
      ast::MetaValue v = meta_value();
      eat(K::RParen);
      pairs.insert_or_assign(key.str(), std::move(v));
    });
    if (paren) eat(K::RParen);
    ast::MetaMap m;
    for (auto& [k, v] : pairs) m.insert(ast::Text(k), std::move(v));
    return m;
  }

  std::size_t position() const { return pos_; }

 private:
  static std::int32_t parse_i32(const std::string& s) {
    // Decimal with an optional sign; the first fault from the left decides.
    std::size_t i = 0;
    bool neg = false;
    // Steps over either sign but remembers only a minus. A sign with nothing after it, like an
    // empty text, then fails the length check below.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    if (i == s.size()) fail("invalid integer '" + s + "': invalid digit found in string");
    // 64 bits wide because the range is checked after each digit: v is at most 2147483648 before
    // the next step, so multiplying by ten cannot overflow.
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
      // Because both checks run digit by digit, 99999999999x is reported as too large before the x
      // is reached, while 12x99999999999 is reported for its x.
      if (s[i] < '0' || s[i] > '9') fail("invalid integer '" + s + "': invalid digit found in string");
      v = v * 10 + (s[i] - '0');
      if (!neg && v > INT32_MAX) fail("invalid integer '" + s + "': number too large to fit in target type");
      // The negative range reaches one further: -2147483648 passes here, while 2147483648 fails
      // the check above on its last digit.
      if (neg && -v < INT32_MIN) fail("invalid integer '" + s + "': number too small to fit in target type");
    }
    return static_cast<std::int32_t>(neg ? -v : v);
  }

  // The position of the name in the list becomes the enum value, so the names must stand in the
  // order of the enumerators, counted from 0. For alignments, AlignCenter is at index 2 and yields
  // the enumerator with value 2. Reordering either side alone would silently change meanings.
  template <class E>
  E enumerated(std::initializer_list<std::string_view> names, std::string_view what) {
    std::string c = constructor();
    int k = 0;
    for (std::string_view n : names) {
      if (n == c) return static_cast<E>(k);
      ++k;
    }
    fail("unknown " + std::string(what) + " '" + c + "'");
  }

  // Reads a triple such as (3,Decimal,Period). The parentheses are part of the tuple and therefore
  // required.
  ast::ListAttributes list_attributes() {
    ast::ListAttributes la;
    eat(K::LParen);
    la.start = i32();
    eat(K::Comma);
    la.style = enumerated<ast::ListNumberStyle>(
        {"DefaultStyle", "Example", "Decimal", "LowerRoman", "UpperRoman", "LowerAlpha", "UpperAlpha"},
        "list number style");
    eat(K::Comma);
    la.delim = enumerated<ast::ListNumberDelim>({"DefaultDelim", "Period", "OneParen", "TwoParens"},
                                                "list number delimiter");
    eat(K::RParen);
    return la;
  }

  ast::Alignment alignment() {
    return enumerated<ast::Alignment>({"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"}, "alignment");
  }

  // Reads ColWidthDefault, which has no argument, or ColWidth followed by a number that may stand
  // in parentheses.
  ast::ColWidth col_width() {
    std::string c = constructor();
    if (c == "ColWidthDefault") return ast::ColWidth::default_width();
    if (c != "ColWidth") fail("unknown column width '" + c + "'");
    bool paren = next_is(K::LParen);
    if (paren) advance();
    Token& t = advance();
    if (t.kind != K::Num) fail("expected a number, found " + printed(t));
    double v = 0;
    const char* b = t.text.data();
    const char* e = b + t.text.size();
    // std::from_chars does not accept a leading plus, so it is skipped; a minus it reads itself.
    // An empty text is harmless here, as data() then points at the terminator, and from_chars
    // reports it as invalid.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    // Conversion stops at the first character that does not fit, so 1.5x yields 1.5 without an
    // error code. Comparing the end pointer is what catches the leftover x.
    if (r.ptr != e && r.ec == std::errc()) fail("invalid number '" + t.text + "': invalid float literal");
    if (r.ec == std::errc::invalid_argument) fail("invalid number '" + t.text + "': invalid float literal");
    // On a range error from_chars leaves v untouched, so the result has to be set here.
    if (r.ec == std::errc::result_out_of_range) {
      // Too large gives infinity, too small zero, as a float literal does.
      bool neg = t.text[0] == '-';
      std::size_t ep = t.text.find_first_of("eE");
      bool tiny = ep != std::string::npos && t.text.find('-', ep) != std::string::npos;
      v = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
    }
    if (paren) eat(K::RParen);
    return ast::ColWidth::fraction(v);
  }

  // Reads Caption Nothing [...] or Caption (Just [...]) [...]. With Nothing the short caption
  // keeps its default state, whereas Just [] assigns an empty list, so the two can be told apart.
  ast::Caption caption() {
    bool paren = next_is(K::LParen);
    if (paren) advance();
    eat_ident("Caption");
    ast::Caption c;
    // Peeks because the choice must be made before consuming. At the end of input the test fails
    // and the other branch reports the error.
    const Token* t = peek();
    if (t && t->kind == K::Ident && t->text == "Nothing") {
      advance();
    } else {
      bool sp = next_is(K::LParen);
      if (sp) advance();
      eat_ident("Just");
      c.short_caption = inlines();
      if (sp) eat(K::RParen);
    }
    c.long_caption = blocks();
    if (paren) eat(K::RParen);
    return c;
  }

  // Runs f between one optional pair of parentheses. The flag is local to the call, so nested uses
  // each close just what they opened, and an opened parenthesis must be closed right after what f
  // consumed.
  template <class F>
  void maybe_parens(F&& f) {
    bool paren = next_is(K::LParen);
    if (paren) advance();
    f();
    if (paren) eat(K::RParen);
  }

  // Reads rows such as Row attr [Cell attr AlignLeft (RowSpan 1) (ColSpan 2) [...]]. Cell content
  // goes through blocks(), so a cell may hold another table.
  std::vector<ast::Row> rows() {
    std::vector<ast::Row> out;
    list([&] {
      ast::Row r;
      maybe_parens([&] {
        eat_ident("Row");
        r.attr = attr();
        list([&] {
          ast::Cell c;
          maybe_parens([&] {
            eat_ident("Cell");
            c.attr = attr();
            c.alignment = alignment();
            maybe_parens([&] {
              eat_ident("RowSpan");
              c.row_span = i32();
            });
            maybe_parens([&] {
              eat_ident("ColSpan");
              c.col_span = i32();
            });
            c.content = blocks();
          });
          r.cells.push_back(std::move(c));
        });
      });
      out.push_back(std::move(r));
    });
    return out;
  }

  // The parts come in a fixed order: attributes, caption, column specifications, head, bodies,
  // foot. The number of cells in a row is not compared with the number of column specifications.
  ast::Table table() {
    ast::Table t;
    t.attr = attr();
    t.caption = caption();
    list([&] {
      // A column specification is a plain pair such as (AlignLeft,ColWidthDefault), so its
      // parentheses are required, unlike those around the constructors below.
      eat(K::LParen);
      ast::ColSpec s;
      s.alignment = alignment();
      eat(K::Comma);
      s.width = col_width();
      eat(K::RParen);
      t.colspecs.push_back(s);
    });
    maybe_parens([&] {
      eat_ident("TableHead");
      t.head.attr = attr();
      t.head.rows = rows();
    });
    list([&] {
      ast::TableBody b;
      maybe_parens([&] {
        eat_ident("TableBody");
        b.attr = attr();
        maybe_parens([&] {
          eat_ident("RowHeadColumns");
          b.row_head_columns = i32();
        });
        // Two row lists follow one another with no comma between them, header rows first. Both
        // must be written even when empty, as [] [].
        b.head = rows();
        b.body = rows();
      });
      t.bodies.push_back(std::move(b));
    });
    maybe_parens([&] {
      eat_ident("TableFoot");
      t.foot.attr = attr();
      t.foot.rows = rows();
    });
    return t;
  }

  // Reads a record such as Citation {citationId = "x", citationNoteNum = 1}. Fields may come in
  // any order; one left out keeps its default, and one given twice keeps the later value.
  ast::Citation citation() {
    ast::Citation c;
    maybe_parens([&] {
      eat_ident("Citation");
      eat(K::LBrace);
      // Reads a field before looking for the closing brace, so an empty record {} fails, as does a
      // comma just before the brace.
      while (true) {
        std::string field = constructor();
        eat(K::Equals);
        if (field == "citationId") c.id = string();
        else if (field == "citationPrefix") c.prefix = inlines();
        else if (field == "citationSuffix") c.suffix = inlines();
        else if (field == "citationMode")
          c.mode = enumerated<ast::CitationMode>({"AuthorInText", "SuppressAuthor", "NormalCitation"}, "citation mode");
        else if (field == "citationNoteNum") c.note_num = i32();
        else if (field == "citationHash") c.hash = i32();
        else fail("unknown citation field '" + field + "'");
        Token& t = advance();
        if (t.kind == K::Comma) continue;
        if (t.kind == K::RBrace) break;
        fail("expected ',' or '}', found " + printed(t));
      }
    });
    return c;
  }

  // Values are read without parentheses around them, as in MetaList [MetaBool True,MetaString
  // "x"]. Lists and maps recurse through this method, which is why the body runs inside the stack
  // helper.
  ast::MetaValue meta_value() {
    return core::stack::ensure_writer_stack([&]() -> ast::MetaValue {
      std::string c = constructor();
      if (c == "MetaMap") return ast::MetaValue::map(from_list());
      if (c == "MetaList") {
        std::vector<ast::MetaValue> items;
        list([&] { items.push_back(meta_value()); });
        return ast::MetaValue::list(std::move(items));
      }
      if (c == "MetaBool") return ast::MetaValue::boolean(boolean());
      if (c == "MetaString") return ast::MetaValue::string(string());
      if (c == "MetaInlines") return ast::MetaValue::inlines(inlines());
      if (c == "MetaBlocks") return ast::MetaValue::blocks(blocks());
      fail("unknown metadata value '" + c + "'");
    });
  }

  // The constructor name alone selects the branch, which then consumes the arguments in the order
  // written. It is reached through block().
  ast::Block block_here() {
    std::string c = constructor();
    if (c == "Plain") return ast::Block::plain(inlines());
    if (c == "Para") return ast::Block::para(inlines());
    if (c == "LineBlock") {
      std::vector<ast::Inlines> lines;
      list([&] { lines.push_back(inlines()); });
      return ast::Block::line_block(std::move(lines));
    }
    if (c == "CodeBlock") {
      // The attributes are read in a statement of their own: as two arguments of one call, attr()
      // and string() could run in either order and take each other's tokens. The other branches
      // with several arguments follow the same pattern.
      ast::Attr a = attr();
      return ast::Block::code_block(std::move(a), string());
    }
    if (c == "RawBlock") {
      ast::Text f = format();
      return ast::Block::raw_block(std::move(f), string());
    }
    if (c == "BlockQuote") return ast::Block::block_quote(blocks());
    if (c == "OrderedList") {
      ast::ListAttributes la = list_attributes();
      return ast::Block::ordered_list(la, block_lists());
    }
    if (c == "BulletList") return ast::Block::bullet_list(block_lists());
    // An item pairs a term with its definitions, as in ([Str "t"],[[Para []],[Plain []]]), which
    // gives one term two definitions.
    if (c == "DefinitionList") {
      std::vector<ast::DefinitionItem> items;
      list([&] {
        ast::DefinitionItem d;
        eat(K::LParen);
        d.term = inlines();
        eat(K::Comma);
        d.definitions = block_lists();
        eat(K::RParen);
        items.push_back(std::move(d));
      });
      return ast::Block::definition_list(std::move(items));
    }
    if (c == "Header") {
      // The level is passed on as written; i32() checks just that it fits in 32 bits.
      std::int32_t level = i32();
      ast::Attr a = attr();
      return ast::Block::header(level, std::move(a), inlines());
    }
    // Takes no arguments, so nothing after the name is consumed and a following comma is left for
    // list().
    if (c == "HorizontalRule") return ast::Block::horizontal_rule();
    if (c == "Table") return ast::Block::table(table());
    if (c == "Figure") {
      ast::Attr a = attr();
      ast::Caption cap = caption();
      return ast::Block::figure(std::move(a), std::move(cap), blocks());
    }
    if (c == "Div") {
      ast::Attr a = attr();
      return ast::Block::div(std::move(a), blocks());
    }
    fail("unknown block '" + c + "'");
  }

  // The counterpart of block_here() for inlines, reached through inline_(). Cite and Note lead to
  // further nested lists, the latter back to blocks.
  ast::Inline inline_here() {
    std::string c = constructor();
    if (c == "Str") return ast::Inline::str(string());
    if (c == "Emph") return ast::Inline::emph(inlines());
    if (c == "Underline") return ast::Inline::underline(inlines());
    if (c == "Strong") return ast::Inline::strong(inlines());
    if (c == "Strikeout") return ast::Inline::strikeout(inlines());
    if (c == "Superscript") return ast::Inline::superscript(inlines());
    if (c == "Subscript") return ast::Inline::subscript(inlines());
    if (c == "SmallCaps") return ast::Inline::small_caps(inlines());
    if (c == "Quoted") {
      auto q = enumerated<ast::QuoteType>({"SingleQuote", "DoubleQuote"}, "quote type");
      return ast::Inline::quoted(q, inlines());
    }
    if (c == "Cite") {
      std::vector<ast::Citation> cs;
      list([&] { cs.push_back(citation()); });
      return ast::Inline::cite(std::move(cs), inlines());
    }
    if (c == "Code") {
      ast::Attr a = attr();
      return ast::Inline::code(std::move(a), string());
    }
    if (c == "Space") return ast::Inline::space();
    if (c == "SoftBreak") return ast::Inline::soft_break();
    if (c == "LineBreak") return ast::Inline::line_break();
    if (c == "Math") {
      auto m = enumerated<ast::MathType>({"InlineMath", "DisplayMath"}, "math type");
      return ast::Inline::math(m, string());
    }
    if (c == "RawInline") {
      ast::Text f = format();
      return ast::Inline::raw_inline(std::move(f), string());
    }
    // Both take attributes, content and target in that order, so they share the reading and the
    // name is tested again just to pick the result. One arm of the conditional runs, so the moves
    // do not clash.
    if (c == "Link" || c == "Image") {
      ast::Attr a = attr();
      ast::Inlines content = inlines();
      ast::Target t = target();
      return c == "Link" ? ast::Inline::link(std::move(a), std::move(content), std::move(t))
                         : ast::Inline::image(std::move(a), std::move(content), std::move(t));
    }
    if (c == "Note") return ast::Inline::note(blocks());
    if (c == "Span") {
      ast::Attr a = attr();
      return ast::Inline::span(std::move(a), inlines());
    }
    fail("unknown inline '" + c + "'");
  }

  // Its size does not change after construction, which keeps the references from advance() and the
  // pointers from peek() valid while parsing goes on.
  std::vector<Token> t_;
  // Index of the next token to read, moved by advance() alone; it runs from 0 up to the token
  // count.
  std::size_t pos_ = 0;
};

// Accepts a full document with metadata, a bare list of blocks or inlines, or a single block or
// inline. One or two peeked tokens decide which, so the chosen method still finds its construct
// from the start. Bare inlines are wrapped in a Plain block.
ast::Document parse_document(Parser& p) {
  ast::Document doc;
  const Token* first = p.peek();
  if (!first) fail("input is not a recognized native document");
  if (first->kind == K::LBracket) {
    const Token* second = p.peek(1);
    if (!second) fail("unrecognized list element");
    // An empty list could be of blocks or of inlines; either way the document has no blocks, so
    // the two brackets are simply consumed.
    if (second->kind == K::RBracket) {
      p.advance();
      p.advance();
    } else if (second->kind == K::Ident && is_block_name(second->text)) {
      // The first element decides for the whole list: [Para [],Space] is read as blocks and fails
      // at Space as an unknown block.
      doc.blocks = p.blocks();
    } else if (second->kind == K::Ident && is_inline_name(second->text)) {
      doc.blocks.push_back(ast::Block::plain(p.inlines()));
    } else {
      fail("unrecognized list element");
    }
  } else if (first->kind == K::Ident) {
    // The full form is Verodu (Meta {unMeta = fromList [...]}) [...], where the parentheses around
    // Meta may be left out.
    if (first->text == "Verodu") {
      p.advance();
      bool paren = p.next_is(K::LParen);
      if (paren) p.advance();
      p.eat_ident("Meta");
      p.eat(K::LBrace);
      p.eat_ident("unMeta");
      p.eat(K::Equals);
      doc.meta = p.from_list();
      p.eat(K::RBrace);
      if (paren) p.eat(K::RParen);
      doc.blocks = p.blocks();
    } else if (is_block_name(first->text)) {
      doc.blocks.push_back(p.block());
    } else if (is_inline_name(first->text)) {
      ast::Inlines one;
      one.push_back(p.inline_());
      doc.blocks.push_back(ast::Block::plain(std::move(one)));
    } else {
      fail("input is not a recognized native document");
    }
  } else {
    fail("input is not a recognized native document");
  }
  // The forms above stop after one complete value, so without this check a second value, as in
  // Para [] Para [], would be dropped silently.
  if (!p.at_end()) fail("unexpected trailing input");
  return doc;
}

}  // namespace

// Tokenizer errors are returned as they come, before a parser exists. The options do not affect
// this format.
core::Result<ast::Document> NativeReader::read(std::string_view input, const core::ReaderOptions&) const {
  auto tokens = tokenize(input);
  if (!tokens) return tokens.error();
  Parser p(std::move(tokens.value()));
  // Turns Failure, the parser's own exception, into a returned error. Others, such as
  // std::bad_alloc, pass through to the caller.
  try {
    return parse_document(p);
  } catch (const Failure& f) {
    return core::Error::io(f.message);
  }
}

}  // namespace velorin::readers::native
