// Embedded content: pictures, fields, shapes, bookmarks and footnotes.
#include "ast/unicode.hpp"
#include "core/media.hpp"
#include "readers/common/white_space.hpp"
#include "readers/rtf/chars.hpp"
#include "readers/rtf/parser.hpp"

namespace velorin::readers::rtf::parser {

namespace {
bool is_hex_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

void Parser::read_picture() {
  enum class Type { None, Png, Jpg, Emf } type = Type::None;
  std::optional<std::int32_t> width, height;
  std::string raw, hex;
  unsigned open = 1;
  Token t;
  while (next(t)) {
    if (t.kind == Token::Kind::GroupStart) {
      ++open;
    } else if (t.kind == Token::Kind::GroupEnd) {
      if (open == 1) break;
      --open;
    } else if (t.kind == Token::Kind::ControlWord) {
      if (t.name == "pngblip" && type == Type::None) type = Type::Png;
      else if (t.name == "jpegblip" && type == Type::None) type = Type::Jpg;
      else if (t.name == "emfblip" && type == Type::None) type = Type::Emf;
      else if (t.name == "picwgoal") width = t.has_param ? std::optional<std::int32_t>(t.param) : std::nullopt;
      else if (t.name == "pichgoal") height = t.has_param ? std::optional<std::int32_t>(t.param) : std::nullopt;
    } else if (open > 1) {
      // Text of nested groups (shape properties, unique ids) is not image
      // data.
    } else if (t.kind == Token::Kind::BinData) {
      raw.append(t.data);
    } else if (t.kind == Token::Kind::Char && is_hex_digit(t.ch)) {
      hex += static_cast<char>(t.ch);
    }
  }
  if (type == Type::None) return;
  std::string data = raw.empty() ? chars::decode_hex(hex) : std::move(raw);
  if (data.empty()) return;
  std::string mime = type == Type::Png ? "image/png" : type == Type::Jpg ? "image/jpeg" : "image/emf";
  std::string name = core::media::content_addressed_name(mime, data);
  media_.insert(name, mime, std::move(data));
  ast::Inlines description;
  description.push_back(ast::Inline::str("image"));
  ast::Target target;
  target.url = ast::Text(name);
  em().push_node(ast::Inline::image(chars::picture_attr(width, height), std::move(description), std::move(target)),
                 format());
}

void Parser::read_field() {
  std::optional<std::string> target;
  std::optional<std::string> button;  // the text a MACROBUTTON field shows
  bool has_result = false;
  ast::Inlines result;
  Token t;
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) break;
    if (t.kind != Token::Kind::GroupStart) continue;
    bool ignorable = false;
    const Token* name_token = destination_name(ignorable);
    if (!name_token) {
      drop_group();
      continue;
    }
    std::string_view part = name_token->name;
    if (ignorable) next(t);
    next(t);
    if (part == "fldinst") {
      std::string instruction = collect_text(true);
      if (auto link = chars::parse_hyperlink(instruction)) target = std::move(link);
      else button = chars::macro_button_text(instruction);
    } else if (part == "fldrslt") {
      has_result = true;
      emitters_.emplace_back(padding_, true);
      groups_.push_back(state());
      process();
      groups_.pop_back();
      Emitter& e = emitters_.back();
      ast::Inlines built = inlines::build_inlines(e.take_atoms());
      ast::Inlines inl;
      for (const ast::Block& b : e.blocks()) {
        if (const auto* p = b.get_if<ast::Block::Para>()) inl.insert(inl.end(), p->content.begin(), p->content.end());
        else if (const auto* p = b.get_if<ast::Block::Plain>()) inl.insert(inl.end(), p->content.begin(), p->content.end());
      }
      for (ast::Inline& in : built) inl.push_back(std::move(in));
      emitters_.pop_back();
      result = std::move(inl);
    } else {
      drop_group();
    }
  }
  // A field without a result shows what it would display: a template's
  // placeholder text of a MACROBUTTON.
  if (!has_result && button && !button->empty()) result.push_back(ast::Inline::str(ast::Text(*button)));
  if (target) {
    ast::Target tg;
    tg.url = ast::Text(*target);
    result = inlines::linkify(tg, std::move(result));
  }
  for (ast::Inline& in : result) em().push_node(std::move(in), CharFormat{});
}

void Parser::read_shape() {
  Token t;
  // The name of a part whose "{" was read (its "*" and name consumed), or
  // "" for a part without one.
  auto part_name = [&]() -> std::string_view {
    bool ignorable = false;
    const Token* name = destination_name(ignorable);
    if (!name) return {};
    std::string_view n = name->name;
    if (ignorable) next(t);
    next(t);
    return n;
  };
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) return;
    if (t.kind != Token::Kind::GroupStart) continue;
    std::string_view part = part_name();
    if (part == "shptxt") {
      process();
    } else if (part == "sp") {
      std::string property;
      while (next(t)) {
        if (t.kind == Token::Kind::GroupEnd) break;
        if (t.kind != Token::Kind::GroupStart) continue;
        std::string_view inner = part_name();
        if (inner == "sn") property = std::string(white_space::trim(collect_text()));
        else if (inner == "sv" && property == "pib") process();
        else drop_group();
      }
    } else {
      drop_group();
    }
  }
}

void Parser::read_bookmark(bool start) {
  std::string text = collect_text();
  if (start) em().start_bookmark(std::string(white_space::trim(text)));
  else em().end_bookmark();
}

void Parser::read_footnote() {
  emitters_.emplace_back(padding_);
  groups_.push_back(GroupState{});
  process();
  groups_.pop_back();
  ast::Blocks blocks = emitters_.back().finish_blocks();
  emitters_.pop_back();
  // The note mark is often raised ({\super\chftn{\footnote ...}}); the
  // note itself is not raised text.
  CharFormat f = format();
  f.superscript = f.subscript = false;
  em().push_node(ast::Inline::note(std::move(blocks)), f);
}

}  // namespace velorin::readers::rtf::parser
