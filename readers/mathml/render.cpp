#include <unordered_map>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "readers/html/tree.hpp"
#include "readers/mathml/mathml.hpp"
#include "readers/xml/xml.hpp"
#include "writers/math/to_tex.hpp"

namespace velorin::readers::mathml {
namespace {

using white_space::trim;

template <MathTree T>
class Renderer {
 public:
  std::string row(std::span<const T* const> kids) {
    // A stretchy opening fence first and a stretchy closing one last are a
    // "\left ... \right" group: the fences grow with what they hold; a
    // fence of a fixed size is one of the "\big" sizes. A matrix between
    // the fences of a matrix environment keeps its environment (below).
    std::size_t lo = 0, hi = kids.size();
    std::optional<std::string_view> left, right;
    if (!(hi == 3 && kids[1]->local_name() == "mtable" && matrix_fences(text(*kids[0]), text(*kids[2])))) {
      if (hi > 0 && (left = stretchy_fence(*kids[0], "prefix"))) lo = 1;
      if (hi > lo && (right = stretchy_fence(*kids[hi - 1], "postfix"))) --hi;
    }
    // A bar-less fraction between two fences is a binomial.
    if (left && right && hi - lo == 1 && no_bar(*kids[lo])) {
      auto frac_kids = kids[lo]->element_children();
      std::string top = child(frac_kids, 0), bottom = child(frac_kids, 1);
      if (*left == "(" && *right == ")") return "\\binom{" + top + "}{" + bottom + "}";
      if (*left == "[" && *right == "]") return "{" + top + " \\brack " + bottom + "}";
      if (*left == "\\{" && *right == "\\}") return "{" + top + " \\brace " + bottom + "}";
    }
    std::string out = row_tokens(kids.subspan(lo, hi - lo), left || right);
    if (left || right) {
      std::string inner = std::move(out);
      out = "\\left";
      out += left.value_or(".");
      out += ' ';
      out += inner;
      if (!inner.empty()) out += ' ';
      out += "\\right";
      out += right.value_or(".");
    }
    return out;
  }

  // Whether an element is a fraction drawn without a rule.
  static bool no_bar(const T& e) {
    if (e.local_name() != "mfrac") return false;
    auto t = e.attribute("linethickness");
    if (!t) return false;
    std::string_view v = trim(*t);
    while (!v.empty() && (v.front() == '0' || v.front() == '.')) v.remove_prefix(1);
    return v.empty() || v == "pt" || v == "px" || v == "em" || v == "ex" || v == "mm";
  }

  // The TeX delimiter of an "mo" marked stretchy with the given form that
  // grows with what it holds.
  static std::optional<std::string_view> stretchy_fence(const T& e, std::string_view form) {
    if (e.local_name() != "mo" || !fixed_size(e).empty()) return std::nullopt;
    auto stretchy = e.attribute("stretchy");
    auto f = e.attribute("form");
    if (!stretchy || *stretchy != "true" || !f || *f != form) return std::nullopt;
    return writers::math::to_tex::delimiter(text(e));
  }

  static std::optional<std::string_view> middle_fence(const T& e) {
    if (e.local_name() != "mo" || !fixed_size(e).empty() || e.attribute("form")) return std::nullopt;
    auto stretchy = e.attribute("stretchy");
    if (!stretchy || *stretchy != "true") return std::nullopt;
    // A fence the formula reader takes no \middle for stays a symbol.
    auto tex = writers::math::to_tex::delimiter(text(e));
    if (!tex || !writers::math::to_tex::fence_delimiter(*tex)) return std::nullopt;
    return tex;
  }

  // A fence of one fixed size as \bigl( ... \Biggr), or empty.
  static std::string sized_fence(const T& e) {
    if (e.local_name() != "mo") return {};
    std::string_view size = fixed_size(e);
    if (size.empty()) return {};
    auto tex = writers::math::to_tex::delimiter(text(e));
    if (!tex) return {};
    return std::string(size) + std::string(size_side(e)) + std::string(*tex);
  }

  // The side letter of a sized delimiter's command, from its form.
  static std::string_view size_side(const T& e) {
    auto form = e.attribute("form");
    if (form && *form == "prefix") return "l";
    if (form && *form == "postfix") return "r";
    return {};
  }

