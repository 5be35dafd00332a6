// The command table of running text, font declarations and accents.
#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/latex/parser.hpp"
#include "readers/latex/support.hpp"
#include "readers/latex/tables.hpp"

namespace velorin::readers::latex {

using ast::Inline;
using ast::Inlines;
using core::extensions::Extension;
using support::emit;
using support::emit_all;

namespace {


// The font a wrapping command sets, which a cancelling declaration in its
// argument turns off ("\\textbf{a \\mdseries b}"); none for the others.
std::optional<Switch> font_of_wrapper(std::string_view name) {
  if (name == "textbf" || name == "strong") return Switch::Bold;
  if (name == "textsc") return Switch::SmallCaps;
  if (name == "emph" || name == "textit" || name == "textsl" || name == "italic" || name == "emphasize")
    return Switch::Italic;
  return std::nullopt;
}

ast::InlineWrapper inline_wrapper(std::string_view name) {
  if (support::one_of(name, "emph", "textit", "textsl", "italic", "emphasize")) return &Inline::emph;
  if (name == "textbf" || name == "strong") return &Inline::strong;
  if (name == "textsc") return &Inline::small_caps;
  if (name == "sout" || name == "st") return &Inline::strikeout;
  if (name == "uline" || name == "underline") return &Inline::underline;
  return nullptr;
}

std::string_view class_span(std::string_view name) {
  if (name == "textrm" || name == "textnormal") return "roman";
  if (name == "textsf") return "sans-serif";
  if (name == "textup") return "upright";
  if (name == "textmd") return "medium";
  return {};
}

Inline class_span_of(std::string_view cls, Inlines content) {
  ast::Attr attr;
  attr.classes.emplace_back(cls);
  return Inline::span(std::move(attr), std::move(content));
}

Inline reference_link(std::string_view name, const std::string& label) {
  ast::Attr attr;
  std::string_view type = name;
  if (name == "cref" || name == "autoref") type = "ref+label";
  else if (name == "Cref") type = "ref+Label";
  attr.attributes.emplace_back("reference-type", type);
  attr.attributes.emplace_back("reference", label);
  Inlines content;
  content.push_back(Inline::str("[" + label + "]"));
  return Inline::link(std::move(attr), std::move(content), ast::Target{"#" + label, ""});
}

std::string unescape_url(std::u32string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char32_t d = text[i + 1];
      if (d == '#' || d == '$' || d == '%' || d == '&' || d == '_' || d == '{' || d == '}' || d == '~') {
        support::append(out, d);
        ++i;
        continue;
      }
    }
    support::append(out, c);
  }
  return out;
}

// The text of inlines in upper or lower case, through every container, as
// TeX maps it: math, raw text and link targets keep their case.
void map_case(ast::Inlines& inls, bool upper) {
  for (auto& x : inls) {
    ast::visit(
        [&](auto& p) {
          using P = std::remove_cvref_t<decltype(p)>;
          if constexpr (std::is_same_v<P, ast::Inline::Str> || std::is_same_v<P, ast::Inline::Code>) {
            p.text = upper ? unicode::to_upper(p.text) : unicode::to_lower(p.text);
          } else if constexpr (requires { p.content; }) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p.content)>, ast::Inlines>)
              core::stack::ensure_writer_stack([&] { map_case(p.content, upper); });
          }
        },
        x);
  }
}

constexpr std::string_view kNoOps[] = {
    "sc", "rm", "sf", "item", "huge", "Huge", "small", "large", "Large", "LARGE", "scriptsize",
    "normalsize", "footnotesize", "indent", "noindent", "sloppy", "protect",
    "bigskip", "medskip", "smallskip", "upshape", "centering", "raggedright",
    "nolinebreak", "rmfamily", "sffamily", "ttfamily", "mdseries", "normalfont", "boldmath", "unboldmath",
    "displaystyle", "footnotemark",
    // Kernel commands without arguments: a group after one is the
    // document's text ("\vfill{\small ...}"), not an argument to drop.
    "tiny", "vfill", "vfil", "vss", "relax", "null", "leavevmode", "strut", "selectfont",
    "normalcolor", "fussy", "break", "nobreak", "allowbreak",
    // Primitives of expansion and spacing: the group after one is text
    // ("\expandafter\texttt\expandafter{\string#1}" of documentation macros).
    "expandafter", "noexpand", "unskip", "ignorespaces"};

}  // namespace

bool Parser::xspace_wants_space() {
  // No space before punctuation, a group, an explicit space or a note, nor
  // where the text itself goes on with white space or ends.
  char32_t c = peek(0);
  if (c == kNone || support::is_block_ws(c)) return false;
  static constexpr std::u32string_view kNoSpaceBefore = U",.'/?;:!~-){}";
  if (kNoSpaceBefore.find(c) != std::u32string_view::npos) return false;
  if (c != '\\') return true;
  char32_t d = peek(1);
  if (d == ' ' || d == '/') return false;
  auto word = peek_control_word();
  return !(word && support::one_of(*word, "footnote", "footnotemark", "xspace", "space", "bgroup", "egroup"));
}

