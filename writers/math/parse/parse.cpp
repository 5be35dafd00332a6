/*
 * Turns TeX math source into a tree of Atoms, and groups an atom's scripts into runs. The source
 * is tokenized and macro-expanded, then parse_atoms() walks the tokens through a shared position
 * and calls itself for nested groups. Within one list a ScriptCursor remembers where the latest
 * script went, and Infixes holds what stood before a pending infix or style switch until the list
 * ends. Reads are charged against a budget set from the token count, and a tree built after that
 * budget ran out is rejected. Double bars are paired last, because by then every script already
 * hangs on its bar.
 */
#include "writers/math/parse/parse.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "writers/math/names.hpp"
#include "writers/math/parse/lexer.hpp"
#include "writers/math/parse/parser.hpp"

namespace velorin::writers::math::parse {

namespace {

using Kind = Token::Kind;

// Single-atom reads (and token steps of the readers that do not read atoms)
// allowed per token of the expanded list, on top of a fixed allowance: a
// failed optional argument is read again as content, so nested failures
// would otherwise double the work at every level.
constexpr std::size_t kWorkPerToken = core::limits::kMathReadsPerToken;
constexpr std::size_t kWorkBase = core::limits::kMathReadsBase;

// Gives the slot by reference, so callers both test it and fill it through the same call.
std::optional<Atoms>& slot(Atom& a, ScriptKind k) { return k == ScriptKind::Sub ? a.sub : a.sup; }

// Follows the path from `start`; null when a script on the way is absent or
// empty.
Atom* walk(Atom* start, const std::vector<ScriptKind>& path, std::size_t length) {
  Atom* a = start;
  for (std::size_t i = 0; i < length; ++i) {
    auto& s = slot(*a, path[i]);
    // The empty check must come before back(), which has no defined result on an empty list. Each
    // step goes to the last atom of a script, the one a further script would attach to.
    if (!s || s->empty()) return nullptr;
    a = &s->back();
  }
  return a;
}
Atom* walk(Atom* start, const std::vector<ScriptKind>& path) { return walk(start, path, path.size()); }

// The atom a cursor's path is counted from: the last atom of the list, or the last atom of the
// sibling script the cursor points at. The list and that sibling's atoms must not be empty.
Atom* start_atom(Atoms& list, const ScriptCursor& c) {
  Atom& a = list.back();
  if (c.sibling) return &a.siblings[*c.sibling].atoms.back();
  return &a;
}

// Accepts null, so the result of walk() can be passed straight in.
bool is_primes(const Atom* a) { return a && a->body.is<Body::Primes>(); }

// The count stops at the limit; further primes are still accepted but change nothing.
void raise(Body::Primes& p) {
  if (p.count < core::limits::kMathPrimes) ++p.count;
}

Atom primes_atom() { return Atom(Body::Primes{1}); }

// Tells whether a prime must become an atom of its own because the place it would go is taken. In
// `x_a^b'` the path is one step long and x has both scripts, so the prime detaches; in `x^b'`
// nothing is taken and it goes on b. Primes at the end of the path do not detach, since
// add_prime() can raise their count.
bool prime_detaches(Atoms& list, const ScriptCursor& c) {
  if (c.after_group || c.sibling || !c.last) return false;
  Atom* start = start_atom(list, c);
  Atom* end = walk(start, c.path);
  if (!end || is_primes(end)) return false;
  const Atom& a = list.back();
  if (c.path.size() == 1 && a.sub && a.sup) return true;
  if (*c.last == ScriptKind::Sup && end->sup) return true;
  // Covers a subscript deeper down: in `x^a^b_c'` the path ends at c, whose parent a already holds
  // the superscript b.
  if (*c.last == ScriptKind::Sub && !c.path.empty()) {
    Atom* parent = walk(start, c.path, c.path.size() - 1);
    if (parent && parent->sup) return true;
  }
  return false;
}

}  // namespace

// Lists the steps from a script down through bases that are empty. For `x^_a` the superscript is
// one EmptyBase with subscript a, so the result is Sub, and a following script continues from a
// instead of from the empty base. When such a base has both scripts, the subscript is followed.
std::vector<ScriptKind> empty_base_descent(const Atoms& script) {
  std::vector<ScriptKind> out;
  const Atoms* l = &script;
  while (l->size() == 1 && (*l)[0].body.is<Body::EmptyBase>()) {
    const Atom& e = (*l)[0];
    if (e.sub) {
      out.push_back(ScriptKind::Sub);
      l = &*e.sub;
    } else if (e.sup) {
      out.push_back(ScriptKind::Sup);
      l = &*e.sup;
    } else {
      break;
    }
  }
  return out;
}

// Adds one prime to a finished atom without a cursor. Once siblings exist only the last of them is
// looked at, since a prime put into an earlier slot would come out before them. Two calls on a
// bare atom first fill its superscript with one prime, then raise that to two; a superscript
// ending in something else gets a sibling.
void push_prime(Atom& atom) {
  if (!atom.siblings.empty()) {
    Sibling& s = atom.siblings.back();
    if (s.kind == ScriptKind::Sup && !s.atoms.empty()) {
      if (auto* p = s.atoms.back().body.get_if<Body::Primes>()) {
        raise(*p);
        return;
      }
    }
  } else if (!atom.sup) {
    atom.sup.emplace();
    atom.sup->push_back(primes_atom());
    return;
  } else if (!atom.sup->empty()) {
    if (auto* p = atom.sup->back().body.get_if<Body::Primes>()) {
      raise(*p);
      return;
    }
  }
  Sibling s{{}, ScriptKind::Sup, false};
  s.atoms.push_back(primes_atom());
  atom.siblings.push_back(std::move(s));
}

Parser::Parser(const TokenList& list, bool style_switches)
    : list_(list),
      tokens_(list.tokens),
      end_(list.tokens.size()),
      limit_(kWorkPerToken * list.tokens.size() + kWorkBase),
      style_switches_(style_switches) {}

// Finds the nearest `]` at or after pos. The table is built on the first call, with one extra
// entry at the end so that the last token can also look at its successor. For the tokens `[ 2 ] x`
// without spaces the entries are 2, 2, 2, none, none.
std::optional<std::size_t> Parser::next_close_bracket(std::size_t pos) {
  if (next_bracket_.empty()) {
    // One pass from the back, so no search rescans the tail.
    next_bracket_.assign(tokens_.size() + 1, UINT32_MAX);
    for (std::size_t i = tokens_.size(); i-- > 0;)
      next_bracket_[i] = tokens_[i].is_char(']') ? static_cast<std::uint32_t>(i) : next_bracket_[i + 1];
  }
  if (pos >= end_) return std::nullopt;
  std::uint32_t r = next_bracket_[pos];
  // The table spans the whole token list, so a bracket at or beyond end_ has to be ruled out here.
  if (r == UINT32_MAX || r >= end_) return std::nullopt;
  return r;
}

// Steps over one balanced group, counting nested ones by depth. pos moves only on success; a
// missing Open, an unclosed group or a spent budget leaves it where it was.
bool Parser::skip_group(std::size_t& pos) {
  if (at_end(pos) || !at(pos).is(Kind::Open)) return false;
  std::size_t depth = 0;
  for (std::size_t i = pos; i < end_; ++i) {
    if (!charge()) return false;
    if (at(i).is(Kind::Open)) {
      ++depth;
    } else if (at(i).is(Kind::Close) && --depth == 0) {
      pos = i + 1;
      return true;
    }
  }
  return false;
}

// Attaching a script to the list's last atom: its free slot when the atom is
// fresh, else nested into the latest script, beside it one level up, or as a
// sibling.
bool Parser::attach_script(Atoms& list, ScriptCursor& c, ScriptKind k, Atoms script) {
  Atom& a = list.back();
  // A fresh atom takes the script in its own slot. After a group such as `{x^a}` the last atom is
  // x itself, so after_group keeps a following `_b` out of x's free slot and sends it to the
  // siblings.
  if (!c.last && !c.after_group && !slot(a, k)) {
    auto& s = slot(a, k);
    s = std::move(script);
    c.path.assign(1, k);
    auto d = empty_base_descent(*s);
    // Extends the path through empty bases, so that path and last describe the innermost script
    // and the next one is judged against that.
    c.path.insert(c.path.end(), d.begin(), d.end());
    c.last = c.path.back();
    return true;
  }
  // Caps the path, and with it the steps walk() takes for each further script.
  if (c.path.size() > kMaxPath) return false;
  Atom* start = start_atom(list, c);
  // A script of the other kind belongs one level up: in `x_a^b` the b goes on x, not on a. The
  // same kind nests, except after primes, so in `x'^b` the b steps back too and, finding the
  // superscript taken by the prime, becomes a sibling.
  bool step_back = !c.last || *c.last != k;
  if (!step_back) step_back = is_primes(walk(start, c.path));
  if (step_back) {
    if (!c.path.empty() && !c.after_group) {
      c.path.pop_back();
      Atom* at = walk(start, c.path);
      if (!at) return false;
      if (!slot(*at, k)) {
        slot(*at, k) = std::move(script);
        c.path.push_back(k);
        c.last = k;
        return true;
      }
    }
    // From here the cursor counts from the new sibling: the path is emptied, and later scripts
    // nest into the last atom of that sibling.
    a.siblings.push_back(Sibling{std::move(script), k, c.after_group});
    c.sibling = a.siblings.size() - 1;
    c.path.clear();
    c.last = k;
    return true;
  }
  // The same kind again nests into the latest script, so `x^a^b` puts b on a. When that atom
  // already has such a script, as in `x^{a^b}^c`, the attachment fails and parse_atoms() fails
  // with it.
  Atom* at = walk(start, c.path);
  if (!at || slot(*at, k)) return false;
  auto& s = slot(*at, k);
  s = std::move(script);
  c.path.push_back(k);
  auto d = empty_base_descent(*s);
  c.path.insert(c.path.end(), d.begin(), d.end());
  c.last = c.path.back();
  return true;
}

// Tries the places for a prime in order: an atom of its own at the start of a list, a bare Primes
// atom to raise, a detached atom, primes ending the latest superscript, and last a new
// superscript. For `f''` the first prime becomes the superscript of f and the second finds it
// there and raises it to two.
bool Parser::add_prime(Atoms& list, ScriptCursor& c) {
  if (list.empty()) {
    list.push_back(primes_atom());
    c = ScriptCursor{};
    return true;
  }
  if (auto* p = list.back().body.get_if<Body::Primes>(); p && !c.last) {
    raise(*p);
    return true;
  }
  if (prime_detaches(list, c)) {
    list.push_back(primes_atom());
    c = ScriptCursor{};
    return true;
  }
  if (c.last == ScriptKind::Sup) {
    if (Atom* end = walk(start_atom(list, c), c.path)) {
      if (auto* p = end->body.get_if<Body::Primes>()) {
        raise(*p);
        return true;
      }
    }
  }
  Atoms prime;
  prime.push_back(primes_atom());
  return attach_script(list, c, ScriptKind::Sup, std::move(prime));
}

// Reads atoms up to the Close of a group, moving pos past it, or up to the end when in_group is
// false. A Close outside a group and an end inside one both fail. pos may have moved on failure,
// so a caller that wants to try another reading must keep its own copy.
std::optional<Atoms> Parser::parse_atoms(std::size_t& pos, int depth, bool in_group) {
  if (depth > kMaxDepth) return std::nullopt;
  Atoms list;
  ScriptCursor cursor;
  Infixes infixes;
  for (;;) {
    if (at_end(pos)) {
      if (in_group) return std::nullopt;
      close_infixes(list, infixes);
      return list;
    }
    if (!charge()) return std::nullopt;
    const Token t = at(pos);
    switch (t.kind) {
      // The cursor is kept across white space, so `x _a` still puts a on x.
      case Kind::Space:
        ++pos;
        continue;
      case Kind::Close:
        if (!in_group) return std::nullopt;
        ++pos;
        close_infixes(list, infixes);
        return list;
      case Kind::Sub:
      case Kind::Sup: {
        ++pos;
        auto script = parse_script(pos, depth + 1);
        if (!script) return std::nullopt;
        // A script with nothing before it gets an empty base, because attach_script() works on the
        // last atom of the list.
        if (list.empty()) {
          list.push_back(Atom(Body::EmptyBase{}));
          cursor = ScriptCursor{};
        }
        ScriptKind k = t.is(Kind::Sub) ? ScriptKind::Sub : ScriptKind::Sup;
        if (!attach_script(list, cursor, k, std::move(*script))) return std::nullopt;
        continue;
      }
      case Kind::Open: {
        ++pos;
        auto group = parse_atoms(pos, depth + 1, true);
        if (!group) return std::nullopt;
        // The atoms of a group are spliced into this list, so `{x}_a` reads as `x_a`. An empty
        // group leaves an atom behind to carry scripts that follow it.
        if (group->empty()) {
          list.push_back(Atom(Body::EmptyGroup{}));
        } else {
          for (Atom& a : *group) list.push_back(std::move(a));
        }
        cursor = ScriptCursor{};
        cursor.after_group = list.back().scripted();
        continue;
      }
      case Kind::Char:
        if (t.is_char('\'')) {
          ++pos;
          if (!add_prime(list, cursor)) return std::nullopt;
          continue;
        }
        break;
      case Kind::Command: {
        bool handled = false;
        // A command left unhandled has not moved pos, so it falls through to parse_atom_into() and
        // is read there as an ordinary atom.
        if (!list_command(text(t), pos, depth, in_group, list, cursor, infixes, handled)) return std::nullopt;
        if (handled) continue;
        break;
      }
      case Kind::Number:
        break;
    }
    if (!parse_atom_into(pos, depth, list)) return std::nullopt;
    // A new atom starts without script history; with the old path the next script would be looked
    // up in the wrong atom.
    cursor = ScriptCursor{};
  }
}

namespace {

enum class ListCmd : std::uint8_t {
  Limits, Nolimits, Nonumber, Tag, Label, Not, Color, Choose, Brace, Brack, Over, Begin, StyleSwitch, DeclareOperator,
};

struct ListCommand {
  std::string_view name;
  ListCmd cmd;
};

constexpr ListCommand kListCommands[] = {
    {"DeclareMathOperator", ListCmd::DeclareOperator},
    {"begin", ListCmd::Begin},
    {"brace", ListCmd::Brace},
    {"brack", ListCmd::Brack},
    {"choose", ListCmd::Choose},
    {"color", ListCmd::Color},
    {"displaystyle", ListCmd::StyleSwitch},
    {"label", ListCmd::Label},
    {"limits", ListCmd::Limits},
    {"nolimits", ListCmd::Nolimits},
    {"nonumber", ListCmd::Nonumber},
    {"not", ListCmd::Not},
    {"over", ListCmd::Over},
    {"scriptscriptstyle", ListCmd::StyleSwitch},
    {"scriptstyle", ListCmd::StyleSwitch},
    {"tag", ListCmd::Tag},
    {"textstyle", ListCmd::StyleSwitch},
};

// Breaks the build when names_ascending() rejects the table, so a new entry has to go in at its
// place by name.
static_assert(names_ascending(kListCommands));

std::optional<ListCmd> list_command_kind(std::string_view name) {
  const ListCommand* c = find_name(kListCommands, name);
  if (!c) return std::nullopt;
  return c->cmd;
}

}  // namespace

// The commands the list reader handles itself. Returns false on failure;
// `handled` tells whether the command was taken here, `binomial` that the
// rest of the list went into an infix binomial or fraction (the list is
// complete).
bool Parser::list_command(std::string_view name, std::size_t& pos, int depth, bool in_group, Atoms& list,
                          ScriptCursor& cursor, Infixes& infixes, bool& handled) {
  auto cmd = list_command_kind(name);
  if (!cmd) return true;
  const bool top = !in_group;
  switch (*cmd) {
    // Marks the atom before it and leaves the cursor alone, so scripts after `\limits` still
    // attach to that atom. At the start of a list there is nothing to mark and the read fails.
    case ListCmd::Limits:
    case ListCmd::Nolimits:
      if (list.empty()) return false;
      list.back().limits = *cmd == ListCmd::Limits;
      ++pos;
      handled = true;
      return true;
    case ListCmd::Nonumber:
      if (!top) return true;
      ++pos;
      handled = true;
      return true;
    case ListCmd::StyleSwitch:
      // The atoms before the switch may have been wrapped: scripts that
      // follow start afresh.
      take_infix(name, pos, depth, list, infixes);
      if (wrapped_) cursor = ScriptCursor{};
      handled = true;
      return true;
    case ListCmd::Tag:
    case ListCmd::Label: {
      if (!top) return true;
      std::size_t p = pos + 1;
      LabelArg arg = read_label_arg(p);
      if (arg.kind == LabelArg::Kind::Failed) return false;
      pos = p;
      handled = true;
      // Only a label with text adds an atom; the text of a tag is read past and dropped.
      if (*cmd == ListCmd::Label && arg.kind == LabelArg::Kind::Text)
        list.push_back(Atom(Body::Label{std::move(arg.text)}));
      return true;
    }
    // Takes only the first character of a following number: `\not12` gives a negated 1 and then
    // the number 2. Before anything else pos stays put and the command goes to the atom reader.
    case ListCmd::Not: {
      std::size_t p = pos + 1;
      skip_spaces(p);
      if (at_end(p) || !at(p).is(Kind::Number)) return true;
      std::string_view digits = text(at(p));
      list.push_back(Atom(Body::Negated{std::string(digits.substr(0, 1))}));
      if (digits.size() > 1) list.push_back(Atom(Body::Number{std::string(digits.substr(1))}));
      pos = p + 1;
      cursor = ScriptCursor{};
      handled = true;
      return true;
    }
    // The argument is read only to get past it. Text handed back in pending is content and follows
    // as a number, which then becomes the base for later scripts.
    case ListCmd::Color: {
      ++pos;
      std::string pending;
      if (!parse_required_group(pos, depth, pending)) return false;
      if (!pending.empty()) {
        list.push_back(Atom(Body::Number{std::move(pending)}));
        cursor = ScriptCursor{};
      }
      handled = true;
      return true;
    }
    case ListCmd::Choose:
    case ListCmd::Brace:
    case ListCmd::Brack:
    case ListCmd::Over:
      if (!take_infix(name, pos, depth, list, infixes)) return false;
      cursor = ScriptCursor{};
      handled = true;
      return true;
    case ListCmd::Begin: {
      ++pos;
      auto atoms = parse_environment(pos, depth);
      if (!atoms) return false;
      for (Atom& a : *atoms) list.push_back(std::move(a));
      // The atoms were spliced in as those of a braced group are, so the same flag is set. The
      // list can still be empty when the environment gave nothing.
      cursor = ScriptCursor{};
      cursor.after_group = !list.empty() && list.back().scripted();
      handled = true;
      return true;
    }
    // Skips an optional star and two groups without recording the operator or adding an atom. A
    // missing group fails the list.
    case ListCmd::DeclareOperator: {
      std::size_t p = pos + 1;
      if (!at_end(p) && at(p).is_char('*')) ++p;
      skip_spaces(p);
      if (!skip_group(p)) return false;
      skip_spaces(p);
      if (!skip_group(p)) return false;
      pos = p;
      handled = true;
      return true;
    }
  }
  return true;
}

std::optional<StyleSwitchInfo> style_switch(std::string_view name) {
  static constexpr StyleSwitchInfo kSwitches[] = {
      {"displaystyle", true, 0},
      {"textstyle", false, 0},
      {"scriptstyle", false, 1},
      {"scriptscriptstyle", false, 2},
  };
  for (const StyleSwitchInfo& sw : kSwitches)
    if (sw.command == name) return sw;
  return std::nullopt;
}

bool is_switch_command(std::string_view name) { return style_switch(name).has_value(); }

// Wraps the atoms since the pending switch into one Styled atom: with from at 1, the list a, b, c
// becomes a, Styled(b, c). Returns true only when something was wrapped; a switch with nothing
// after it disappears.
bool close_style(Atoms& list, Infixes& infixes) {
  if (!infixes.style) return false;
  const StyleSwitch sw = *infixes.style;
  infixes.style.reset();
  if (sw.from >= list.size()) return false;
  Atoms covered(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(sw.from)),
                std::make_move_iterator(list.end()));
  list.resize(sw.from);
  list.push_back(Atom(Body::Styled{std::string(sw.name), std::move(covered)}));
  return true;
}