  // The \big command of a fence whose least and greatest sizes are equal.
  static std::string_view fixed_size(const T& e) {
    auto min = e.attribute("minsize");
    auto max = e.attribute("maxsize");
    if (!min || !max || *min != *max) return {};
    struct Size {
      std::string_view value, command;
    };
    static constexpr Size kSizes[] = {
        {"120%", "\\big"}, {"180%", "\\Big"}, {"240%", "\\bigg"}, {"300%", "\\Bigg"},
    };
    for (const Size& s : kSizes)
      if (trim(*min) == s.value) return s.command;
    return {};
  }

  // The environment of a matrix between these fences, or empty.
  static std::string_view matrix_env(std::string_view open, std::string_view close) {
    if (open == "(" && close == ")") return "pmatrix";
    if (open == "[" && close == "]") return "bmatrix";
    if (open == "{" && close == "}") return "Bmatrix";
    return {};
  }

  // A single or double bar as a TeX delimiter, or nothing.
  static const char* bar(std::string_view s) {
    if (s == "|") return "|";
    if (s == "\u2016") return "\\|";
    return nullptr;
  }

  // Whether a matrix between these fences is one the matrix environments
  // (bracketed or between bars) write.
  static bool matrix_fences(std::string_view open, std::string_view close) {
    return !matrix_env(open, close).empty() || (bar(open) && bar(close));
  }