void Parser::skip_dimension() {
  auto blanks = [&] {
    while (peek(0) == ' ' || peek(0) == '\t') bump();
  };
  auto letters = [&](std::string_view word) {
    if (!lookahead_starts_with(word)) return false;
    for (std::size_t i = 0; i < word.size(); ++i) bump();
    return true;
  };
  auto one = [&] {
    blanks();
    while (peek(0) == '-' || peek(0) == '+' || peek(0) == ' ') bump();
    if (at_control_word_start()) {  // a register such as \parindent
      consume_control_word();
      return;
    }
    bool number = false;
    while ((peek(0) >= '0' && peek(0) <= '9') || peek(0) == '.' || peek(0) == ',') {
      bump();
      number = true;
    }
    if (!number) return;
    blanks();
    if (at_control_word_start()) {  // a factor of a register: 0.5\textwidth
      consume_control_word();
      return;
    }
    letters("true");
    if (letters("fil")) {
      while (peek(0) == 'l') bump();
      return;
    }
    for (std::string_view unit : {"pt", "mm", "cm", "in", "em", "ex", "bp", "pc", "dd", "cc", "sp", "mu", "px"})
      if (letters(unit)) return;
  };
  blanks();
  if (peek(0) == '=') bump();
  one();
  blanks();
  if (letters("plus")) one();
  blanks();
  if (letters("minus")) one();
}

void Parser::exec_named(const std::string& name, Inlines& out, std::string& buf) {
  // The letter class's commands yield to the document's own definitions of
  // the same names; with raw_tex the letter stays raw LaTeX, so these stay
  // raw with it.
  bool letter = name == "address" || name == "signature" || name == "setkomavar" || support::letter_paragraph(name);
  if (letter && !find_macro(name)) {
    if ((name == "address" || name == "signature") && !has(Extension::raw_tex)) {
      (name == "address" ? letter_address : letter_signature) = support::trim_inlines(parse_group_inlines());
      return;
    }
    if (name == "setkomavar" && !has(Extension::raw_tex)) {
      set_letter_variable();
      return;
    }
    // Met inside a group, where no paragraph can start.
    if (support::letter_paragraph(name)) {
      for (auto& b : letter_paragraphs(name)) {
        support::flush_buf(buf, out);
        if (!out.empty()) support::push_whitespace(out, Inline::space());
        emit_all(out, buf, std::move(b.as<ast::Block::Para>().content));
      }
      return;
    }
  }
  if (Command run = builtin_command(name)) run(*this, name, out, buf);
  else unknown_command(name, out, buf);
}

void Parser::unknown_command(const std::string& name, Inlines& out, std::string& buf) {
  if (auto symbol = support::symbol_text(name)) {
    buf += *symbol;
    return;
  }
  if (has(Extension::raw_tex)) {
    emit(out, buf, Inline::raw_inline("latex", support::utf8(reconstruct_command(name))));
    return;
  }
  // Their arguments are known: a group after them is the document's text.
  static constexpr std::string_view kCounted[] = {"newcounter",   "stepcounter", "refstepcounter", "setcounter", "addtocounter",
                                                  "newlength",    "addtolength", "settoheight",    "settodepth"};
  if (name.size() >= 9 && name.size() <= 14 && std::find(std::begin(kCounted), std::end(kCounted), name) != std::end(kCounted)) {
    skip_command_args(name);
    return;
  }
  skip_adjacent_arguments();
}

bool Parser::control_symbol(std::string_view name) const {
  if (name.empty()) return false;
  std::u32string c = support::utf32(name);
  return c.size() == 1 && !support::is_name_letter(c[0], at_letter);
}

namespace {

// The reader's commands that LaTeX itself lacks: a package's, or none at
// all. A document that loads no such package may define them itself.
std::optional<std::string_view> package_of(std::string_view name) {
  if (name == "st") return "soul";
  if (support::one_of(name, "sout", "uline")) return "ulem";
  if (support::one_of(name, "italic", "emphasize", "strong")) return "";
  return std::nullopt;
}

// What LaTeX itself defines that the reader passes over or reads without
// a command of its own: documents test these with \ifdefined, \ifx and
// \@ifundefined to learn that they run under LaTeX.
bool latex_kernel_name(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "documentclass", "usepackage", "RequirePackage", "NeedsTeXFormat", "ProvidesPackage", "ProvidesClass",
      "ProvidesFile", "DeclareOption", "ExecuteOptions", "ProcessOptions", "PassOptionsToPackage",
      "PassOptionsToClass", "LoadClass", "AtBeginDocument", "AtEndDocument", "AtEndOfPackage", "AtEndOfClass",
      "DeclareRobustCommand", "newcommand", "renewcommand", "providecommand", "newenvironment",
      "renewenvironment", "newcounter", "setcounter", "addtocounter", "stepcounter", "refstepcounter", "value",
      "newlength", "setlength", "addtolength", "newif", "newtheorem", "protect", "fmtversion",
      "textcompsubstdefault", "makeatletter", "makeatother", "begin", "end", "IfFileExists", "InputIfFileExists",
      "typeout",
      "DeclareTextCommand", "DeclareTextSymbol", "DeclareTextAccent", "DeclareFontFamily", "DeclareFontShape",
      "DeclareSymbolFont", "DeclareMathSymbol", "DeclareMathAlphabet", "DeclareFixedFont", "selectfont",
      "@ifundefined", "@ifpackageloaded", "@ifclassloaded", "@ifnextchar", "@ifstar", "@namedef", "@nameuse",
      "@latex@warning", "@latex@error", "nfss@text", "normalfont"};
  return names.contains(name);
}

}  // namespace

