/*
 * Checks the template language from source text to output, mostly through tables that pair a
 * template with one expected string. Parse rows go through parsed(), which turns the node tree
 * into a compact text by the mutually recursive dump() overloads. Render rows go through
 * rendered(), which parses, renders against a context Value and fetches partials from an in-memory
 * map. Both helpers put "!" before an error message, so a row can expect success or failure in the
 * same column. The remaining tests cover what a table can't show: how often the partial loader is
 * asked, the nesting and step limits, Value's own rules, and random input.
 */
#include "core/template/template.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <utility>

using velorin::core::templates::Align;
using velorin::core::templates::Expr;
using velorin::core::templates::Node;
using velorin::core::templates::Nodes;
using velorin::core::templates::PartialLoader;
using velorin::core::templates::Pipe;
using velorin::core::templates::Template;
using velorin::core::templates::Value;

namespace {

// ---------------------------------------------------------------------------
// A compact text form of the node tree, so parse results fit in a table:
//   "text"  $a.b/pipe$  if(c){...}elif(c){...}else{...}
//   for(expr@var){...}sep{...}  >name(var)[sep]

std::string quote(const std::string& s) {
  // Only line ends are escaped. A quote inside the text stays bare, so a left border of a"b" is
  // dumped as "a"b"" and expected strings must be written that way.
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out + "\"";
}

// Gives the path joined by dots followed by the pipes, without the surrounding dollars; the Node
// overload adds those for variables. An empty path gives an empty string, which is why "$ $" is
// expected as "$$".
std::string dump(const Expr& e) {
  std::string out;
  for (std::size_t i = 0; i < e.path.size(); ++i) out += (i ? "." : "") + e.path[i];
  // Indexed by the numeric value of Pipe::Kind, so the names must stay in the order of the
  // enumerators. A kind inserted in the middle would silently shift the names after it.
  static const char* const kNames[] = {"uppercase", "lowercase", "length", "reverse", "first",
                                       "last",      "rest",      "allbutlast", "pairs", "alpha",
                                       "roman",     "chomp",     "nowrap"};
  for (const Pipe& p : e.pipes) {
    // Block pipes have no entry in kNames, so they must be told apart before the lookup; they also
    // carry an alignment, a width and two borders to print.
    if (p.kind != Pipe::Kind::Block) {
      out += std::string("/") + kNames[static_cast<int>(p.kind)];
      continue;
    }
    // An alignment that is neither Left nor Right prints as center.
    out += p.align == Align::Left ? "/left " : p.align == Align::Right ? "/right " : "/center ";
    // Borders are printed even when empty, so "$x/left +3$" dumps as /left 3 "" "" and shows that
    // the sign was dropped and no border was given.
    out += std::to_string(p.width) + " " + quote(p.left) + " " + quote(p.right);
  }
  return out;
}

// Declared early because the two overloads call each other: a node dumps its bodies as Nodes, and
// Nodes dumps its elements one by one.
std::string dump(const Nodes& nodes);

// Tries the alternatives of the variant in turn and treats whatever is left as a partial. A new
// node type needs its own branch before that point.
std::string dump(const Node& n) {
  if (auto* t = std::get_if<Node::Text>(&n.v)) return quote(t->text);
  if (auto* v = std::get_if<Node::Var>(&n.v)) return "$" + dump(v->expr) + "$";
  if (auto* i = std::get_if<Node::If>(&n.v)) {
    std::string out;
    // The first branch prints as "if" and later ones as "elif", so "$if(a)$A$elseif(b)$B$endif$"
    // gives if(a){"A"}elif(b){"B"}.
    for (std::size_t k = 0; k < i->branches.size(); ++k)
      out += (k ? "elif(" : "if(") + dump(i->branches[k].cond) + "){" + dump(i->branches[k].body) + "}";
    // An else with no nodes in its body dumps the same as no else, so the tables can't tell the
    // two apart.
    if (!i->else_body.empty()) out += "else{" + dump(i->else_body) + "}";
    return out;
  }
  if (auto* f = std::get_if<Node::For>(&n.v)) {
    // The name after "@" is the extra loop variable and is left out when the loop has none:
    // "$for(author)$" gives author@author, while "$for(a.b)$" gives just a.b.
    std::string out = "for(" + dump(f->expr) + (f->var ? "@" + *f->var : "") + "){" + dump(f->body) + "}";
    if (!f->sep.empty()) out += "sep{" + dump(f->sep) + "}";
    return out;
  }
  // std::get throws std::bad_variant_access when the node is not a partial, so an alternative not
  // handled above fails the test instead of being printed wrongly.
  const auto& p = std::get<Node::Partial>(n.v);
  std::string out = ">" + p.name;
  if (p.var) out += "(" + dump(*p.var) + ")";
  // The separator is tested for presence, not for content, so an empty one prints as "[]" and
  // stays distinct from none.
  if (p.sep) out += "[" + *p.sep + "]";
  return out;
}

std::string dump(const Nodes& nodes) {
  std::string out;
  for (const Node& n : nodes) {
    // Nodes are parted by one space. An empty text node still shows as "", which makes visible the
    // empty remainder after a swallowed line end.
    if (!out.empty()) out += ' ';
    out += dump(n);
  }
  return out;
}

// The parse tree, or "!" followed by the error message.
std::string parsed(const std::string& text) {
  auto t = Template::parse(text);
  // A parse error becomes "!" plus its message, so the tables compare exact error wording as well.
  return t ? dump(t->nodes) : "!" + t.error().message;
}

// L and M build list and map values from braces, and nest freely: M({{"x", L({"a", "b"})}}) is a
// context whose x is a two-item list.
Value L(std::initializer_list<Value> items) { return Value(Value::List(items)); }
Value M(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return Value(Value::Map(entries));
}

using Partials = std::map<std::string, std::string>;

// The lambda captures the map by copy, so the loader stays usable after the argument, often a
// temporary, is gone.
PartialLoader loader_for(const Partials& partials) {
  return [partials](const std::string& name) -> std::optional<std::string> {
    auto it = partials.find(name);
    // An empty optional means the partial doesn't exist; the renderer turns it into the "could not
    // be found" error.
    if (it == partials.end()) return std::nullopt;
    return it->second;
  };
}

// The rendered text, or "!" followed by the error message.
std::string rendered(const std::string& text, const Value& context, const Partials& partials = {}) {
  auto t = Template::parse(text);
  // Parse and render errors share the "!" prefix, so a row tells them apart only by the message.
  if (!t) return "!" + t.error().message;
  auto out = t->render(context, loader_for(partials));
  return out ? *out : "!" + out.error().message;
}

// ---------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  const char* tree;  // or "!message"
};