bool Parser::take_infix(std::string_view name, std::size_t& pos, int depth, Atoms& list, Infixes& infixes) {
  auto cmd = list_command_kind(name);
  if (cmd && *cmd == ListCmd::StyleSwitch) {
    // A later switch ends the one before it: the two cover runs side by side.
    ++pos;
    wrapped_ = false;
    if (!style_switches_) return true;
    wrapped_ = close_style(list, infixes);
    // The start has to be taken after close_style(), which shortens the list when it wraps.
    infixes.style = StyleSwitch{list.size(), name};
    return true;
  }
  if (!cmd || (*cmd != ListCmd::Over && !binom_kind(name))) return false;
  // Each pending infix nests the bottom one level deeper.
  if (depth + static_cast<int>(infixes.size()) + 1 > kMaxDepth) return false;
  ++pos;
  // A switch before the infix stays with the top, as TeX keeps it there.
  close_style(list, infixes);
  infixes.push_back(Infix{name, std::move(list)});
  // A moved-from vector has no promised contents, so it is cleared before the atoms after the
  // infix are added.
  list.clear();
  return true;
}

// Builds the pending infixes from the last to the first, each result becoming the bottom of the
// one before it: `a \over b \over c` gives a over the fraction b over c. A style still open is
// closed first and so stays inside the bottom. Dereferencing binom_kind() holds because
// take_infix() admits only `over` and names that function knows.
void close_infixes(Atoms& list, Infixes& infixes) {
  close_style(list, infixes);
  while (!infixes.empty()) {
    Infix infix = std::move(infixes.back());
    infixes.pop_back();
    Atoms bottom = std::move(list);
    list.clear();
    // `\over` is the plain TeX fraction: what precedes it over what follows.
    if (infix.name == "over")
      list.push_back(Atom(Body::Fraction{std::move(infix.top), std::move(bottom), false}));
    else
      list.push_back(Atom(Body::Binomial{std::move(infix.top), std::move(bottom), *binom_kind(infix.name)}));
  }
}