bool Parser::is_defined(std::string_view name) const {
  // "\let" to \relax or to an undefined name leaves a name LaTeX counts
  // as undefined.
  if (const Macro* m = lookup_macro(name)) return !m->relax && !m->undefined;
  if (auto package = package_of(name); package && !shared_->packages.contains(*package)) return false;
  // Every control symbol reads as something (a character, an accent, a
  // space), as it does in LaTeX.
  return control_symbol(name) || builtin_command(name) || support::symbol_text(name) || support::switch_kind(name) ||
         support::section_intrinsic(name) || support::block_command(name) || latex_kernel_name(name);
}

namespace {

constexpr std::pair<std::string_view, Accent> kAccentWords[] = {
    {"H", Accent::DoubleAcute}, {"c", Accent::Cedilla}, {"k", Accent::Ogonek}, {"r", Accent::Ring},
    {"u", Accent::Breve}, {"v", Accent::Caron}, {"capitalacute", Accent::Acute},
    {"capitalgrave", Accent::Grave}, {"capitalcircumflex", Accent::Circumflex},
    {"capitaltilde", Accent::Tilde}, {"capitaldieresis", Accent::Umlaut}, {"capitalmacron", Accent::Macron},
    {"capitaldotaccent", Accent::DotAbove}, {"capitalcedilla", Accent::Cedilla},
    {"capitalcaron", Accent::Caron}, {"capitalbreve", Accent::Breve},
    {"capitalhungarumlaut", Accent::DoubleAcute}, {"capitalring", Accent::Ring},
    {"capitalogonek", Accent::Ogonek}};

}  // namespace

