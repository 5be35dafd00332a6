// Embedded content: pictures, fields, shapes, bookmarks and footnotes.
#include <algorithm>
#include <initializer_list>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/media.hpp"
#include "readers/common/field_instructions.hpp"
#include "readers/common/white_space.hpp"
#include "readers/rtf/chars.hpp"
#include "readers/rtf/parser.hpp"

namespace velorin::readers::rtf::parser {

namespace {

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A picture's bytes as they are read: kept whole for the media bag, or,
// where no bag is kept, only hashed for the name the image links to.
class PictureBytes {
 public:
  explicit PictureBytes(bool keep) : keep_(keep) {}
  void append(std::string_view bytes) {
    size_ += bytes.size();
    if (keep_) {
      data_.append(bytes);
    } else {
      flush();
      hash_.update(bytes);
    }
  }
  void push_back(char byte) {
    ++size_;
    if (keep_) {
      data_ += byte;
    } else {
      chunk_[chunk_size_++] = byte;
      if (chunk_size_ == sizeof chunk_) flush();
    }
  }
  bool empty() const { return size_ == 0; }
  // The content-addressed name of the bytes.
  std::string name(std::string_view mime) {
    if (keep_) return core::media::content_addressed_name(mime, data_);
    flush();
    return core::media::sha1::hex(hash_.finish()) + "." + core::media::extension_for_mime(mime);
  }
  std::string take() { return std::move(data_); }