// Text left over in pending follows the atom as a number, so a script read next attaches to that
// number.
bool Parser::parse_atom_into(std::size_t& pos, int depth, Atoms& list) {
  std::string pending;
  auto atom = parse_atom(pos, depth, pending);
  if (!atom) return false;
  list.push_back(std::move(*atom));
  if (!pending.empty()) list.push_back(Atom(Body::Number{std::move(pending)}));
  return true;
}

std::optional<Atom> Parser::parse_atom(std::size_t& pos, int depth, std::string& pending) {
  if (depth > kMaxDepth || at_end(pos) || !charge()) return std::nullopt;
  const Token t = at(pos);
  switch (t.kind) {
    case Kind::Char: {
      const char32_t ch = t.ch();
      // These characters fail the read instead of becoming atoms. The backslash gets here when it
      // is the last character of the source.
      if (ch == '"' || ch == '$' || ch == '\\' || ch == '`') return std::nullopt;
      ++pos;
      // Only an equals sign in the very next token joins the colon; a space between them keeps two
      // atoms.
      if (ch == ':' && !at_end(pos) && at(pos).is_char('=')) {
        ++pos;
        return Atom(Body::ColonEquals{});
      }
      return Atom(Body::Char{ch});
    }
    case Kind::Number:
      ++pos;
      return Atom(Body::Number{std::string(text(t))});
    case Kind::Open: {
      ++pos;
      // Here a braced group stays a single Group atom, unlike in parse_atoms(), which splices it.
      auto atoms = parse_atoms(pos, depth + 1, true);
      if (!atoms) return std::nullopt;
      return Atom(Body::Group{std::move(*atoms)});
    }
    case Kind::Command:
      ++pos;
      return command_atom(text(t), pos, depth, pending);
    default:
      return std::nullopt;
  }
}