Parser::Command Parser::builtin_command(std::string_view name) {
  using Map = std::unordered_map<std::string_view, Command>;
  static const Map table = [] {
    Map t;
    // A name given twice keeps its first meaning.
    auto add = [&t](std::initializer_list<std::string_view> names, Command run) {
      for (std::string_view n : names) t.emplace(n, run);
    };
    // Spacing primitives and parameters take a dimension, not a group.
    add({"kern", "hskip", "vskip", "mkern", "mskip", "rightskip", "leftskip", "parindent", "parskip",
         "baselineskip", "hoffset", "voffset", "topskip"},
        [](Parser& p, const std::string&, Inlines&, std::string&) { p.skip_dimension(); });
    // The preamble's lines follow each other without blank lines, so a
    // definition or a title often comes in the middle of a paragraph.
    add({"def", "gdef", "edef", "xdef", "@namedef", "let", "newcommand", "renewcommand", "providecommand",
         "DeclareRobustCommand", "newenvironment", "renewenvironment"},
        [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
          if (auto source = p.define_in_text(name)) emit(out, buf, Inline::raw_inline("latex", support::utf8(*source)));
        });
    add({"title", "subtitle", "author", "date"},
        [](Parser& p, const std::string& name, Inlines&, std::string&) { p.capture_meta(name); });
    add({"makeatletter", "makeatother"},
        [](Parser& p, const std::string& name, Inlines&, std::string&) { p.at_letter = name == "makeatletter"; });
    add({"obeylines"}, [](Parser& p, const std::string&, Inlines&, std::string&) { p.obey_lines = true; });
    // \begingroup and \endgroup print nothing; they open and close a group
    // as braces do.
    add({"begingroup"}, [](Parser& p, const std::string&, Inlines&, std::string&) { p.open_group(true); });
    add({"endgroup"}, [](Parser& p, const std::string&, Inlines&, std::string&) {
      if (!p.groups_.empty() && p.groups_.back().semi_simple) p.close_groups(p.groups_.size() - 1);
    });
    // \bgroup and \egroup print nothing either (raw LaTeX keeps them).
    add({"bgroup", "egroup"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      if (name == "bgroup") p.open_group(false, true);
      else if (!p.groups_.empty() && (p.groups_.back().lengths_only || p.groups_.back().spans_paragraphs))
        p.close_groups(p.groups_.size() - 1);
      if (p.has(Extension::raw_tex)) emit(out, buf, Inline::raw_inline("latex", support::utf8(p.reconstruct_command(name))));
    });
    // "\abstract{...}", the abstract environment's command written with its
    // text in a group.
    add({"abstract"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      if (p.peek(0) == '{' && !p.budget().groups_in_place())
        p.meta.insert("abstract", ast::MetaValue::blocks(p.parse_group_blocks()));
      else
        p.unknown_command(name, out, buf);
    });
    // "\string\cs" prints the control sequence's name.
    add({"string"}, [](Parser& p, const std::string&, Inlines&, std::string& buf) {
      if (p.at_control_word_start()) {
        buf += '\\';
        buf += p.consume_control_word();
      } else if (p.peek(0) == '\\' && p.peek(1) != kNone) {
        p.bump();
        buf += '\\';
        support::append(buf, p.bump());
      } else if (!p.at_end()) {
        support::append(buf, p.bump());
      }
    });
    // The kernel's space: the line end after it is gone with the control word's
    // blanks. A paragraph's end where the text read cannot end one (inside
    // a group within the line) still parts the words on either side, and so
    // does a page break's, and a stretch of glue or leaders.
    add({"space", "par", "endgraf", "newpage", "clearpage", "cleardoublepage", "hfill", "hfil", "hss", "dotfill",
         "hrulefill"}, [](Parser&, const std::string&, Inlines& out, std::string& buf) {
      support::flush_buf(buf, out);
      support::push_whitespace(out, Inline::space());
    });
    add({"xspace"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      if (p.xspace_wants_space()) {
        support::flush_buf(buf, out);
        support::push_whitespace(out, Inline::space());
      }
    });
    add({"emph", "textit", "textsl", "italic", "emphasize", "textbf", "strong", "textsc", "sout", "st", "uline",
         "underline"},
        [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
          ast::InlineWrapper wrap = inline_wrapper(name);
          if (auto kind = font_of_wrapper(name)) {
            Parser::ShapeScope shape(
                p, support::italic_after(p.italic_shape(), *kind, 0, name == "emph" || name == "emphasize"));
            emit_all(out, buf, p.switched_argument(*kind, wrap));
            return;
          }
          Inlines arg = p.parse_group_inlines();
          if (wrap == &Inline::underline) emit(out, buf, Inline::underline(std::move(arg)));
          else emit_all(out, buf, support::extract_spaces(std::move(arg), wrap));
        });
    add({"textrm", "textnormal", "textsf", "textup", "textmd"},
        [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
          std::string_view cls = class_span(name);
          std::uint8_t cancels = (name == "textup" || name == "textnormal") ? support::cancelled_switches("upshape") : 0;
          Parser::ShapeScope shape(p, support::italic_after(p.italic_shape(), std::nullopt, cancels));
          Inlines arg = p.parse_group_inlines();
          emit_all(out, buf,
                   support::extract_spaces(std::move(arg), [cls](Inlines c) { return class_span_of(cls, std::move(c)); }));
        });
    add({"textsuperscript", "textsubscript"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      Inlines arg = p.parse_group_inlines();
      emit_all(out, buf,
               support::extract_spaces(std::move(arg),
                                       name == "textsuperscript" ? &Inline::superscript : &Inline::subscript));
    });
    add({"mbox", "hbox"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      // "\hbox to3.5cm{...}" and "\hbox spread 1em{...}": the width is no text.
      if (name == "hbox" && (p.lookahead_starts_with("to") || p.lookahead_starts_with("spread"))) {
        while (!p.at_end() && p.peek(0) != '{' && p.peek(0) != '\n') p.bump();
      }
      emit_all(out, buf, p.parse_group_inlines());
    });
    // The kernel's boxes: their last argument is the document's text; the
    // width, position and lift before it are not.
    add({"fbox", "centerline", "framebox", "makebox", "shortstack", "parbox", "raisebox"},
        [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
          if (name == "raisebox") p.read_group_raw();
          while (p.peek(0) == '[') p.read_optional_raw();
          if (name == "parbox") p.read_group_raw();
          emit_all(out, buf, p.parse_group_inlines());
        });
    // Text in another language (babel) or script (the Greek and Cyrillic
    // font encodings' switches): the last argument is the document's own text.
    add({"foreignlanguage", "textgreek", "textcyrillic", "textlatin", "ensuregreek"},
        [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
          while (p.peek(0) == '[') p.read_optional_raw();
          if (name == "foreignlanguage") {
            p.read_group_raw();
            // Its text may hold paragraphs: a group of them is left to the
            // paragraph's loop, as a bare group holding a blank line is.
            if (p.paragraph_loop_ && p.argument_follows('{') && p.group_spans_paragraphs()) return;
          }
          emit_all(out, buf, p.parse_group_inlines());
        });
    add({"MakeUppercase", "MakeLowercase", "uppercase", "lowercase"},
        [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
          Inlines content = p.parse_group_inlines();
          map_case(content, name == "MakeUppercase" || name == "uppercase");
          emit_all(out, buf, std::move(content));
        });
    add({"texttt"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      emit(out, buf, Inline::code(ast::Attr{}, ast::to_plain_text(p.parse_group_inlines())));
    });
    // Listings' inline code is verbatim, in braces or between two of a
    // character as \verb's is: a "%" in it is code, no comment.
    add({"lstinline"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      p.read_optional_raw();
      auto body = p.peek(0) == '{' ? p.read_group_raw() : p.read_verb();
      if (body) emit(out, buf, Inline::code(ast::Attr{}, support::utf8(*body)));
    });
    add({"verb"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      if (auto body = p.read_verb(true)) emit(out, buf, Inline::code(ast::Attr{}, support::utf8(*body)));
    });
    add({"url", "nolinkurl"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      auto raw = p.read_group_raw();
      if (!raw) return;
      // The url package leaves spaces and line ends of its argument out.
      std::erase_if(*raw, [](char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
      std::string url = unescape_url(*raw);
      ast::Attr attr;
      attr.classes.emplace_back("uri");
      Inlines content;
      content.push_back(Inline::str(url));
      emit(out, buf, Inline::link(std::move(attr), std::move(content), ast::Target{url, ""}));
    });
    add({"href"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      std::string url = unescape_url(p.read_group_raw().value_or(U""));
      // "\href{url}%" with the text on the next line.
      p.skip_argument_gap();
      Inlines content = p.parse_group_inlines();
      emit(out, buf, Inline::link(ast::Attr{}, std::move(content), ast::Target{url, ""}));
    });
    // "\hyperref[label]{text}": a link inside the document whose text the
    // author wrote.
    add({"hyperref"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      if (p.peek(0) != '[') {
        p.unknown_command(name, out, buf);
        return;
      }
      std::string label = support::utf8(p.read_optional_raw().value_or(U""));
      Inlines content = p.parse_group_inlines();
      emit(out, buf, Inline::link(ast::Attr{}, std::move(content), ast::Target{"#" + label, ""}));
    });
    add({"ref", "eqref", "autoref", "cref", "Cref"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      if (auto raw = p.read_group_raw()) emit(out, buf, reference_link(name, support::utf8(*raw)));
    });
    add({"label"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      auto raw = p.read_group_raw();
      if (!raw) return;
      ast::Attr attr;
      std::string label = support::utf8(support::trim_ws(*raw));
      attr.identifier = p.label_identifier(label);
      attr.attributes.emplace_back("label", label);
      emit(out, buf, Inline::span(std::move(attr), {}));
    });
    add({"cite", "citep", "citealp", "citealt", "citeyear", "parencite", "footcite", "autocite"},
        [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
          p.read_citation(name, ast::CitationMode::NormalCitation, out, buf);
        });
    add({"citet", "textcite", "citeauthor"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      p.read_citation(name, ast::CitationMode::AuthorInText, out, buf);
    });
    // A margin note is text of the document beside the line: a note keeps it
    // out of the sentence. "\marginpar[left]{right}" keeps the right-hand
    // text. The packages' margin and note-column notes are the same:
    // "\marginnote[left]{right}[shift]", "\makenote*[column]{text}".
    add({"marginpar", "marginnote", "makenote"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      if (name == "makenote" && p.peek(0) == '*') p.bump();
      p.read_optional_raw();
      if (p.peek(0) == '{' && !p.budget().groups_in_place()) emit(out, buf, Inline::note(p.parse_group_blocks()));
      if (name == "marginnote") p.read_optional_raw();
    });
    add({"footnote", "footnotetext", "thanks"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      if (p.argument_follows('[')) p.read_optional_raw();
      // Past the limits the note's text stays in the sentence, without a mark.
      if (!p.budget().groups_in_place()) emit(out, buf, Inline::note(p.parse_group_blocks()));
    });
    add({"textcolor", "colorbox", "fcolorbox"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      // \fcolorbox{frame}{background}{text}: the frame's colour is not kept.
      // Each colour may be preceded by its model ("\textcolor[rgb]{1,0,0}").
      if (name == "fcolorbox") {
        p.read_optional_raw();
        p.read_group_raw();
      }
      p.read_optional_raw();
      std::string colour = support::utf8(support::trim_ws(p.read_group_raw().value_or(U"")));
      Inlines content = p.parse_group_inlines();
      ast::Attr attr;
      attr.attributes.emplace_back("style", (name == "textcolor" ? "color: " : "background-color: ") + colour);
      emit(out, buf, Inline::span(std::move(attr), std::move(content)));
    });
    add({"ensuremath"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      std::u32string raw = p.read_group_raw().value_or(U"");
      emit(out, buf, Inline::math(ast::MathType::InlineMath, support::utf8(support::trim_ws(raw))));
    });
    add({"includegraphics"}, [](Parser& p, const std::string&, Inlines& out, std::string& buf) {
      std::u32string options = p.read_optional_raw().value_or(U"");
      std::string path = support::utf8(p.read_group_raw().value_or(U""));
      ast::Attr attr;
      attr.attributes = tables::image_attributes(options);
      Inlines description;
      if (!p.in_figure) description.push_back(Inline::str("image"));
      emit(out, buf, Inline::image(std::move(attr), std::move(description), ast::Target{path, ""}));
    });
    add({"newline", "linebreak"}, [](Parser& p, const std::string& name, Inlines& out, std::string& buf) {
      if (name == "linebreak") p.read_optional_raw();
      emit(out, buf, Inline::line_break());
    });
    // The accents written as letters, and those for capital letters of the
    // text companion fonts.
    for (const auto& [word, accent] : kAccentWords)
      t.emplace(word, [](Parser& p, const std::string& name, Inlines&, std::string& buf) {
        for (const auto& [w, a] : kAccentWords)
          if (name == w) p.read_accent_symbol(a, buf);
      });
    add({"rule", "setlength", "settowidth", "hspace", "vspace", "phantom", "hphantom", "vphantom"},
        [](Parser& p, const std::string& name, Inlines&, std::string&) { p.skip_command_args(name); });
    Command nothing = [](Parser&, const std::string&, Inlines&, std::string&) {};
    for (std::string_view n : kNoOps) t.emplace(n, nothing);
    add({"char"}, [](Parser& p, const std::string&, Inlines&, std::string& buf) { p.read_char_code(buf); });
    return t;
  }();
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

// "\char92", "\char'134", "\char\"5C" and "\char`\\" name one character by its
// code; printed as the number it would be a wrong text.
void Parser::read_char_code(std::string& buf) {
  char32_t c = peek(0);
  if (c == '`') {
    bump();
    if (peek(0) == '\\' && peek(1) != kNone) bump();
    if (!at_end()) support::append(buf, bump());
    return;
  }
  std::uint32_t base = 10;
  if (c == '\'' || c == '"') {
    base = c == '\'' ? 8 : 16;
    bump();
  }
  auto digit = [&](char32_t d) -> std::uint32_t {
    std::uint32_t v = 99;
    if (d >= '0' && d <= '9') v = d - '0';
    else if (base == 16 && d >= 'A' && d <= 'F') v = d - 'A' + 10;
    return v < base ? v : 99;
  };
  std::uint32_t value = 0;
  bool any = false;
  for (std::uint32_t d; (d = digit(peek(0))) != 99; bump()) {
    value = std::min<std::uint32_t>(value * base + d, 0x110000);
    any = true;
  }
  if (peek(0) == ' ') bump();  // the space that ends the number
  bool text = value >= 0x20 && value != 0x7F && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF);
  if (any && text) support::append(buf, static_cast<char32_t>(value));
}

void Parser::read_citation(const std::string& name, ast::CitationMode mode, Inlines& out, std::string& buf) {
  support::flush_buf(buf, out);
  std::vector<std::u32string> notes;
  for (int i = 0; i < 2; ++i) {
    if (peek(0) != '[') break;
    notes.push_back(read_optional_raw().value_or(U""));
  }
  auto keys_raw = read_group_raw();
  std::vector<ast::Citation> citations;
  if (keys_raw) {
    std::u32string_view keys(*keys_raw);
    std::size_t start = 0;
    while (start <= keys.size()) {
      std::size_t comma = keys.find(U',', start);
      if (comma == std::u32string_view::npos) comma = keys.size();
      std::u32string key = support::trim_ws(keys.substr(start, comma - start));
      if (!key.empty()) {
        ast::Citation c;
        c.id = support::utf8(key);
        c.mode = mode;
        citations.push_back(std::move(c));
      }
      start = comma + 1;
    }
  }
  if (citations.empty()) return;
  // Each citation is a node of several parts.
  if (read_from_expansion(keys_raw->size())) charge(citations.size() * kCitationBytes);
  if (notes.size() == 2) citations.front().prefix = tables::parse_cell_inlines(*this, notes[0]);
  if (!notes.empty()) citations.back().suffix = tables::parse_cell_inlines(*this, notes.back());
  std::u32string source = U"\\";
  for (char ch : name) source.push_back(static_cast<unsigned char>(ch));
  for (const auto& n : notes) source += U"[" + n + U"]";
  source += U"{" + *keys_raw + U"}";
  Inlines content;
  content.push_back(Inline::raw_inline("latex", support::utf8(source)));
  out.push_back(Inline::cite(std::move(citations), std::move(content)));
}

bool Parser::apply_switch(Switch kind, InlineStop mode, Inlines& out, std::string& buf) {
  consume_control_word();
  support::flush_buf(buf, out);
  int k = static_cast<int>(kind);
  auto bit = static_cast<std::uint8_t>(1u << k);
  std::size_t at = groups_.size();
  if (at > 0) switch_on_in_group(bit);
  // A declaration with nothing after it (as before a table in its group)
  // formats nothing.
  switch_group_depth_ = at;
  std::size_t marks = cancel_marks_[k];
  ++switches_on_[k];
  // A group's loop reads the rest in a group of its own.
  switch_loops_.push_back({kind, at + (mode == InlineStop::Group ? 1 : 0), inline_loops_ + 1});
  ast::Inlines switched;
  {
    ShapeScope shape(*this, support::italic_after(italic_shape_, kind));
    switched = parse_inlines_nested(mode);
  }
  switch_loops_.pop_back();
  --switches_on_[k];
  switch_group_depth_ = 0;
  // Closed under it (an environment's \end the span ran), the switch
  // leaves the rest to the loop too.
  bool cut = std::exchange(switch_cut_, false) || groups_.size() < at;
  // Stopped by the paragraph's end inside a \bgroup or \begingroup whose
  // close is the document's own, the switch goes on in the group's next
  // paragraphs (unless a cancelling declaration turned it off).
  // Stopped inside a group opened in the span (an environment's), the
  // switch holds in its own group and in those inside it.
  if (mode == InlineStop::Paragraph && at > 0 && groups_.size() >= at) {
    GroupSave& g = groups_[at - 1];
    bool top = groups_.size() == at;
    // A \begingroup a macro opened is closed by the document's text when
    // that text holds an \endgroup still to come.
    bool closed_by_document =
        (g.lengths_only || g.semi_simple || g.spans_paragraphs) &&
        (!g.from_expansion ||
         (g.semi_simple && (endgroup_in_source_ahead() || (top && environment_end_closes_group()))));
    if ((closed_by_document || g.environment) && (g.on & bit) && (!top || !at_close_of(g))) {
      g.held |= bit;
      // Not into a group a cancel turned it off in, nor those inside that.
      HeldWalk& last = held_walks_[k];
      bool same = last.writes == group_writes_;
      std::size_t i = at;
      for (; i < groups_.size() && !(groups_[i].off & bit); ++i) {
        if (same && i == last.from) {
          i = last.to;
          break;
        }
        groups_[i].held_around |= bit;
      }
      last = {at, i, group_writes_};
    }
  }
  // A blank the span starts with joins one before the declaration
  // ("a \\begin{em} b").
  support::append_joining_blank(out, switched_here(kind, std::move(switched), marks));
  return cut;
}

bool Parser::apply_cancel(std::uint8_t kinds, InlineStop mode, Inlines& out, std::string& buf) {
  if (!groups_.empty()) cancel_in_group(kinds);
  std::uint8_t live = 0;
  for (int k = 0; k < 4; ++k)
    if ((kinds & (1u << k)) && switches_on_[k] > 0 && cancels_ignored_[k] == 0) live |= static_cast<std::uint8_t>(1u << k);
  if (!live || budget().nesting_full()) return false;
  if (!switch_loops_.empty()) {
    const SwitchLoop& l = switch_loops_.back();
    if ((live & (1u << static_cast<int>(l.kind))) && l.groups == groups_.size() && l.loops == inline_loops_) {
      // Read again by the loop the switch returns to.
      switch_cut_ = true;
      return true;
    }
  }
  consume_control_word();
  support::flush_buf(buf, out);
  // Up to the group's end the switches are off: a mark inside is not theirs.
  auto saved = switches_on_;
  for (int k = 0; k < 4; ++k)
    if (live & (1u << k)) {
      switches_on_[k] = 0;
      ++cancel_marks_[k];
    }
  std::size_t depth = switch_group_depth_ = groups_.size();
  ast::Inlines rest;
  {
    ShapeScope shape(*this, support::italic_after(italic_shape_, std::nullopt, kinds));
    rest = parse_inlines_nested(mode);
  }
  switch_group_depth_ = 0;
  switches_on_ = saved;
  // Cut short by its group's close (or stopped where it closes), the span
  // leaves the text after it to the loop: a blank it ends with joins one
  // that follows.
  bool closed = groups_.size() < depth || (depth > 0 && groups_.size() == depth && at_close_of(groups_.back()));
  std::optional<Inline> blank;
  if (closed && !rest.empty() &&
      (rest.back().kind() == Inline::Kind::Space || rest.back().kind() == Inline::Kind::SoftBreak)) {
    blank = std::move(rest.back());
    rest.pop_back();
  }
  // A blank the span starts with joins one before the declaration.
  if (!rest.empty() && (rest.front().kind() == Inline::Kind::Space || rest.front().kind() == Inline::Kind::SoftBreak)) {
    support::push_whitespace(out, std::move(rest.front()));
    rest.erase(rest.begin());
  }
  out.push_back(support::cancel_mark(live, std::move(rest)));
  if (blank) out.push_back(std::move(*blank));
  return true;
}

Inlines Parser::switched_here(Switch kind, Inlines inls, std::size_t marks) {
  int k = static_cast<int>(kind);
  if (cancel_marks_[k] == marks) return support::switched(kind, std::move(inls));
  // A switch of the same kind around this one is cancelled there too: the
  // marks stay for it to take. Each switch around looks through all it
  // holds again, so only the outermost few do (nested deeper, an inner one
  // takes the marks and the outer ones keep their font there).
  bool outer = switches_on_[k] > 0 && switches_on_[k] <= kSharedCancelDepth;
  if (!outer) cancel_marks_[k] = marks;
  return support::switched_apart(kind, std::move(inls), outer);
}

Inlines Parser::switched_argument(Switch kind, ast::InlineWrapper wrap) {
  int k = static_cast<int>(kind);
  // Nested deeper, the argument is wrapped whole: a cancel inside is no
  // mark every level would look through again.
  // A cancel turns the switches around it off, not the count of wrapping
  // commands: each of them would still take the marks of all inside it.
  ++wrappers_open_[k];
  if (switches_on_[k] >= kSharedCancelDepth || wrappers_open_[k] > kSharedCancelDepth) {
    ++cancels_ignored_[k];
    Inlines arg = parse_group_inlines();
    --cancels_ignored_[k];
    --wrappers_open_[k];
    return support::extract_spaces(std::move(arg), wrap);
  }
  std::size_t marks = cancel_marks_[k];
  ++switches_on_[k];
  Inlines arg = parse_group_inlines();
  --switches_on_[k];
  --wrappers_open_[k];
  if (cancel_marks_[k] == marks) return support::extract_spaces(std::move(arg), wrap);
  return switched_here(kind, std::move(arg), marks);
}

// "\setkomavar{name}[description]{content}"; the starred form sets only
// the description, which the reader prints only for the enclosures and
// copies.
void Parser::set_letter_variable() {
  bool starred = peek(0) == '*';
  if (starred) bump();
  std::u32string variable = support::trim_ws(read_group_raw().value_or(U""));
  if (!starred) read_optional_raw();
  skip_argument_gap();
  if (starred && (variable == U"enclseparator" || variable == U"ccseparator") && peek(0) == '{') {
    (variable == U"ccseparator" ? letter_cc_label : letter_encl_label) = support::trim_inlines(parse_group_inlines());
    return;
  }
  if (starred || peek(0) != '{') {
    read_group_raw();
    return;
  }
  std::optional<ast::Inlines>* slot = variable == U"fromname"      ? &letter_from_name
                                      : variable == U"fromaddress" ? &letter_from_address
                                      : variable == U"signature"   ? &letter_signature
                                      : variable == U"subject"     ? &letter_subject
                                      : variable == U"place"       ? &letter_place
                                      : variable == U"date"        ? &letter_date
                                                                   : nullptr;
  if (!slot) {
    read_group_raw();
    return;
  }
  *slot = support::trim_inlines(parse_group_inlines());
}

bool Parser::charge_copy(std::initializer_list<const std::optional<ast::Inlines>*> parts) {
  Budget& b = budget();
  if (b.made > b.made_cap) return false;
  std::uint64_t weight = 0;
  for (const auto* part : parts) {
    if (!part || !*part) continue;
    weight += (*part)->size() * kNodeBytes;
    std::string text;
    ast::push_plain_text(**part, text);
    weight += text.size();
  }
  if (weight > b.made_cap - b.made) {
    // Spent: later copies are refused at once, without measuring them.
    b.made = b.made_cap + 1;
    return false;
  }
  b.made += weight;
  return true;
}

std::optional<ast::Inlines> Parser::sender_block() {
  if (letter_address) return charge_copy({&letter_address}) ? letter_address : std::nullopt;
  if (!letter_from_name && !letter_from_address) return std::nullopt;
  if (!charge_copy({&letter_from_name, &letter_from_address})) return std::nullopt;
  ast::Inlines out;
  if (letter_from_name) out = *letter_from_name;
  if (letter_from_address && !letter_from_address->empty()) {
    if (!out.empty()) out.push_back(Inline::line_break());
    out.insert(out.end(), letter_from_address->begin(), letter_from_address->end());
  }
  return out;
}

void Parser::read_accent_symbol(Accent accent, std::string& buf) {
  // A user macro is expanded first, bare or leading the accent's group: the
  // accent goes on the first character of its text (\'\name with
  // \newcommand\name{Eva} gives "Éva"). As in TeX the accent's argument is
  // a group: the macro is read followed by "{}", so that one expanding to
  // nothing accents nothing rather than the text after it. Once something
  // has expanded, only a character or a symbol takes the accent; anything
  // else (a group, "$", "~", "\\") leaves the accent alone and is read as
  // it stands. Each round consumes input or an expansion within the
  // expansion depth, and counts against the budget.
  auto can_push = [&](std::size_t n) {
    return has(Extension::latex_macros) && expansion_depth < kMaxExpansionDepth && !budget().exhausted() &&
           budget().pushed + n <= budget().pushed_cap;
  };
  auto push_frame = [&](std::u32string text) {
    budget().pushed += text.size();
    frames_.emplace_back();
    frames_.back().chars = std::move(text);
    ++expansion_depth;
  };
  auto push_text = [&](std::u32string text) {
    if (!can_push(text.size())) return false;
    push_frame(std::move(text));
    return true;
  };
  // Whether the group at the read position closes within `limit` characters.
  auto group_within = [&](std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t k = 0; k < limit; ++k) {
      char32_t c = peek(k);
      if (c == kNone) return false;
      if (c == '\\') ++k;
      else if (c == '{') ++depth;
      else if (c == '}' && --depth == 0) return true;
    }
    return false;
  };
  // The user macro without parameters at lookahead offset k, if any.
  auto plain_macro_at = [&](std::size_t k) -> std::optional<std::string> {
    if (peek(k) != '\\') return std::nullopt;
    // The name as consume_control_word reads it: within its own text.
    std::size_t end = k + frame_run(k);
    std::string name;
    for (std::size_t i = k + 1; i < end && support::is_ascii_letter(peek(i)); ++i)
      name.push_back(static_cast<char>(peek(i)));
    const Macro* m = name.empty() ? nullptr : find_macro(name);
    if (!m || m->params != 0 || m->default_arg) return std::nullopt;
    return name;
  };
  auto special = [](char32_t c) {
    return c == '{' || c == '}' || c == '$' || c == '~' || c == '&' || c == '#' || c == '^' || c == '_' ||
           c == '%' || unicode::is_white_space(c);
  };
  constexpr std::size_t kShortGroup = 256;
  bool grouped = false, expanded = false;
  // Set when the accent's group was opened here: it is given back after the
  // accented character, so that the rest of the group reads as a group.
  bool reopen = false;
  std::string base;
  while (true) {
    skip_spaces_tabs();
    if (!grouped) {
      std::size_t k = 0;
      if (peek(0) == '{')
        for (k = 1; peek(k) == ' ' || peek(k) == '\t';) ++k;
      if (auto name = plain_macro_at(k); name && can_push(name->size() + 4)) {
        if (k > 0 && group_within(kShortGroup)) {
          // A short group is read whole and its text pushed back.
          std::u32string raw = support::trim_ws(read_group_raw().value_or(U""));
          if (push_text(raw + U"{}")) {
            grouped = true;
            continue;
          }
          base = support::resolve_accent_base(raw);
          break;
        }
        // "{\\name rest...}" longer than that gives "\\name{}" now and
        // "{rest...}" after the accent: only the macro is pushed, so that
        // nested accents cost no more than their names.
        reopen = k > 0;
        for (std::size_t i = 0; i < k; ++i) bump();
        consume_control_word();
        push_text(U"\\" + std::u32string(name->begin(), name->end()) + U"{}");
        grouped = true;
        continue;
      }
    }
    if (at_control_word_start() && find_macro(*peek_control_word()) && try_expand_macro()) {
      expanded = true;
      continue;
    }
    char32_t c = peek(0);
    if (c == kNone) {
    } else if (expanded && special(c)) {
      // The accent stands alone.
    } else if (c == '{') {
      base = support::resolve_accent_base(support::trim_ws(read_group_raw().value_or(U"")));
    } else if (at_control_word_start()) {
      // A symbol takes the accent; any other command is read as it stands,
      // its name being no text (\'\textalpha of a package's Greek letters).
      if (auto symbol = support::symbol_text(*peek_control_word())) {
        consume_control_word();
        base = std::string(*symbol);
      }
    } else if (c == '\\') {
      if (!expanded || std::u32string_view(U"&%$#_{}").find(peek(1)) != std::u32string_view::npos) {
        bump();
        char32_t d = bump();
        if (d != kNone) support::append(base, d);
      }
    } else {
      support::append(base, bump());
    }
    break;
  }
  buf += support::apply_accent(accent, base);
  if (reopen) push_frame(U"{");
}

}  // namespace velorin::readers::latex