// Rows compare whole trees, so empty text nodes count. In "  $for(x)$\n$x$\n  $endfor$\n" the line
// ends after the two loop directives vanish, but the indentation before them stays as text.
// "$p()$" alone on its line loses its line end too, whereas "$v:p()$" and "$x$" keep theirs.
TEST(TemplateParse, Table) {
  // Something that only resembles a control directive falls back to a variable: "$for x$" and
  // "$If(a)$" parse as names. Block widths must fit 64 unsigned bits, so 18446744073709551615 is
  // accepted and the next number gives the missing-width error.
  const ParseCase cases[] = {
      // Dollars and comments.
      {"a$$b", "\"a$b\""},
      {"$$$x$", "\"$\" $x$"},
      {"$-- note\nBody", "\"Body\""},
      {"Head $-- note\nBody", "\"Head \\nBody\""},
      {"$-- one\n$-- two\nBody", "\"Body\""},
      {"a$-- to the end", "\"a\""},
      {"$title", "!unterminated directive (missing closing `$`)"},
      {"$title\n$", "!unterminated directive (missing closing `$`)"},
      {"abc$", "!unterminated directive (missing closing `$`)"},
      {"$endif$ $x", "!unterminated directive (missing closing `$`)"},  // lexing first
      // Quotes and brackets keep a dollar inside the directive.
      {"$x/left 5 \"$\" \"|\"$", "$x/left 5 \"$\" \"|\"$"},
      {"$names:item()[$ ]$", ">item(names)[$ ]"},
      {"$x/left 5 \"a b\"c$", "$x/left 5 \"a b\" \"c\"$"},
      {"$x/left 5 a\"b\"$", "$x/left 5 \"a\"b\"\" \"\"$"},
      {"$x/left 5 a\"b$", "!unterminated directive (missing closing `$`)"},
      // Directives alone on their lines lose their line end.
      {"$if(a)$\nA\n$else$\nB\n$endif$\n", "if(a){\"A\\n\"}else{\"B\\n\"} \"\""},
      {"$if(a)$ x\n$endif$", "if(a){\" x\\n\"}"},
      {"  $for(x)$\n$x$\n  $endfor$\n", "\"  \" for(x@x){\"\" $x$ \"\\n  \"} \"\""},
      {"$if(a)$\nA\n$elseif(b)$ \nB\n$endif$", "if(a){\"A\\n\"}elif(b){\"B\\n\"}"},
      {"$for(a)$  \r\nA$sep$\n, $endfor$", "for(a@a){\"A\"}sep{\", \"}"},
      {"$p()$\nNext", ">p \"Next\""},
      {"x $p()$\nNext", "\"x \" >p \"\\nNext\""},
      {"  $p()$\nNext", "\"  \" >p \"Next\""},
      {"$v:p()$\nNext", ">p(v) \"\\nNext\""},
      {"$x$\nNext", "$x$ \"\\nNext\""},
      // Classifying directives.
      {"$if (a)$y$endif$", "if(a){\"y\"}"},
      {"$else if(a)$", "$else if(a)$"},
      {"$if$", "$if$"},
      {"$for x$", "$for x$"},
      {"$If(a)$", "$If(a)$"},
      {"$if(a:b)$y$endif$", "if(a:b){\"y\"}"},
      {"$for(author)$a$endfor$", "for(author@author){\"a\"}"},
      {"$for(a.b)$a$endfor$", "for(a.b){\"a\"}"},
      {"$for(options/pairs)$a$endfor$", "for(options/pairs@options){\"a\"}"},
      {"${title}$", "${title}$"},
      {"$ a . b $", "$a.b$"},
      {"$a..b$", "$a.b$"},
      {"$my var$", "$my var$"},
      {"$ $", "$$"},
      // Pipes.
      {"$x/foo$", "!unknown pipe: foo"},
      {"$x/$", "!unknown pipe: "},
      {"$x//uppercase$", "!unknown pipe: "},
      {"$x/Uppercase$", "!unknown pipe: Uppercase"},
      {"$x/left$", "!block pipe requires a width"},
      {"$x/left -3$", "!block pipe requires a width"},
      {"$x/left +$", "!block pipe requires a width"},
      {"$x/left 3x$", "!block pipe requires a width"},
      {"$x/left 18446744073709551616$", "!block pipe requires a width"},
      {"$x/left +3$", "$x/left 3 \"\" \"\"$"},
      {"$x/center 18446744073709551615 a b c$", "$x/center 18446744073709551615 \"a\" \"b\"$"},
      {"$x/uppercase extra words$", "$x/uppercase$"},
      {"$x / rest / allbutlast/nowrap $", "$x/rest/allbutlast/nowrap$"},
      // Partials.
      {"$p()x$", "!malformed partial separator (expected `[\u2026]`)"},
      {"$p()[$", "!unterminated directive (missing closing `$`)"},
      {"$p() [$", "!unterminated directive (missing closing `$`)"},
      {"$v:p$", "!malformed partial (expected `name()`)"},
      {"$v:p()[, ]$", ">p(v)[, ]"},
      {"$p()[, ]$", ">p[, ]"},
      {"$ sub/p () $", ">sub/p"},
      {"$x/left 5 \":\"$", "!malformed partial (expected `name()`)"},
      {"$v/foo:p()$", "!unknown pipe: foo"},
      {"$v/foo:p$", "!malformed partial (expected `name()`)"},
      // Structure.
      {"$endif$", "!unexpected control directive"},
      {"$sep$", "!unexpected control directive"},
      {"$if(a)$x", "!unterminated `if` (missing `endif`)"},
      {"$if(a)$x$endfor$", "!unterminated `if` (missing `endif`)"},
      {"$for(a)$x$else$", "!unterminated `for` (missing `endfor`)"},
      {"$for(a)$x$sep$,$sep$;$endfor$", "!expected `endfor`"},
      {"$if(a)$x$else$y$elseif(b)$z$endif$", "!expected `endif`"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row; the
  // template text is printed because rows have no names.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << "template: " << c.text;
}

TEST(TemplateParse, DeepNestingIsRefusedNotACrash) {
  // Wraps a single "x" in the given number of ifs: depth 2 gives "$if(a)$$if(a)$x$endif$$endif$".
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "$if(a)$";
    s += "x";
    for (int i = 0; i < depth; ++i) s += "$endif$";
    return s;
  };
  // 64 is the deepest nesting accepted, so this pins the limit from below.
  auto ok = Template::parse(nested(64));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok->render(M({{"a", true}})), "x");
  // Far beyond the limit on purpose: a parser that recursed for each level before checking could
  // exhaust the stack here, so the refusal has to come during the descent.
  auto deep = Template::parse(nested(100000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "`if` and `for` nested too deeply (more than 64 levels)");
}

// ---------------------------------------------------------------------------

struct RenderCase {
  const char* text;
  Value context;
  const char* expected;  // or "!message"
};

// Some rows fix an order of work. A list is joined before roman is applied, so "1" and "2" become
// 12 and then "xii". The alpha pipe wraps modulo 26: 27 gives "a", and both 26 and 0 give "z".
// Centering "ab" in 5 leaves 3 columns of padding, 1 before and 2 after. Without a right border
// trailing padding is trimmed, so a huge left width succeeds where the same right width is an
// error.
TEST(TemplateRender, Table) {
  const Value abc = L({"a", "b", "c"});
  // Indentation is repeated on later lines only if whitespace alone precedes the value, and blank
  // lines get none: "- $body$" adds nothing. A value ending in a newline swallows the newlines
  // that follow it, so "$body$\n\nEnd" with "x\n" gives "x\nEnd". An absent value or an empty if
  // in between doesn't stop this, but a present empty string does.
  const RenderCase cases[] = {
      // Text forms.
      {"$x$", M({{"x", L({"a", "b"})}}), "ab"},
      {"$x$", M({{"x", M({})}}), "true"},
      {"$x$", M({{"x", false}}), "false"},
      {"$x$", M({}), ""},
      {"$x.y.z$", M({{"x", M({{"y", M({{"z", "deep"}})}})}}), "deep"},
      {"$x.y$", M({{"x", L({M({{"y", "no"}})})}}), ""},  // lists are never indexed
      {"$it$", M({{"it", "ctx"}}), "ctx"},
      // Truthiness.
      {"$if(x)$T$else$F$endif$", M({{"x", ""}}), "F"},
      {"$if(x)$T$else$F$endif$", M({{"x", L({})}}), "F"},
      {"$if(x)$T$else$F$endif$", M({{"x", L({"", ""})}}), "F"},
      {"$if(x)$T$else$F$endif$", M({{"x", L({L({}), "y"})}}), "T"},
      {"$if(x)$T$else$F$endif$", M({{"x", false}}), "F"},
      {"$if(x)$T$else$F$endif$", M({{"x", M({})}}), "T"},
      {"$if(x/length)$T$else$F$endif$", M({{"x", L({})}}), "T"},
      {"$if(x/length)$T$else$F$endif$", M({}), "F"},
      {"$if(a)$A$elseif(b)$B$elseif(c)$C$endif$", M({{"b", "1"}, {"c", "1"}}), "B"},
      // Loops.
      {"$for(x)$[$it$]$endfor$", M({{"x", false}}), "[false]"},
      {"$for(x)$[$it$]$endfor$", M({{"x", ""}}), "[]"},
      {"$for(x)$[$it$]$endfor$", M({}), ""},
      {"$for(x)$[$it$]$endfor$", M({{"x", L({})}}), ""},
      {"$for(x)$[$it.k$]$endfor$", M({{"x", M({{"k", "v"}})}}), "[v]"},
      {"$for(x)$$it$$sep$, $endfor$", M({{"x", abc}}), "a, b, c"},
      {"$for(author)$$author$$sep$; $endfor$.", M({{"author", L({"A", "B"})}}), "A; B."},
      {"$for(m/pairs)$$it.key$=$it.value$$sep$,$endfor$", M({{"m", M({{"b", "1"}, {"a", "2"}})}}),
       "a=2,b=1"},
      {"$for(x/pairs)$$it.key$:$x.value$ $endfor$", M({{"x", L({"p", "q"})}}), "1:p 2:q "},
      {"$for(x/reverse)$$for(it/reverse)$$it$$endfor$;$endfor$",
       M({{"x", L({L({"1", "2"}), L({"3", "4"})})}}), "43;21;"},
      {"$for(a)$$for(b)$$a$$b$$sep$ $endfor$$sep$|$endfor$",
       M({{"a", L({"1", "2"})}, {"b", L({"x", "y"})}}), "1x 1y|2x 2y"},
      {"$for(a)$$for(b)$$it$$a$$endfor$$endfor$", M({{"a", L({"1"})}, {"b", L({"x"})}}), "x1"},
      {"$for(a.b)$$b$$it$$endfor$", M({{"a", M({{"b", "v"}})}, {"b", "ctx"}}), "ctxv"},
      {"$for(x)$$sep$$it$$endfor$", M({{"x", L({"1", "2"})}, {"it", "c"}}), "c"},
      // Pipes on absent values.
      {"$missing/length$", M({}), "0"},
      {"$missing/left 3 [ ]$", M({}), "[   ]"},
      {"$missing/uppercase$", M({}), ""},
      // roman, alpha.
      {"$n/roman$", M({{"n", "4"}}), "iv"},
      {"$n/roman$", M({{"n", "1994"}}), "mcmxciv"},
      {"$n/roman$", M({{"n", "3999"}}), "mmmcmxcix"},
      {"$n/roman$", M({{"n", "0"}}), ""},
      {"$n/roman$", M({{"n", "4000"}}), "4000"},
      {"$n/roman$", M({{"n", "-1"}}), "-1"},
      {"$n/roman$", M({{"n", "+5"}}), "+5"},
      {"$n/roman$", M({{"n", L({"1", "2"})}}), "xii"},
      {"$n/roman$", M({{"n", true}}), "true"},
      {"$n/alpha$", M({{"n", "1"}}), "a"},
      {"$n/alpha$", M({{"n", "25"}}), "y"},
      {"$n/alpha$", M({{"n", "26"}}), "z"},
      {"$n/alpha$", M({{"n", "27"}}), "a"},
      {"$n/alpha$", M({{"n", "52"}}), "z"},
      {"$n/alpha$", M({{"n", "0"}}), "z"},
      {"$n/alpha$", M({{"n", "x"}}), "x"},
      {"$n/alpha$", M({{"n", "-3"}}), "-3"},
      {"$n/alpha$", M({{"n", " 3"}}), " 3"},
      {"$n/alpha$", M({{"n", "99999999999999999999"}}), "99999999999999999999"},
      // length, case, reverse.
      {"$s/length$", M({{"s", "h\u00e9llo"}}), "5"},
      {"$s/length$", M({{"s", abc}}), "3"},
      {"$s/length$", M({{"s", M({{"a", "1"}})}}), "1"},
      {"$s/length$", M({{"s", true}}), "0"},
      {"$s/uppercase$", M({{"s", "stra\u00dfe"}}), "STRASSE"},
      {"$s/uppercase$", M({{"s", L({"a", "\u00df"})}}), "ASS"},
      {"$s/uppercase$", M({{"s", M({})}}), "true"},
      {"$s/lowercase$", M({{"s", "\u039f\u0394\u039f\u03a3"}}), "\u03bf\u03b4\u03bf\u03c3"},
      {"$s/lowercase$", M({{"s", "\u0130"}}), "i\u0307"},
      {"$s/lowercase$", M({{"s", false}}), "false"},
      {"$s/reverse$", M({{"s", "h\u00e9llo"}}), "oll\u00e9h"},
      {"$s/reverse$", M({{"s", abc}}), "cba"},
      // List pipes.
      {"$s/first$", M({{"s", L({})}}), ""},
      {"$s/first$", M({{"s", "abc"}}), "abc"},
      {"$s/first$", M({{"s", abc}}), "a"},
      {"$s/last$", M({{"s", abc}}), "c"},
      {"$s/rest$", M({{"s", abc}}), "bc"},
      {"$s/allbutlast$", M({{"s", abc}}), "ab"},
      {"$s/rest/rest/rest/rest$", M({{"s", abc}}), ""},
      {"$s/rest$", M({{"s", "abc"}}), "abc"},
      {"$for(s/allbutlast)$<$it$>$endfor$", M({{"s", abc}}), "<a><b>"},
      {"$s/pairs/length$", M({{"s", abc}}), "3"},
      {"$s/pairs$", M({{"s", "t"}}), "t"},
      {"$s/nowrap$", M({{"s", abc}}), "abc"},
      // chomp.
      {"$s/chomp$", M({{"s", "a\r\n\n"}}), "a"},
      {"$s/chomp$", M({{"s", L({"x\n", "y\n"})}}), "x\ny"},
      {"$s/chomp$", M({{"s", M({})}}), "true"},
      // Block alignment.
      {"$s/left 5 [ ]$", M({{"s", "ab"}}), "[ab   ]"},
      {"$s/right 5$", M({{"s", "ab"}}), "   ab"},
      {"$s/center 5 | |$", M({{"s", "ab"}}), "| ab  |"},
      {"$s/left 5$", M({{"s", "ab"}}), "ab"},
      {"$s/left 5$", M({{"s", "ab  "}}), "ab"},
      {"$s/center 6$", M({{"s", "\u00e9"}}), "  \u00e9"},
      {"$s/left 2$", M({{"s", "abcdef"}}), "abcdef"},
      {"$s/right 4 \"\" \"\"$", M({{"s", "  "}}), ""},
      {"$s/left 4 \"\" |$", M({{"s", true}}), "true|"},
      {"$s/left 99999999999$", M({{"s", "ab"}}), "ab"},
      {"$s/right 99999999999$", M({{"s", "ab"}}), "!block pipe width 99999999999 is too large"},
      // Indentation and swallowed newlines.
      {"  $body$", M({{"body", "a\nb\n\nc"}}), "  a\n  b\n\n  c"},
      {"- $body$", M({{"body", "a\nb\n\nc"}}), "- a\nb\n\nc"},
      {"x\n  $body$", M({{"body", "a\nb"}}), "x\n  a\n  b"},
      {"  $a$$body$", M({{"a", "  "}, {"body", "a\nb"}}), "    a\n    b"},
      {"$body$\n\nEnd", M({{"body", "x\n"}}), "x\nEnd"},
      {"$body$$missing$\n\nEnd", M({{"body", "x\n"}}), "x\nEnd"},
      {"$body$$if(t)$$endif$\nEnd", M({{"body", "x\n"}, {"t", true}}), "x\nEnd"},
      {"$body$$body$", M({{"body", "x\n"}}), "x\nx\n"},
      {"$body$$e$\nEnd", M({{"body", "x\n"}, {"e", ""}}), "x\n\nEnd"},
  };
  // No partials are passed, so a row that reached a partial here would get the "could not be
  // found" error.
  for (const auto& c : cases) EXPECT_EQ(rendered(c.text, c.context), c.expected) << "template: " << c.text;
}

struct PartialCase {
  const char* text;
  // Maps a partial's name to its template source, which is parsed only when rendering asks for it;
  // a syntax error in it is therefore a render error.
  Partials partials;
  Value context;
  const char* expected;  // or "!message"
};

// Shows what a partial sees. Applied as "$names:item()$", it gets the item as "it" while "names"
// remains the whole list, hence "AB;AB". Called inside "$for(names)$", it sees "names" as the
// current item, hence "(A)(B)". One final newline of a partial is dropped. A missing partial is an
// error even when applied to an absent value, but not inside an if that isn't taken.
TEST(TemplateRender, Partials) {
  const Value names = M({{"names", L({"A", "B"})}});
  // The expected output of a partial that prints "x" and calls itself: nesting is cut silently
  // after 64 levels, one "x" for each. The table stores a pointer into this string, so it must
  // outlive the table and stay unchanged.
  std::string sixty_four(64, 'x');
  const PartialCase cases[] = {
      {"$p()$\nBody", {{"p", "Hello\n"}}, M({}), "HelloBody"},
      {"$p()$", {{"p", "Hello\n\n"}}, M({}), "Hello\n"},
      {"$p()$", {{"p", "Hello\r\n"}}, M({}), "Hello\r"},
      {"$names:item()[, ]$", {{"item", "<$it$>"}}, names, "<A>, <B>"},
      {"$names:item()$", {{"item", "<$it$>"}}, names, "<A><B>"},
      {"$names:item()[;]$", {{"item", "$names$"}}, names, "AB;AB"},
      {"$names:item()$", {{"item", "$for(it)$[$it$]$endfor$"}}, M({{"names", L({L({"1", "2"})})}}),
       "[1][2]"},
      {"$absent:item()$", {{"item", "x"}}, M({}), ""},
      {"$p()[, ]$", {{"p", "x"}}, M({}), "x"},
      {"$for(names)$$p()$$endfor$", {{"p", "($names$)"}}, names, "(A)(B)"},
      {"  $p()$", {{"p", "a\n  b\nc"}}, M({}), "  a\n    b\n  c"},
      {"$p()$\n\nEnd", {{"p", "$x$\n"}}, M({{"x", "v\n"}}), "v\nEnd"},
      {"$p()$", {{"p", "x$p()$"}}, M({}), sixty_four.c_str()},
      {"$p()$", {{"p", "$q()$"}, {"q", "$p()$"}}, M({}), ""},
      {"$p()$", {}, M({}), "!partial `p` could not be found"},
      {"$absent:p()$", {}, M({}), "!partial `p` could not be found"},
      {"$if(no)$$p()$$endif$", {}, M({}), ""},
      {"$p()$", {{"p", "$if(a)$"}}, M({}), "!unterminated `if` (missing `endif`)"},
      {"$ sub/p () $", {{"sub/p", "s"}}, M({}), "s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rendered(c.text, c.context, c.partials), c.expected) << "template: " << c.text;
}

TEST(TemplateRender, LoaderIsAskedOncePerName) {
  // Counts loader calls by name, across both renders below.
  std::map<std::string, int> calls;
  PartialLoader loader = [&](const std::string& name) -> std::optional<std::string> {
    ++calls[name];
    // Only "p" exists. Asking for "q" would fail the render, so success also shows that the
    // untaken if never loads it.
    if (name == "p") return "[$it$]";
    return std::nullopt;
  };
  auto t = Template::parse("$for(x)$$p()$$x:p()$$endfor$$p()$$if(no)$$q()$$endif$");
  ASSERT_TRUE(t);
  // In the loop over x, "x" itself is bound to the current item, so "$p()$" and "$x:p()$" both
  // print [1], then both print [2]. After the loop "it" is absent, which gives the final [].
  EXPECT_EQ(*t->render(M({{"x", L({"1", "2"})}}), loader), "[1][1][2][2][]");
  // Comparing the whole map proves two things at once: five uses of "p" cost one call, and "q" was
  // never requested.
  EXPECT_EQ(calls, (std::map<std::string, int>{{"p", 1}}));
  // A fresh render starts with an empty cache.
  EXPECT_TRUE(t->render(M({}), loader));
  // The count carries over from the first render. With an empty context the loop doesn't run, so
  // the last "$p()$" alone adds the second call.
  EXPECT_EQ(calls["p"], 2);
}

TEST(TemplateRender, RunawayExpansionStopsWithAnError) {
  // Each level doubles the work; only the nesting cut bounds it.
  auto t = Template::parse("$p()$");
  ASSERT_TRUE(t);
  // Doubling at each level would mean about 2 to the 64th expansions before the nesting cut ended
  // it, so the step limit has to stop it first.
  auto out = t->render(M({}), loader_for({{"p", "$p()$$p()$"}}));
  ASSERT_FALSE(out);
  // The limit is 2 to the 26th steps. Unlike the nesting cut, which ends quietly, reaching it is
  // an error.
  EXPECT_EQ(out.error().message, "template rendering exceeded 67108864 steps");
}

// Combines both depth limits: 64 ifs, the most one template may nest, around a call to the same
// partial. Each partial is parsed on its own, so its ifs count from zero, and rendering has to
// survive roughly 64 times 64 nested levels.
TEST(TemplateRender, DeepIfsInsideDeepPartials) {
  std::string p;
  for (int i = 0; i < 64; ++i) p += "$if(a)$";
  p += "$p()$";
  for (int i = 0; i < 64; ++i) p += "$endif$";
  auto t = Template::parse("$p()$");
  ASSERT_TRUE(t);
  auto out = t->render(M({{"a", true}}), loader_for({{"p", p}}));
  ASSERT_TRUE(out);
  // There is no text at any level and the nesting cut adds none, so success means an empty string.
  EXPECT_EQ(*out, "");
}

// A list is truthy if some item is, at any depth, while a map is truthy even when empty. As text,
// list items are joined with nothing between them, and a map prints as "true".
TEST(TemplateValue, TruthAndText) {
  EXPECT_FALSE(Value().is_truthy());
  EXPECT_TRUE(Value(M({})).is_truthy());
  EXPECT_FALSE(L({L({""}), false}).is_truthy());
  EXPECT_EQ(L({"a", L({"b", true}), M({})}).text(), "abtruetrue");
  // Keys are ordered by their bytes.
  Value m = M({{"\xc3\xa9", "1"}, {"b", "2"}, {"B", "3"}});
  std::string keys;
  for (const auto& [k, v] : m.as_map()) keys += k;
  // "B" is 0x42, "b" is 0x62 and the accented letter starts with 0xC3, so it comes last. Comparing
  // bytes as signed characters would put it first.
  EXPECT_EQ(keys, "Bb\xc3\xa9");
  // Guards overload choice: a string literal is a pointer, and C++ prefers turning a pointer into
  // bool over building a std::string from it.
  EXPECT_TRUE(Value("x").is_string());
  EXPECT_TRUE(Value(true).is_bool());
}

// Random templates built from the language's own pieces: parsing and
// rendering either succeed or report an error, never crash or hang.
TEST(TemplateFuzz, RandomTemplates) {
  // Mixes complete directives with fragments that leave a bracket, quote or directive open, plus a
  // byte that isn't valid UTF-8, so that random joins reach both valid templates and error paths.
  static const char* const kPieces[] = {
      "$",      "$$",     "$--",     "\n",     " ",       "\t",     "\r",     "a",
      "x",      "it",     ".",       "/",      ":",       "()",     "(",      ")",
      "[",      "]",      "\"",      ",",      "if(",     "if(x)",  "elseif(", "else",
      "endif",  "for(",   "for(x)",  "sep",    "endfor",  "p()",    "q()",    "x:p()",
      "x:q()[", "/left ", "/right 3", "/center 2 [ ]", "/pairs", "/roman", "/alpha", "/uppercase",
      "/foo",   "\u00df", "\u2026",  "\xff",   "9",       "-",      "+",      "it.key",
  };
  // The list mixes a string, a map and an empty list, and "a" ends in a newline, so loops, pipes
  // and newline swallowing meet varied values.
  const Value context = M({{"x", L({"1", M({{"key", "k"}}), L({})})}, {"a", "\u00df\n"}, {"it", true}});
  const PartialLoader loader = [](const std::string& name) -> std::optional<std::string> {
    // "p" calls itself and relies on the nesting cut to end; "q" has an unclosed if, so using it
    // gives a parse error during rendering.
    if (name == "p") return "[$it$]$p()$\n";
    if (name == "q") return "$if(x)$";
    return std::nullopt;
  };
  // A fixed seed makes a failure repeatable with the same standard library; the distributions may
  // map the same numbers differently in another one.
  std::mt19937 rng(20261212);
  // Both bounds are inclusive, hence the minus one; without it the index could run past the array.
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  int parsed_ok = 0;
  for (int iter = 0; iter < 30000; ++iter) {
    std::string text;
    // The length is drawn once, before the pieces; zero is possible and tests the empty template.
    for (int n = length(rng); n > 0; --n) text += kPieces[piece(rng)];
    auto t = Template::parse(text);
    // A rejected template is a valid outcome as long as it carries a message. The loop must move
    // on, because t then holds no template to render.
    if (!t) {
      EXPECT_FALSE(t.error().message.empty()) << text;
      continue;
    }
    ++parsed_ok;
    auto out = t->render(context, loader);
    if (!out) {
      EXPECT_FALSE(out.error().message.empty()) << text;
    }
  }
  // Keeps the test meaningful: if nearly everything were rejected by the parser, the renderer
  // would hardly be exercised and the loop would still pass.
  EXPECT_GT(parsed_ok, 1000);
}

}  // namespace