 private:
  void flush() {
    hash_.update(std::string_view(chunk_, chunk_size_));
    chunk_size_ = 0;
  }
  bool keep_;
  std::size_t size_ = 0;
  std::string data_;
  core::media::sha1::Hasher hash_;
  char chunk_[256];
  std::size_t chunk_size_ = 0;
};

// The text of a field result's block, added to `out` with a space between
// blocks: a result (a shape's text, say) may hold several paragraphs,
// headings, code, lists and tables, and is shown inline.
void result_text(const ast::Block& b, ast::Inlines& out) {
  auto add = [&out](const ast::Inlines& in) {
    if (in.empty()) return;
    if (!out.empty()) out.push_back(ast::Inline::space());
    out.insert(out.end(), in.begin(), in.end());
  };
  auto add_blocks = [&out](const ast::Blocks& blocks) {
    for (const ast::Block& x : blocks) result_text(x, out);
  };
  if (const auto* p = b.get_if<ast::Block::Para>()) {
    add(p->content);
  } else if (const auto* p = b.get_if<ast::Block::Plain>()) {
    add(p->content);
  } else if (const auto* h = b.get_if<ast::Block::Header>()) {
    add(h->content);
  } else if (const auto* c = b.get_if<ast::Block::CodeBlock>()) {
    add({ast::Inline::code(ast::Attr{}, c->text)});
  } else if (const auto* l = b.get_if<ast::Block::BulletList>()) {
    for (const ast::Blocks& item : l->items) add_blocks(item);
  } else if (const auto* l = b.get_if<ast::Block::OrderedList>()) {
    for (const ast::Blocks& item : l->items) add_blocks(item);
  } else if (const auto* t = b.get_if<ast::Block::Table>()) {
    for (const ast::TableBody& body : t->table->bodies) {
      for (const ast::Row& row : body.body) {
        for (const ast::Cell& cell : row.cells) add_blocks(cell.content);
      }
    }
  }
}

}  // namespace

void Parser::read_picture() {
  // An image dropped as hidden text needs no bytes where none are kept.
  if (!keep_pictures_ && format().hidden) {
    drop_group();
    return;
  }
  enum class Type { None, Png, Jpg, Emf, Wmf } type = Type::None;
  std::optional<std::int32_t> width, height;
  // Raw (\bin) data wins over hexadecimal digits, whichever comes first.
  PictureBytes raw(keep_pictures_), hex(keep_pictures_);
  int high = -1;  // a digit waiting for its pair; a last odd one is dropped
  // A font switched in the picture's groups sets the page of their raw
  // bytes, as it would in text.
  GroupPages open(pages_, group_page(), false);
  Token t;
  while (next(t)) {
    pass_raw_trail(t, open.page());
    open.take(t);
    if (open.closed()) break;
    if (t.kind == Token::Kind::GroupStart || t.kind == Token::Kind::GroupEnd) {
      continue;
    } else if (t.kind == Token::Kind::ControlWord) {
      if (t.name == "pngblip" && type == Type::None) type = Type::Png;
      else if (t.name == "jpegblip" && type == Type::None) type = Type::Jpg;
      else if (t.name == "emfblip" && type == Type::None) type = Type::Emf;
      // Older writers hold some pictures (and LibreOffice its placeholders)
      // only as Windows metafiles.
      else if (t.name == "wmetafile" && type == Type::None) type = Type::Wmf;
      else if (t.name == "picwgoal") width = t.has_param ? std::optional<std::int32_t>(t.param) : std::nullopt;
      else if (t.name == "pichgoal") height = t.has_param ? std::optional<std::int32_t>(t.param) : std::nullopt;
    } else if (open.depth() > 1) {
      // Text of nested groups (shape properties, unique ids) is not image
      // data.
    } else if (t.kind == Token::Kind::BinData) {
      raw.append(t.data);
    } else if (t.kind == Token::Kind::Char) {
      int v = hex_value(t.ch);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        hex.push_back(static_cast<char>(high * 16 + v));
        high = -1;
      }
    }
  }
  if (type == Type::None) return;
  PictureBytes& data = raw.empty() ? hex : raw;
  if (data.empty()) return;
  std::string mime = type == Type::Png   ? "image/png"
                     : type == Type::Jpg ? "image/jpeg"
                     : type == Type::Emf ? "image/emf"
                                         : "image/wmf";
  std::string name = data.name(mime);
  if (keep_pictures_) media_.insert(name, mime, data.take());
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
  bool result_ends_block = false;  // the result's text ended with a paragraph mark
  ast::Inlines result;
  // The field's font switches set the page its parts start in.
  GroupPages open(pages_, group_page(), false);
  Token t;
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) break;
    if (t.kind != Token::Kind::GroupStart) {
      pass_raw_trail(t, open.page());
      open.take(t);
      continue;
    }
    bool ignorable = false;
    const Token* name_token = destination_name(ignorable);
    if (!name_token) {
      drop_group(open.group_page());
      continue;
    }
    std::string_view part = name_token->name;
    if (ignorable) next(t);
    next(t);
    if (part == "fldinst") {
      std::string instruction = collect_text(open.group_page(), true);
      if (auto link = field_instructions::link_target(instruction)) target = std::move(link);
      else button = field_instructions::macro_button_text(instruction);
    } else if (part == "fldrslt") {
      has_result = true;
      emitters_.emplace_back(padding_, true);
      groups_.push_back(state());
      groups_.back().code_page = open.group_page();
      process();
      groups_.pop_back();
      Emitter& e = emitters_.back();
      ast::Inlines built = inlines::build_inlines(e.take_atoms());
      ast::Inlines inl;
      for (const ast::Block& b : e.finish_blocks()) result_text(b, inl);
      result_ends_block = !inl.empty() && built.empty();
      if (!inl.empty() && !built.empty()) inl.push_back(ast::Inline::space());
      for (ast::Inline& in : built) inl.push_back(std::move(in));
      emitters_.pop_back();
      result = std::move(inl);
    } else {
      drop_group(open.group_page());
    }
  }
  // A field without a result shows what it would display: a template's
  // placeholder text of a MACROBUTTON. It shows in its paragraph's style, as
  // in the word processor, not in the character formatting around the field.
  if (!has_result && button && !button->empty()) {
    groups_.push_back(GroupState{state().uc, paragraph_format_});
    for (std::size_t i = 0; i < button->size();) {
      const char32_t c = unicode::decode_utf8(*button, i);
      if (c == U' ' || c == U'\t') push_space(c);
      else push_char(c);
    }
    groups_.pop_back();
    return;
  }
  if (target) {
    ast::Target tg;
    tg.url = ast::Text(*target);
    result = inlines::linkify(tg, std::move(result));
  }
  if (result.empty()) return;
  for (ast::Inline& in : result) em().push_node(std::move(in), CharFormat{});
  // Its paragraph mark still parts the result from the text after it.
  if (result_ends_block && !em().pending_space) em().pending_space = CharFormat{};
}