  // `fenced`: the row is the body of a "\left ... \right" group, where a
  // stretchy delimiter of no form and no fixed size is a "\middle" fence.
  std::string row_tokens(std::span<const T* const> kids, bool fenced = false) {
    std::vector<std::string> tokens;
    const std::size_t count = kids.size();
    std::size_t i = 0;
    while (i < count) {
      if (fenced) {
        if (auto middle = middle_fence(*kids[i])) {
          tokens.push_back("\\middle" + std::string(*middle));
          ++i;
          continue;
        }
      }
      if (i + 2 < count && kids[i]->local_name() == "mo" && kids[i + 2]->local_name() == "mo" &&
          kids[i + 1]->local_name() == "mtable") {
        std::string open = text(*kids[i]);
        std::string close = text(*kids[i + 2]);
        std::string_view env = matrix_env(open, close);
        if (!env.empty()) {
          tokens.push_back(table(*kids[i + 1], env));
          i += 3;
          continue;
        }
        const char* l = bar(open);
        const char* r = bar(close);
        if (l && r) {
          tokens.push_back(std::string("\\left") + l + " " + table(*kids[i + 1], "matrix") + " \\right" + r);
          i += 3;
          continue;
        }
      }
      // ":" and "=" side by side are the one relation ":=", which is how
      // it is written for formula editors that draw only its first sign
      // (and how LibreOffice saves it, the colon an identifier).
      if (i + 1 < count && (kids[i]->local_name() == "mo" || kids[i]->local_name() == "mi") &&
          kids[i + 1]->local_name() == "mo" && text(*kids[i]) == ":" && text(*kids[i + 1]) == "=") {
        tokens.push_back(render_operator(":="));
        i += 2;
        continue;
      }
      std::string t = render(*kids[i]);
      if (!t.empty()) tokens.push_back(std::move(t));
      ++i;
    }
    std::string joined = join_tokens(tokens);
    std::string out(trim(joined));
    std::size_t backslashes = 0;
    while (backslashes < out.size() && out[out.size() - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) out += ' ';  // keep a trailing control space
    return out;
  }

  std::string render(const T& e) {
    // Each level copies the text of the levels below it, so nesting past
    // this depth would cost time quadratic in the depth: deeper elements
    // give their text as it stands.
    if (depth_ >= kMaxDepth) return text(e);
    ++depth_;
    std::string out = core::stack::ensure_writer_stack([&] { return dispatch(e); });
    --depth_;
    return out;
  }

  static constexpr std::size_t kMaxDepth = core::limits::kMathMLDepth;

 private:
  // How many characters other than white space an element's text holds
  // (counting stops at 2), and the one character when there is exactly one.
  struct Summary {
    int count = 0;
    char32_t c = 0;
  };
  std::unordered_map<const T*, Summary> summaries_;
  std::size_t depth_ = 0;

  static std::string text(const T& e) { return std::string(trim(e.inner_text())); }

  // The text of a text token. Spaces at its ends belong to the text ("a "
  // before a bold word), one for each run of them; a run of white space that
  // holds a line break or a tab is the file's indentation.
  static std::string words(const T& e) {
    const std::string all = e.inner_text();
    constexpr std::string_view kXmlSpace = " \t\r\n";
    const std::string_view s = all;
    const std::size_t first = s.find_first_not_of(kXmlSpace);
    if (first == std::string_view::npos)
      return !s.empty() && s.find_first_not_of(' ') == std::string_view::npos ? " " : "";
    const std::size_t last = s.find_last_not_of(kXmlSpace);
    auto edge = [](std::string_view run) {
      return !run.empty() && run.find_first_not_of(' ') == std::string_view::npos ? " " : "";
    };
    return edge(s.substr(0, first)) + std::string(s.substr(first, last + 1 - first)) + edge(s.substr(last + 1));
  }

  std::string row_of(const T& e) {
    auto kids = e.element_children();
    return row(kids);
  }

  std::string child(const std::vector<const T*>& kids, std::size_t k) {
    return k < kids.size() ? render(*kids[k]) : std::string();
  }

  // A plain arrow over or under a base is a script; it is an arrow accent
  // where the element or the arrow says it is an accent.
  static bool is_arrow(char32_t c) { return c == 0x2190 || c == 0x2192 || c == 0x2194; }
  static bool marked_accent(const T& e, std::string_view attribute, const T& mark) {
    return e.attribute(attribute) == "true" || (mark.local_name() == "mo" && mark.attribute("accent") == "true");
  }

  // A stretchy hat, tilde or right arrow is the wide accent.
  static std::string_view wide_accent(std::string_view command, const T& mark) {
    if (mark.local_name() != "mo" || mark.attribute("stretchy") != "true") return command;
    if (command == "\\hat") return "\\widehat";
    if (command == "\\tilde") return "\\widetilde";
    if (command == "\\vec") return "\\overrightarrow";
    return command;
  }

  // The base with the mark kids[k] over it: the accent the mark is, or the
  // mark stacked over the base.
  std::string over(const T& e, const std::vector<const T*>& kids, std::size_t k, std::string base) {
    if (kids.size() > k) {
      Summary s = summary(*kids[k]);
      if (s.count == 1) {
        std::string one = unicode::to_utf8(s.c);
        if (auto cmd = accent_command(one); cmd && (!is_arrow(s.c) || marked_accent(e, "accent", *kids[k])))
          return std::string(wide_accent(*cmd, *kids[k])) + "{" + base + "}";
      }
    }
    return "\\overset{" + child(kids, k) + "}{" + base + "}";
  }

  Summary summary(const T& e) {
    if (auto it = summaries_.find(&e); it != summaries_.end()) return it->second;
    Summary s = core::stack::ensure_writer_stack([&] {
      Summary acc;
      for (std::string_view t : e.direct_texts()) {
        for (std::size_t i = 0; i < t.size() && acc.count < 2;) {
          char32_t c = unicode::decode_utf8(t, i);
          if (unicode::is_white_space(c)) continue;
          ++acc.count;
          acc.c = c;
        }
        if (acc.count >= 2) return acc;
      }
      for (const T* k : e.element_children()) {
        Summary sub = summary(*k);
        if (sub.count > 0) {
          acc.count += sub.count;
          acc.c = sub.c;
        }
        if (acc.count >= 2) return acc;
      }
      return acc;
    });
    summaries_.emplace(&e, s);
    return s;
  }

  std::string table(const T& tab, std::string_view env) {
    std::vector<std::vector<std::string>> rows;
    std::size_t width = 0, present = 0;
    for (const T* r : tab.element_children()) {
      if (r->local_name() != "mtr") continue;
      std::vector<std::string> cells;
      for (const T* c : r->element_children()) {
        if (c->local_name() != "mtd") continue;
        cells.push_back(matrix_cell(row_of(*c)));
      }
      width = std::max(width, cells.size());
      present += cells.size();
      rows.push_back(std::move(cells));
    }
    // Short rows are padded to the widest, within a budget, so that one wide
    // row among many short ones cannot multiply the output.
    std::size_t budget = core::limits::kMathMLPaddingBase + core::limits::kMathMLPaddingPerCell * present;
    std::string body;
    for (std::size_t ri = 0; ri < rows.size(); ++ri) {
      auto& cells = rows[ri];
      std::size_t missing = width - cells.size();
      if (missing <= budget) {
        budget -= missing;
        cells.resize(width);
      } else {
        budget = 0;
      }
      if (ri > 0) body += " \\\\\n";
      for (std::size_t ci = 0; ci < cells.size(); ++ci) {
        if (ci > 0) body += " & ";
        body += cells[ci];
      }
    }
    return matrix_environment(env, width, body);
  }

  std::string fenced(const T& e) {
    std::string open(e.attribute("open").value_or("("));
    std::string close(e.attribute("close").value_or(")"));
    std::string seps_raw(e.attribute("separators").value_or(","));
    std::vector<std::string> seps;
    for (std::size_t i = 0; i < seps_raw.size();) {
      std::size_t b = i;
      char32_t c = unicode::decode_utf8(seps_raw, i);
      if (!unicode::is_white_space(c)) seps.emplace_back(seps_raw.substr(b, i - b));
    }
    auto kids = e.element_children();
    std::string out = open;
    for (std::size_t k = 0; k < kids.size(); ++k) {
      if (k > 0 && !seps.empty()) out += seps[std::min(k - 1, seps.size() - 1)];
      out += render(*kids[k]);
    }
    out += close;
    return out;
  }

  std::string multiscripts(const std::vector<const T*>& kids) {
    struct Side {
      std::string subs, sups;
      bool used = false;
    } after, before;
    Side* side = &after;
    std::string base = child(kids, 0);
    std::size_t i = 1;
    while (i < kids.size()) {
      const T& k = *kids[i];
      if (k.local_name() == "mprescripts") {
        side = &before;
        ++i;
        continue;
      }
      std::string sub = k.local_name() == "none" ? std::string() : render(k);
      std::string sup;
      Side* next_side = side;
      if (i + 1 < kids.size()) {
        const T& s = *kids[i + 1];
        if (s.local_name() == "mprescripts") next_side = &before;
        else if (s.local_name() != "none") sup = render(s);
        i += 2;
      } else {
        i += 1;
      }
      side->subs += sub;
      side->sups += sup;
      side->used = true;
      side = next_side;
    }
    std::string out = "{}";
    if (before.used) out += "_{" + before.subs + "}^{" + before.sups + "}";
    out += brace_base(base);
    if (after.used) out += "_{" + after.subs + "}^{" + after.sups + "}";
    return out;
  }

  // The TeX switch an "mstyle" sets by its displaystyle and absolute
  // scriptlevel, or nothing.
  static std::string_view style_switch(const T& e) {
    auto display = e.attribute("displaystyle");
    auto level = e.attribute("scriptlevel");
    if (display && *display == "true") return "\\displaystyle";
    if (level && *level == "1") return "\\scriptstyle";
    if (level && *level == "2") return "\\scriptscriptstyle";
    if (display && *display == "false" && (!level || *level == "0")) return "\\textstyle";
    return {};
  }

  std::string dispatch(const T& e) {
    std::string_view n = e.local_name();
    if (n == "mi") return render_ident(text(e));
    if (n == "mn") return render_number(text(e));
    if (n == "mo") {
      // The divides sign set without its spaces is a plain vertical bar,
      // of a fixed size too.
      if (text(e) == "\u2223" && e.attribute("lspace") == "0" && e.attribute("rspace") == "0")
        return std::string(fixed_size(e)) + std::string(size_side(e)) + "|";
      // A fence of a fixed size keeps it wherever it stands, a script's base too.
      std::string sized = sized_fence(e);
      return sized.empty() ? render_operator(text(e)) : sized;
    }
    if (n == "mtext") {
      // A bracket set as text because it has no partner is that delimiter
      // again. Its class marks it, but LibreOffice drops the class when it
      // saves, and every other mark too: a lone bracket without a variant
      // is the delimiter, one with a variant (text the formula holds) stays
      // text.
      std::string t = words(e);
      if (e.attribute("class") == "delimiter" || !e.attribute("mathvariant"))
        if (auto tex = writers::math::to_tex::bracket_delimiter(t)) {
          // A sized one keeps its size and side.
          const std::string_view size = fixed_size(e);
          return size.empty() ? std::string(*tex) : std::string(size) + std::string(size_side(e)) + std::string(*tex);
        }
      return "\\text{" + escape_text(t) + "}";
    }
    if (n == "ms") {
      std::string l(e.attribute("lquote").value_or("\u201C"));
      std::string r(e.attribute("rquote").value_or("\u201D"));
      return "\\text{" + l + escape_text(words(e)) + r + "}";
    }
    if (n == "mspace") {
      std::int32_t mu = 0;
      if (auto w = e.attribute("width"))
        if (auto v = space_mu(*w)) mu = *v;
      return space_command(mu) + " ";
    }
    if (n == "mfenced") return fenced(e);
    if (n == "mtable") return table(e, "matrix");
    if (n == "msqrt") return "\\sqrt{" + row_of(e) + "}";
    if (n == "mphantom") return "\\phantom{" + row_of(e) + "}";
    if (n == "menclose") {
      auto cmd = enclose_command(e.attribute("notation").value_or(""));
      std::string r = row_of(e);
      if (cmd) return std::string(*cmd) + "{" + r + "}";
      return r;
    }

    auto kids = e.element_children();
    if (n == "mstyle") {
      // A style of its own (display, text, script sizes) is a TeX style
      // switch over the row; other styling leaves the row as it is.
      std::string_view sw = style_switch(e);
      if (sw.empty()) return row(kids);
      return "{" + std::string(sw) + " " + row(kids) + "}";
    }
    if (n == "msub" || n == "msup") {
      std::string base = brace_base(child(kids, 0));
      return base + (n == "msub" ? "_{" : "^{") + child(kids, 1) + "}";
    }
    if (n == "msubsup") {
      std::string base = brace_base(child(kids, 0));
      std::string sub = child(kids, 1);
      return base + "_{" + sub + "}^{" + child(kids, 2) + "}";
    }
    if (n == "mfrac") {
      std::string num = child(kids, 0);
      return "\\frac{" + num + "}{" + child(kids, 1) + "}";
    }
    if (n == "mroot") {
      std::string radicand = child(kids, 0);
      return "\\sqrt" + writers::math::to_tex::root_index(child(kids, 1)) + "{" + radicand + "}";
    }
    if (n == "mover") return over(e, kids, 1, child(kids, 0));
    if (n == "munder" || n == "munderover") {
      std::string base = child(kids, 0);
      std::string under;
      if (kids.size() > 1) {
        // A brace or a line beneath is an accent of the base, not a script.
        Summary s = summary(*kids[1]);
        if (s.count == 1)
          if (auto cmd = under_accent_command(unicode::to_utf8(s.c));
              cmd && (!is_arrow(s.c) || marked_accent(e, "accentunder", *kids[1]))) {
            base = std::string(*cmd) + "{" + base + "}";
            if (n == "munder") return base;
            return over(e, kids, 2, std::move(base));
          }
        under = child(kids, 1);
      }
      if (n == "munder") {
        if (takes_limits(base)) return base + "\\limits_{" + under + "}";
        return "\\underset{" + under + "}{" + base + "}";
      }
      if (takes_limits(base)) return base + "\\limits_{" + under + "}^{" + child(kids, 2) + "}";
      return over(e, kids, 2, "\\underset{" + under + "}{" + base + "}");
    }
    if (n == "mmultiscripts") return multiscripts(kids);
    if (n == "semantics") {
      for (const T* k : kids)
        if (k->local_name() != "annotation" && k->local_name() != "annotation-xml") return render(*k);
      return {};
    }
    return row(kids);
  }
};

template <MathTree T>
std::string row_entry(std::span<const T* const> children) {
  Renderer<T> r;
  return r.row(children);
}

template <MathTree T>
std::string render_entry(const T& e) {
  Renderer<T> r;
  return r.render(e);
}

static_assert(MathTree<xml::Element>);
static_assert(MathTree<html::tree::Element>);

}  // namespace

std::string to_tex(const xml::Element& math) {
  auto kids = math.element_children();
  return row_entry<xml::Element>(kids);
}

std::string render_row(std::span<const xml::Element* const> children) { return row_entry<xml::Element>(children); }
std::string render_row(std::span<const html::tree::Element* const> children) {
  return row_entry<html::tree::Element>(children);
}
std::string render(const xml::Element& element) { return render_entry(element); }
std::string render(const html::tree::Element& element) { return render_entry(element); }

}  // namespace velorin::readers::mathml