// Reads what follows `_` or `^`: a further script on an empty base, a group, or one atom. A
// successful result has at least one atom, which walk() and start_atom() count on.
std::optional<Atoms> Parser::parse_script(std::size_t& pos, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  skip_spaces(pos);
  if (at_end(pos) || !charge()) return std::nullopt;
  const Token t = at(pos);
  if (t.is(Kind::Sub) || t.is(Kind::Sup)) {
    ++pos;
    auto inner = parse_script(pos, depth + 1);
    if (!inner) return std::nullopt;
    Atom base(Body::EmptyBase{});
    (t.is(Kind::Sub) ? base.sub : base.sup) = std::move(*inner);
    Atoms out;
    out.push_back(std::move(base));
    return out;
  }
  if (t.is(Kind::Open)) {
    ++pos;
    auto group = parse_atoms(pos, depth + 1, true);
    if (!group) return std::nullopt;
    if (group->empty()) group->push_back(Atom(Body::EmptyGroup{}));
    if (group->size() == 1) {
      const Atom& only = group->front();
      // Primes alone in braces, as in `x^{'}`, are wrapped in a group. Bare, they would look like
      // a prime mark, and the next prime would raise their count instead of attaching to the
      // braced script.
      if (only.body.is<Body::Primes>() && !only.scripted() && !only.limits) {
        Atoms wrapped;
        wrapped.push_back(Atom(Body::Group{std::move(*group)}));
        return wrapped;
      }
    }
    return group;
  }
  Atoms out;
  if (!parse_atom_into(pos, depth, out)) return std::nullopt;
  return out;
}

