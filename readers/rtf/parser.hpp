// The RTF parser: groups and destinations, control words, characters and
// the header tables, feeding a stack of block emitters.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/media.hpp"
#include "readers/common/budget.hpp"
#include "readers/rtf/chars.hpp"
#include "readers/rtf/emitter.hpp"
#include "readers/rtf/inlines.hpp"
#include "readers/rtf/lexer.hpp"

namespace velorin::readers::rtf::parser {

using emitter::Emitter;
using inlines::CharFormat;
using inlines::GroupState;
using lexer::Token;

// The page a stretch of text is read in, and whether a byte there can open
// a two-byte character.
struct TextPage {
  std::uint16_t page = 0;
  bool pairs = true;
};

// The code pages of the document and of its fonts: the one place that
// decides which page a font switch sets and which bytes open a two-byte
// character, for the reader and for the pre-pass that weighs raw braces.
struct Pages {
  std::uint16_t document = 1252;
  std::optional<std::int32_t> default_font;
  // Fonts' code pages, from their character sets in the font table.
  std::map<std::int32_t, std::uint16_t> fonts;

  // A font's code page, 0 when its character set names none.
  std::uint16_t font(std::int32_t f) const;
  // A group's page (0 for none set by its font) or else the document's.
  std::uint16_t or_document(std::uint16_t group_page) const { return group_page ? group_page : document; }
  // The page a group's bytes are read in. In a symbol font no byte opens a
  // two-byte character, in a name too; a name (a bookmark, a title, an
  // instruction, a shape property's name) is never a symbol font's letters,
  // so its bytes are single bytes of the document's page.
  TextPage text_page(std::uint16_t group_page, bool name = false) const;
  // The code page a font switch ("\f", "\plain") sets, 0 for the
  // document's own; none for other words.
  std::optional<std::uint16_t> switched(const Token& t) const;
  // Takes a header word that names the document's page or default font.
  void header_word(const Token& t);
  // Takes a word of the font table's entry for `font` that names its page.
  void entry_word(std::int32_t font, const Token& t);
};

// The page of each open group of a stretch of tokens, as its font
// switches set it: a group the reader passes over, or a name it reads.
class GroupPages {
 public:
  // For a group whose "{" was read, in `group_page` (0 for the document's).
  GroupPages(const Pages& pages, std::uint16_t group_page, bool name)
      : pages_(pages), open_{group_page}, name_(name) {}
  // Follows a token: a group's start or end, or a font switch.
  void take(const Token& t);
  // Whether the first group has ended.
  bool closed() const { return open_.empty(); }
  // How many groups are open, the first one's 1.
  std::size_t depth() const { return open_.size(); }
  // The page of the innermost open group (0 for the document's).
  std::uint16_t group_page() const { return open_.empty() ? 0 : open_.back(); }
  // The page its bytes are read in.
  TextPage page() const { return pages_.text_page(group_page(), name_); }

 private:
  const Pages& pages_;
  std::vector<std::uint16_t> open_;
  bool name_;
};

class Parser {
 public:
  explicit Parser(std::string_view input);

  // Reads the whole input.
  void process();
  // Before process(): the body's blocks go to `sink` as they are finished,
  // and finish() gives none; pictures are named but not kept (a body
  // written a run at a time embeds none).
  void hand_out_to(const core::BlockSink* sink) {
    emitters_.front().hand_out_to(sink);
    keep_pictures_ = false;
  }
  // The document of what was read, and its pictures.
  ast::Document finish(core::media::MediaBag& media);

 private:
  // ---- tokens
  bool next(Token& t);
  const Token* peek(std::size_t k = 0);
  // Skips the rest of a group whose "{" was read, through its "}", passing
  // over raw trail bytes in the page of each of its groups: the group's
  // fonts' pages from `group_page` on, or read as a name.
  void drop_group(std::uint16_t group_page, bool name = false);
  // So for a group that starts in the current group's page.
  void drop_group();
  // Passes over an optional "*" and returns the control word after it
  // without consuming it, or null.
  const Token* destination_name(bool& ignorable);

