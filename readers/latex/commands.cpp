// The command table of running text, font declarations and accents.
#include <algorithm>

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
    "sc", "rm", "sf", "par", "item", "huge", "Huge", "small", "large", "Large", "LARGE", "scriptsize",
    "normalsize", "footnotesize", "hfill", "hrulefill", "dotfill", "indent", "noindent", "sloppy", "protect",
    "bigskip", "medskip", "smallskip", "upshape", "newpage", "clearpage", "centering", "raggedright",
    "nolinebreak", "rmfamily", "sffamily", "ttfamily", "mdseries", "normalfont", "boldmath", "unboldmath",
    "displaystyle", "footnotemark",
    // Kernel commands without arguments: a group after one is the
    // document's text ("\vfill{\small ...}"), not an argument to drop.
    "tiny", "vfill", "vfil", "hfil", "hss", "vss", "relax", "null", "leavevmode", "strut", "selectfont",
    "normalcolor", "fussy", "break", "nobreak", "allowbreak",
    // Primitives of expansion and spacing: the group after one is text
    // ("\expandafter\texttt\expandafter{\string#1}" of documentation macros).
    "expandafter", "noexpand", "unskip", "ignorespaces", "endgraf"};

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
  // Spacing primitives and parameters take a dimension, not a group.
  if (support::one_of(name, "kern", "hskip", "vskip", "mkern", "mskip", "rightskip", "leftskip", "parindent",
                      "parskip", "baselineskip", "hoffset", "voffset", "topskip")) {
    skip_dimension();
    return;
  }
  // The preamble's lines follow each other without blank lines, so a
  // definition or a title often comes in the middle of a paragraph.
  if (support::one_of(name, "def", "let", "newcommand", "renewcommand", "providecommand", "DeclareRobustCommand")) {
    if (auto source = define_in_text(name)) emit(out, buf, Inline::raw_inline("latex", support::utf8(*source)));
    return;
  }
  if (support::one_of(name, "title", "subtitle", "author", "date")) {
    capture_meta(name);
    return;
  }
  // With raw_tex the letter stays raw LaTeX, so these stay raw with it.
  if ((name == "address" || name == "signature") && !has(Extension::raw_tex) && !find_macro(name)) {
    (name == "address" ? letter_address : letter_signature) = support::trim_inlines(parse_group_inlines());
    return;
  }
  if (name == "setkomavar" && !has(Extension::raw_tex) && !find_macro(name)) {
    set_letter_variable();
    return;
  }
  // Met inside a group, where no paragraph can start.
  if (support::letter_paragraph(name) && !find_macro(name)) {
    for (auto& b : letter_paragraphs(name)) {
      support::flush_buf(buf, out);
      if (!out.empty()) support::push_whitespace(out, Inline::space());
      emit_all(out, buf, std::move(b.as<ast::Block::Para>().content));
    }
    return;
  }
  // "\abstract{...}", the abstract environment's command written with its
  // text in a group.
  if (name == "abstract" && peek(0) == '{' && !budget().groups_in_place()) {
    meta.insert("abstract", ast::MetaValue::blocks(parse_group_blocks()));
    return;
  }
  // "\string\cs" prints the control sequence's name.
  if (name == "string") {
    if (at_control_word_start()) {
      buf += '\\';
      buf += consume_control_word();
    } else if (peek(0) == '\\' && peek(1) != kNone) {
      bump();
      buf += '\\';
      support::append(buf, bump());
    } else if (!at_end()) {
      support::append(buf, bump());
    }
    return;
  }
  if (name == "xspace") {
    if (xspace_wants_space()) {
      support::flush_buf(buf, out);
      support::push_whitespace(out, Inline::space());
    }
    return;
  }
  if (ast::InlineWrapper wrap = inline_wrapper(name)) {
    Inlines arg = parse_group_inlines();
    if (wrap == &Inline::underline) emit(out, buf, Inline::underline(std::move(arg)));
    else emit_all(out, buf, support::extract_spaces(std::move(arg), wrap));
    return;
  }
  if (auto cls = class_span(name); !cls.empty()) {
    Inlines arg = parse_group_inlines();
    emit_all(out, buf, support::extract_spaces(std::move(arg), [cls](Inlines c) { return class_span_of(cls, std::move(c)); }));
    return;
  }
  if (name == "textsuperscript" || name == "textsubscript") {
    Inlines arg = parse_group_inlines();
    emit_all(out, buf, support::extract_spaces(std::move(arg), name == "textsuperscript" ? &Inline::superscript : &Inline::subscript));
    return;
  }
  if (name == "mbox" || name == "hbox") {
    // "\hbox to3.5cm{...}" and "\hbox spread 1em{...}": the width is no text.
    if (name == "hbox" && (lookahead_starts_with("to") || lookahead_starts_with("spread"))) {
      while (!at_end() && peek(0) != '{' && peek(0) != '\n') bump();
    }
    emit_all(out, buf, parse_group_inlines());
    return;
  }
  // The kernel's boxes: their last argument is the document's text; the
  // width, position and lift before it are not.
  if (support::one_of(name, "fbox", "centerline", "framebox", "makebox", "shortstack", "parbox", "raisebox")) {
    if (name == "raisebox") read_group_raw();
    while (peek(0) == '[') read_optional_raw();
    if (name == "parbox") read_group_raw();
    emit_all(out, buf, parse_group_inlines());
    return;
  }
  // Text in another language (babel) or script (the Greek and Cyrillic font
  // encodings' switches): the last argument is the document's own text.
  if (support::one_of(name, "foreignlanguage", "textgreek", "textcyrillic", "textlatin", "ensuregreek")) {
    while (peek(0) == '[') read_optional_raw();
    if (name == "foreignlanguage") read_group_raw();
    emit_all(out, buf, parse_group_inlines());
    return;
  }
  if (support::one_of(name, "MakeUppercase", "MakeLowercase", "uppercase", "lowercase")) {
    Inlines content = parse_group_inlines();
    map_case(content, name == "MakeUppercase" || name == "uppercase");
    emit_all(out, buf, std::move(content));
    return;
  }
  if (name == "texttt" || name == "lstinline") {
    if (name == "lstinline") read_optional_raw();
    emit(out, buf, Inline::code(ast::Attr{}, ast::to_plain_text(parse_group_inlines())));
    return;
  }
  if (name == "verb") {
    if (auto body = read_verb()) emit(out, buf, Inline::code(ast::Attr{}, support::utf8(*body)));
    return;
  }
  if (name == "url" || name == "nolinkurl") {
    if (auto raw = read_group_raw()) {
      // The url package leaves spaces and line ends of its argument out.
      std::erase_if(*raw, [](char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
      std::string url = unescape_url(*raw);
      ast::Attr attr;
      attr.classes.emplace_back("uri");
      Inlines content;
      content.push_back(Inline::str(url));
      emit(out, buf, Inline::link(std::move(attr), std::move(content), ast::Target{url, ""}));
    }
    return;
  }
  if (name == "href") {
    std::string url = unescape_url(read_group_raw().value_or(U""));
    // "\href{url}%" with the text on the next line.
    skip_argument_gap();
    Inlines content = parse_group_inlines();
    emit(out, buf, Inline::link(ast::Attr{}, std::move(content), ast::Target{url, ""}));
    return;
  }
  // "\hyperref[label]{text}": a link inside the document whose text the
  // author wrote.
  if (name == "hyperref" && peek(0) == '[') {
    std::string label = support::utf8(read_optional_raw().value_or(U""));
    Inlines content = parse_group_inlines();
    emit(out, buf, Inline::link(ast::Attr{}, std::move(content), ast::Target{"#" + label, ""}));
    return;
  }
  if (support::one_of(name, "ref", "eqref", "autoref", "cref", "Cref")) {
    if (auto raw = read_group_raw()) emit(out, buf, reference_link(name, support::utf8(*raw)));
    return;
  }
  if (name == "label") {
    if (auto raw = read_group_raw()) {
      ast::Attr attr;
      std::string label = support::utf8(support::trim_ws(*raw));
      attr.identifier = label_identifier(label);
      attr.attributes.emplace_back("label", label);
      emit(out, buf, Inline::span(std::move(attr), {}));
    }
    return;
  }
  if (support::one_of(name, "cite", "citep", "citealp", "citealt", "citeyear", "parencite", "footcite", "autocite")) {
    read_citation(name, ast::CitationMode::NormalCitation, out, buf);
    return;
  }
  if (support::one_of(name, "citet", "textcite", "citeauthor")) {
    read_citation(name, ast::CitationMode::AuthorInText, out, buf);
    return;
  }
  // A margin note is text of the document beside the line: a note keeps it
  // out of the sentence. "\marginpar[left]{right}" keeps the right-hand text.
  // The packages' margin and note-column notes are the same:
  // "\marginnote[left]{right}[shift]", "\makenote*[column]{text}".
  if (support::one_of(name, "marginpar", "marginnote", "makenote")) {
    if (name == "makenote" && peek(0) == '*') bump();
    read_optional_raw();
    if (peek(0) == '{' && !budget().groups_in_place()) emit(out, buf, Inline::note(parse_group_blocks()));
    if (name == "marginnote") read_optional_raw();
    return;
  }
  if (support::one_of(name, "footnote", "footnotetext", "thanks")) {
    read_optional_raw();
    // Past the limits the note's text stays in the sentence, without a mark.
    if (!budget().groups_in_place()) emit(out, buf, Inline::note(parse_group_blocks()));
    return;
  }
  if (name == "textcolor" || name == "colorbox" || name == "fcolorbox") {
    // \fcolorbox{frame}{background}{text}: the frame's colour is not kept.
    if (name == "fcolorbox") read_group_raw();
    std::string colour = support::utf8(support::trim_ws(read_group_raw().value_or(U"")));
    Inlines content = parse_group_inlines();
    ast::Attr attr;
    attr.attributes.emplace_back("style", (name == "textcolor" ? "color: " : "background-color: ") + colour);
    emit(out, buf, Inline::span(std::move(attr), std::move(content)));
    return;
  }
  if (name == "ensuremath") {
    std::u32string raw = read_group_raw().value_or(U"");
    emit(out, buf, Inline::math(ast::MathType::InlineMath, support::utf8(support::trim_ws(raw))));
    return;
  }
  if (name == "includegraphics") {
    std::u32string options = read_optional_raw().value_or(U"");
    std::string path = support::utf8(read_group_raw().value_or(U""));
    ast::Attr attr;
    attr.attributes = tables::image_attributes(options);
    Inlines description;
    if (!in_figure) description.push_back(Inline::str("image"));
    emit(out, buf, Inline::image(std::move(attr), std::move(description), ast::Target{path, ""}));
    return;
  }
  if (name == "newline" || name == "linebreak") {
    if (name == "linebreak") read_optional_raw();
    emit(out, buf, Inline::line_break());
    return;
  }
  if (name.size() == 1) {
    static constexpr std::pair<char, Accent> kAccentWords[] = {
        {'H', Accent::DoubleAcute}, {'c', Accent::Cedilla}, {'k', Accent::Ogonek},
        {'r', Accent::Ring}, {'u', Accent::Breve}, {'v', Accent::Caron}};
    for (const auto& [letter, accent] : kAccentWords)
      if (name[0] == letter) {
        read_accent_symbol(accent, buf);
        return;
      }
  }
  // The accents for capital letters of the text companion fonts.
  static constexpr std::pair<std::string_view, Accent> kCapitalAccents[] = {
      {"capitalacute", Accent::Acute}, {"capitalgrave", Accent::Grave}, {"capitalcircumflex", Accent::Circumflex},
      {"capitaltilde", Accent::Tilde}, {"capitaldieresis", Accent::Umlaut}, {"capitalmacron", Accent::Macron},
      {"capitaldotaccent", Accent::DotAbove}, {"capitalcedilla", Accent::Cedilla}, {"capitalcaron", Accent::Caron},
      {"capitalbreve", Accent::Breve}, {"capitalhungarumlaut", Accent::DoubleAcute}, {"capitalring", Accent::Ring},
      {"capitalogonek", Accent::Ogonek}};
  for (const auto& [word, accent] : kCapitalAccents)
    if (name == word) {
      read_accent_symbol(accent, buf);
      return;
    }
  if (support::one_of(name, "rule", "setlength", "settowidth", "hspace", "vspace", "hskip", "vskip", "phantom",
                    "hphantom", "vphantom")) {
    skip_command_args(name);
    return;
  }
  if (std::find(std::begin(kNoOps), std::end(kNoOps), name) != std::end(kNoOps)) return;
  if (name == "char") {
    read_char_code(buf);
    return;
  }

  if (auto symbol = support::symbol_text(name)) {
    buf += *symbol;
    return;
  }
  if (has(Extension::raw_tex)) {
    emit(out, buf, Inline::raw_inline("latex", support::utf8(reconstruct_command(name))));
    return;
  }
  skip_adjacent_arguments();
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
  if (read_from_expansion(keys_raw->size())) charge(citations.size() * kNestingSteps);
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

void Parser::apply_switch(Switch kind, InlineStop mode, Inlines& out, std::string& buf) {
  consume_control_word();
  support::flush_buf(buf, out);
  Inlines rest = parse_inlines_nested(mode);
  // A declaration with nothing after it (as before a table in its group)
  // formats nothing.
  bool empty = true;
  for (const auto& i : rest)
    empty = empty && (i.kind() == ast::Inline::Kind::Space || i.kind() == ast::Inline::Kind::SoftBreak);
  if (empty) {
    for (auto& i : rest) out.push_back(std::move(i));
    return;
  }
  if (kind == Switch::Typewriter) {
    out.push_back(support::wrap_switch(kind, std::move(rest)));
    return;
  }
  for (auto& i : support::extract_spaces(std::move(rest), [kind](Inlines c) { return support::wrap_switch(kind, std::move(c)); }))
    out.push_back(std::move(i));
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

std::optional<ast::Inlines> Parser::sender_block() const {
  if (letter_address) return letter_address;
  if (!letter_from_name && !letter_from_address) return std::nullopt;
  ast::Inlines out;
  if (letter_from_name) out = *letter_from_name;
  if (letter_from_address && !letter_from_address->empty()) {
    if (!out.empty()) out.push_back(Inline::line_break());
    out.insert(out.end(), letter_from_address->begin(), letter_from_address->end());
  }
  return out;
}

void Parser::read_accent_symbol(Accent accent, std::string& buf) {
  // A user macro is expanded first, bare or alone in the accent's group: the
  // accent goes on the first character of its text (\'\name with
  // \newcommand\name{Eva} gives "Éva"). As in TeX the accent's argument is
  // a group: the macro is read followed by "{}", so that one expanding to
  // nothing accents nothing rather than the text after it. Each round
  // consumes input or an expansion within the expansion depth, and counts
  // against the budget.
  auto user_macro_first = [&](std::u32string_view raw) {
    std::string name;
    for (std::size_t i = 1; i < raw.size() && support::is_ascii_letter(raw[i]); ++i)
      name.push_back(static_cast<char>(raw[i]));
    return raw.size() > 1 && raw[0] == '\\' && !name.empty() && find_macro(name) != nullptr;
  };
  auto can_push = [&](std::size_t n) {
    return has(Extension::latex_macros) && expansion_depth < kMaxExpansionDepth && !budget().exhausted() &&
           budget().pushed + n <= budget().pushed_cap;
  };
  auto push_text = [&](std::u32string text) {
    if (!can_push(text.size())) return false;
    budget().pushed += text.size();
    frames_.emplace_back();
    frames_.back().chars = std::move(text);
    ++expansion_depth;
    return true;
  };
  bool grouped = false;
  std::string base;
  while (true) {
    skip_spaces_tabs();
    if (at_control_word_start()) {
      std::string name = *peek_control_word();
      if (const Macro* m = find_macro(name)) {
        if (!grouped && m->params == 0 && !m->default_arg && can_push(name.size() + 3)) {
          consume_control_word();
          push_text(U"\\" + std::u32string(name.begin(), name.end()) + U"{}");
          grouped = true;
          continue;
        }
        if (try_expand_macro()) continue;
      }
    }
    char32_t c = peek(0);
    if (c == kNone) {
    } else if (c == '{') {
      std::u32string raw = support::trim_ws(read_group_raw().value_or(U""));
      // The group's text is read in its place, as an expansion.
      if (!grouped && user_macro_first(raw) && push_text(raw + U"{}")) {
        grouped = true;
        continue;
      }
      base = support::resolve_accent_base(raw);
    } else if (at_control_word_start()) {
      // A symbol takes the accent; any other command is read as it stands,
      // its name being no text (\'\textalpha of a package's Greek letters).
      if (auto symbol = support::symbol_text(*peek_control_word())) {
        consume_control_word();
        base = std::string(*symbol);
      }
    } else if (c == '\\') {
      bump();
      char32_t d = bump();
      if (d != kNone) support::append(base, d);
    } else {
      support::append(base, bump());
    }
    break;
  }
  buf += support::apply_accent(accent, base);
}

}  // namespace velorin::readers::latex