// Rebuilds the argument's text from its tokens, so `{eq:a_1}` gives `eq:a_1` and a run of white
// space gives one space. A nested group, a missing Close or a spent budget is a failure, while a
// missing or empty argument gives the default result.
LabelArg Parser::read_label_arg(std::size_t& pos) {
  skip_spaces(pos);
  if (at_end(pos)) return {};
  if (at(pos).is_char('*')) {
    ++pos;
    skip_spaces(pos);
  }
  if (at_end(pos) || !at(pos).is(Kind::Open)) return {};
  std::size_t p = pos + 1;
  std::string out;
  for (;; ++p) {
    if (at_end(p) || !charge()) return LabelArg{LabelArg::Kind::Failed, {}};
    const Token t = at(p);
    switch (t.kind) {
      case Kind::Close:
        pos = p + 1;
        if (out.empty()) return {};
        return LabelArg{LabelArg::Kind::Text, std::move(out)};
      case Kind::Open:
        return LabelArg{LabelArg::Kind::Failed, {}};
      case Kind::Char: unicode::append_utf8(out, t.ch()); break;
      case Kind::Number: out += text(t); break;
      case Kind::Sub: out += '_'; break;
      case Kind::Sup: out += '^'; break;
      case Kind::Space: out += ' '; break;
      case Kind::Command:
        out += '\\';
        out += text(t);
        break;
    }
  }
}