void Parser::read_shape() {
  shape_read_ = true;
  Token t;
  // Consumes the name of a part whose "{" was read (and its "*") when it is
  // one of `wanted`; another part keeps its words, font switches included,
  // for the reading that passes over it.
  auto part_named = [&](std::initializer_list<std::string_view> wanted) -> std::string_view {
    bool ignorable = false;
    const Token* name = destination_name(ignorable);
    if (!name || std::find(wanted.begin(), wanted.end(), name->name) == wanted.end()) return {};
    std::string_view n = name->name;
    if (ignorable) next(t);
    next(t);
    return n;
  };
  // Text read inside the shape starts in the page its font switches set,
  // and its own switches end with it.
  auto read_in = [&](std::uint16_t page) {
    groups_.push_back(state());
    groups_.back().code_page = page;
    process();
    groups_.pop_back();
  };
  // The shape's and each property's font switches set the page their
  // parts start in, as everywhere raw trail bytes are weighed.
  GroupPages open(pages_, group_page(), false);
  while (next(t)) {
    if (t.kind == Token::Kind::GroupEnd) return;
    if (t.kind != Token::Kind::GroupStart) {
      pass_raw_trail(t, open.page());
      open.take(t);
      continue;
    }
    std::string_view part = part_named({"shptxt", "sp"});
    if (part == "shptxt") {
      read_in(open.group_page());
    } else if (part == "sp") {
      std::string property;
      GroupPages sp(pages_, open.group_page(), false);
      while (next(t)) {
        if (t.kind == Token::Kind::GroupEnd) break;
        if (t.kind != Token::Kind::GroupStart) {
          pass_raw_trail(t, sp.page());
          sp.take(t);
          continue;
        }
        std::string_view inner = part_named({"sn", "sv"});
        if (inner == "sn") property = std::string(white_space::trim(collect_text(sp.group_page())));
        else if (inner == "sv" && property == "pib") read_in(sp.group_page());
        else drop_group(sp.group_page());
      }
    } else {
      drop_group(open.group_page());
    }
  }
}

std::set<std::string> Parser::linked_bookmarks(std::string_view input) {
  std::set<std::string> out;
  // A parser of no input (which scans nothing itself) given the input's tokens.
  Parser scan(std::string_view{});
  scan.lexer_ = lexer::Lexer(input);
  // What a name is read in as the main read reads it: the \uc that says
  // how many fallback characters follow a Unicode escape, and the code
  // page of "\'" bytes (the document's, the fonts' and each group's font).
  auto followed = [](std::string_view w) {
    return w == "uc" || w == "f" || w == "plain" || w == "deff" || w == "ansicpg" || w == "ansi" || w == "mac" ||
           w == "pc" || w == "pca";
  };
  Token t;
  while (scan.next(t)) {
    if (t.kind == Token::Kind::GroupEnd) {
      if (scan.groups_.size() > 1) scan.groups_.pop_back();
      continue;
    }
    if (t.kind == Token::Kind::ControlWord && followed(t.name)) scan.control_word(t);
    if (t.kind != Token::Kind::GroupStart) continue;
    // The main read drops groups nested this deep.
    if (scan.groups_.size() > core::limits::kRtfGroupDepth) {
      scan.drop_group();
      continue;
    }
    bool ignorable = false;
    const Token* name = scan.destination_name(ignorable);
    std::string_view n = name ? name->name : std::string_view();
    if (n != "fldinst" && n != "fonttbl") {
      scan.groups_.push_back(scan.state());
      continue;
    }
    if (ignorable) scan.next(t);
    scan.next(t);
    if (n == "fonttbl") {
      scan.read_font_table();
      continue;
    }
    // The instruction's text as the field itself reads it (through its
    // closing brace).
    if (auto target = field_instructions::link_target(scan.collect_text(scan.group_page(), true)); target && target->starts_with('#'))
      out.insert(target->substr(1));
  }
  return out;
}

void Parser::read_bookmark(bool start) {
  std::string text = collect_text(group_page());
  if (start) {
    std::string name(white_space::trim(text));
    bool linked = linked_.contains(name);
    em().start_bookmark(std::move(name), linked);
  } else {
    em().end_bookmark();
  }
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