  // ---- group processing
  void process_group();  // a "{" was read
  void control_word(const Token& t);
  void handle_unicode(const Token& t);
  void push_char(char32_t c);
  // A space or a tab: one pending space in proportional text.
  void push_space(char32_t c);
  // The text of the rest of a group whose "{" was read in `group_page`,
  // through its "}", read as a name. In a field instruction, control words
  // (the formatting of its runs) and "\*" groups add nothing.
  std::string collect_text(std::uint16_t group_page, bool instruction = false);

  GroupState& state();
  // The page the current group's font sets, 0 for the document's.
  std::uint16_t group_page() const { return groups_.empty() ? 0 : groups_.back().code_page; }
  // The code page that "\'" bytes are read in here.
  std::uint16_t code_page();
  // Whether a token is a byte of the code page `page`: a "\'" byte, an
  // unescaped byte of an input that is not UTF-8, or a character of a
  // symbol font.
  bool is_page_byte(const Token& t, std::uint16_t page) const;
  // A byte of the current page, `raw` where it is written as itself.
  void push_byte(unsigned char b, bool raw = false);
  // A token that ends the double-byte character waiting in `pending`: an
  // ASCII character, a space or an escaped "\\", "{" or "}" after a lead
  // byte, given to `out`. False, with nothing done, for any other token.
  template <typename Out>
  bool take_trail(const Token& t, chars::PageBytes& pending, Out&& out);
  // After an unescaped lead byte: its trail byte, taken as written even
  // where it is a backslash or a brace. A backslash is taken so only where
  // it opens no control (page 932 takes it always), braces only where the
  // input's groups stay balanced.
  template <typename Out>
  void take_raw_trail(const Token& t, chars::PageBytes& pending, Out&& out);
  // Where no text is kept (the font table, a dropped group): passes over
  // the trail byte of an unescaped lead byte `t` of `page` as text would.
  void pass_raw_trail(const Token& t, TextPage page);
  void set_font(std::int32_t font);
  const CharFormat& format();
  Emitter& em() { return emitters_.back(); }

  // ---- header tables
  void read_font_table();
  void read_stylesheet();
  void read_list_table();
  void read_list_override_table();
  void read_info();
  void apply_style_format(const inlines::StyleFormat& style, CharFormat& f) const;

  // ---- embedded content
  // The bookmarks that a field of the input links to, by a pass of its own
  // over the input (a link may come before or after its bookmark).
  static std::set<std::string> linked_bookmarks(std::string_view input);
  void read_picture();
  void read_field();
  void read_shape();
  void read_bookmark(bool start);
  void read_footnote();

  lexer::Lexer lexer_;
  std::deque<Token> lookahead_;
  budget::PaddingBudget padding_;
  std::vector<GroupState> groups_;
  std::deque<Emitter> emitters_;
  std::uint32_t high_surrogate_ = 0;  // a waiting high surrogate, or 0
  std::int64_t skip_ = 0;
  unsigned depth_ = 0;
  core::media::MediaBag media_;
  bool keep_pictures_ = true;
  // The current shape's instructions were read: its result repeats them.
  // Each shape group has its own (a shape in a shape's text is another).
  bool shape_read_ = false;
  // Unescaped braces after unescaped lead bytes are trail bytes.
  bool raw_brace_trails_ = false;
  // A character of the UTF-8 page or a double-byte page being gathered.
  chars::PageBytes bytes_;
  ast::MetaMap meta_;
  std::map<std::int32_t, emitter::Levels> list_table_;
  std::map<std::int32_t, std::int32_t> list_overrides_;
  std::map<std::int32_t, std::int32_t> style_outlines_;
  std::map<std::int32_t, inlines::StyleFormat> stylesheet_;
  // The formatting the current paragraph's style gives, without the
  // character formatting written around its text.
  CharFormat paragraph_format_;
  // The paragraph border side named last (a bit of Emitter::border_sides),
  // 0 after a cell's, row's, page's or character's border: "\brdrnone"
  // takes off that side.
  std::uint8_t border_side_ = 0;
  std::set<std::int32_t> mono_fonts_;
  Pages pages_;
  // Bookmarks that links name: an empty one is kept as an anchor.
  std::set<std::string> linked_;
};

}  // namespace velorin::readers::rtf::parser