// Uses the short form for plain ASCII names, so `eq:1` becomes `<eq:1>`. An empty name or any
// other byte, such as a space, needs the quoted call, where backslashes and quotes are escaped.
std::string format_label(std::string_view name) {
  bool plain = !name.empty();
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) {
      plain = false;
      break;
    }
  }
  if (plain) return "<" + std::string(name) + ">";
  std::string out = "#label(\"";
  for (char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  out += "\")";
  return out;
}

namespace {

bool is_symbol(const Atom& a, std::string_view name) {
  const auto* s = a.body.get_if<Body::Symbol>();
  return s && s->name == name;
}

// The nested lists the pairing visits (siblings, text pieces, negated
// groups and big delimiters are left alone).
template <class F>
void each_paired_list(Atom& a, F&& f) {
  if (a.sub) f(*a.sub);
  if (a.sup) f(*a.sup);
  std::visit(
      [&](auto& p) {
        using P = std::remove_cvref_t<decltype(p)>;
        // A body type not named in this chain is passed over silently, so a new one that holds
        // lists must be added for its bars to be paired.
        if constexpr (std::is_same_v<P, Body::Group>) {
          f(p.atoms);
        } else if constexpr (std::is_same_v<P, Body::Accent>) {
          f(p.base);
        } else if constexpr (std::is_same_v<P, Body::Styled> || std::is_same_v<P, Body::Delimited> ||
                             std::is_same_v<P, Body::Brace>) {
          f(p.body);
        } else if constexpr (std::is_same_v<P, Body::Fraction>) {
          f(p.numerator);
          f(p.denominator);
        } else if constexpr (std::is_same_v<P, Body::Radical>) {
          f(p.radicand);
          if (p.index) f(*p.index);
        } else if constexpr (std::is_same_v<P, Body::Binomial>) {
          f(p.top);
          f(p.bottom);
        } else if constexpr (std::is_same_v<P, Body::Matrix> || std::is_same_v<P, Body::Table>) {
          for (auto& row : p.rows)
            for (auto& cell : row) f(cell);
        } else if constexpr (std::is_same_v<P, Body::Modulo>) {
          if (p.argument) f(*p.argument);
        } else if constexpr (std::is_same_v<P, Body::Stack>) {
          f(p.script);
          f(p.base);
        } else if constexpr (std::is_same_v<P, Body::ExtensibleArrow>) {
          f(p.above);
          if (p.below) f(*p.below);
        }
      },
      a.body.v);
}

// Pairs of bars nest at most this deep, counted over the lists that hold
// them, as groups do: past it a bar stays a plain symbol. The renderers
// copy each level's text into the one around it.
constexpr std::size_t kMaxBarDepth = core::limits::kMathBarDepth;

// Pairs the bars of one list in a single pass: the most recent open bar
// takes each closing one. `depth` is the number of pairs around the list.
void pair_list(Atoms& list, std::size_t depth) {
  bool any = false;
  for (const Atom& a : list) any = any || is_symbol(a, "lVert");
  if (!any) return;
  Atoms out;
  out.reserve(list.size());
  std::vector<std::size_t> open;
  for (Atom& a : list) {
    if (is_symbol(a, "lVert")) {
      // Records positions in out, not in list, because closed pairs shrink out as the pass goes
      // on. A bar that is never closed simply stays there as a symbol.
      if (depth + open.size() < kMaxBarDepth) open.push_back(out.size());
      out.push_back(std::move(a));
      continue;
    }
    if (!is_symbol(a, "rVert") || open.empty()) {
      out.push_back(std::move(a));
      continue;
    }
    const std::size_t o = open.back();
    open.pop_back();
    Atoms body;
    body.reserve(out.size() - o - 1);
    for (std::size_t i = o + 1; i < out.size(); ++i) body.push_back(std::move(out[i]));
    // Cuts off the atoms just moved into body and keeps the opening bar, which becomes the
    // Delimited atom and retains its own scripts.
    out.resize(o + 1);
    Atom& opener = out[o];
    opener.body = Body::Delimited{std::move(body), Delim::DoubleVert, Delim::DoubleVert};
    // The closing bar's scripts move over; one whose slot is taken becomes
    // a sibling, so no script is lost.
    std::vector<Sibling> moved;
    for (ScriptKind k : {ScriptKind::Sub, ScriptKind::Sup}) {
      auto& from = slot(a, k);
      if (!from) continue;
      auto& to = slot(opener, k);
      if (!to) {
        to = std::move(from);
      } else {
        moved.push_back(Sibling{std::move(*from), k, false});
      }
    }
    // Displaced scripts go in before the closing bar's own siblings, which came after them in the
    // source.
    for (Sibling& s : moved) opener.siblings.push_back(std::move(s));
    for (Sibling& s : a.siblings) opener.siblings.push_back(std::move(s));
  }
  list = std::move(out);
}

}  // namespace

void pair_double_bars(Atoms& top) {
  // Each list is paired before the lists below it are collected, so the
  // collected lists no longer move.
  std::vector<std::pair<Atoms*, std::size_t>> work{{&top, 0}};
  while (!work.empty()) {
    auto [list, depth] = work.back();
    work.pop_back();
    pair_list(*list, depth);
    for (Atom& a : *list) {
      // One deeper for everything below a Delimited atom, its scripts included, whether or not the
      // pass itself made that atom.
      const std::size_t below = depth + (a.body.get_if<Body::Delimited>() ? 1 : 0);
      each_paired_list(a, [&](Atoms& l) { work.push_back({&l, below}); });
    }
  }
}

namespace {

std::optional<Atoms> parse_source(std::string_view source, bool style_switches) {
  const TokenList list = lexer::expand_macros(lexer::tokenize(source));
  Parser p(list, style_switches);
  std::size_t pos = 0;
  auto atoms = p.parse_atoms(pos, 0, false);
  // An exhausted budget rejects even a complete tree, since a reader may have taken the refusal
  // for an absent optional argument and read on.
  if (!atoms || p.exhausted() || pos != list.tokens.size()) return std::nullopt;
  pair_double_bars(*atoms);
  return atoms;
}

}  // namespace

// Without styles a switch such as `\displaystyle` is read and dropped; parse_with_styles() wraps
// the atoms after it in a Styled atom.
std::optional<Atoms> parse(std::string_view source) { return parse_source(source, false); }
std::optional<Atoms> parse_with_styles(std::string_view source) { return parse_source(source, true); }

}  // namespace velorin::writers::math::parse

namespace velorin::writers::math {

// Groups the scripts for output, at most one of each kind to a run and the subscript first. The
// runs point into this atom, so they hold only while it is alive and unchanged.
std::vector<ScriptRun> Atom::script_runs() const {
  std::vector<ScriptRun> runs;
  if (sub || sup) {
    ScriptRun r;
    if (sub) r.scripts.emplace_back(&*sub, ScriptKind::Sub);
    if (sup) r.scripts.emplace_back(&*sup, ScriptKind::Sup);
    runs.push_back(std::move(r));
  }
  bool based = false;
  std::size_t i = 0;
  while (i < siblings.size()) {
    const Sibling* sub_sibling = nullptr;
    const Sibling* sup_sibling = nullptr;
    const bool leading_after_group = siblings[i].after_group;
    while (i < siblings.size()) {
      const Sibling& s = siblings[i];
      const Sibling*& place = s.kind == ScriptKind::Sub ? sub_sibling : sup_sibling;
      // A second script of the same kind starts the next run: siblings Sub, Sup, Sup give one run
      // with both and one with the last. The first sibling of a run always finds its place free,
      // so the outer loop moves on.
      if (place) break;
      place = &s;
      ++i;
    }
    ScriptRun r;
    if (sub_sibling) r.scripts.emplace_back(&sub_sibling->atoms, ScriptKind::Sub);
    if (sup_sibling) r.scripts.emplace_back(&sup_sibling->atoms, ScriptKind::Sup);
    // At most one run asks for a new base: the first whose leading sibling did not follow a group.
    if (!leading_after_group && !based) {
      r.new_base = true;
      based = true;
    }
    runs.push_back(std::move(r));
  }
  return runs;
}

}  // namespace velorin::writers::math
