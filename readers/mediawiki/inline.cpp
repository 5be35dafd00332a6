// Inline text: the lexer, paragraphs (which block-level tags may split),
// notes and the plain text of nowiki.
#include <algorithm>
#include <string>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/common/entities.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

namespace {

ast::Attr classes(std::initializer_list<const char*> names) {
  ast::Attr a;
  for (const char* n : names) a.classes.emplace_back(n);
  return a;
}

// The lexer's pending word and its tokens.
struct Tokens {
  // Code that appends to the list directly must call flush first, or the pending word would end up
  // after the token that follows it in the text.
  std::vector<Tok> list;
  std::string word;

  void flush() {
    if (word.empty()) return;
    list.emplace_back(Inline::str(ast::Text(word)));
    word.clear();
  }
  void push(Inline x) {
    flush();
    list.emplace_back(std::move(x));
  }
  void push_all(Inlines xs) {
    flush();
    for (Inline& x : xs) list.emplace_back(std::move(x));
  }
};

}  // namespace

// Works on the half-open range from..to. Decoded text is not scanned again, so "&amp;lt;" comes
// out as "&lt;"; an "&" that starts no reference is copied as it stands.
std::string decode_references(Chars chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to;) {
    if (chars[i] == '&') {
      if (auto ref = entities::read_reference(chars, i, to, true)) {
        out += ref->text;
        i = ref->end;
        continue;
      }
    }
    unicode::append_utf8(out, chars[i]);
    ++i;
  }
  return out;
}

// Reads no markup apart from character references. White space that comes from a reference joins
// the word, because only the source characters are tested for word ends.
Inlines plain_inlines(std::string_view text) {
  const std::u32string chars = unicode::to_utf32(text);
  Inlines out;
  std::string word;
  auto end_word = [&] {
    if (word.empty()) return;
    out.push_back(Inline::str(ast::Text(word)));
    word.clear();
  };
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    if (c == '&') {
      if (auto ref = entities::read_reference(chars, i, chars.size(), true)) {
        word += ref->text;
        i = ref->end;
        continue;
      }
      word += '&';
      ++i;
    } else if (is_white_space(c)) {
      end_word();
      // A whole run of white space becomes one token: a soft break if a newline is anywhere in it,
      // otherwise a space.
      bool lf = false;
      while (i < chars.size() && is_white_space(chars[i])) lf |= chars[i++] == '\n';
      out.push_back(lf ? Inline::soft_break() : Inline::space());
    } else {
      unicode::append_utf8(word, c);
      ++i;
    }
  }
  end_word();
  return out;
}

Inlines Parser::parse_inlines(std::string_view text) {
  // Nested inline elements each parse their content afresh: beyond the
  // limit the content is taken as plain words.
  // Nested content also draws on the conversion's allowance for re-parsed
  // text, whose every level holds a copy of what it parses.
  if (inline_depth + 1 > kMaxDepth || (inline_depth > 0 && !reparsed.take(text.size()))) return plain_inlines(text);
  // Raised only once the text has been accepted, so the early return above leaves the counter as
  // it was. The outermost text is not charged to the allowance, since the depth is still zero when
  // that is tested.
  ++inline_depth;
  Inlines out;
  core::stack::ensure_writer_stack([&] {
    const std::u32string chars = unicode::to_utf32(text);
    // The lexer leaves runs of apostrophes as tokens, as what a run means depends on the other
    // runs in the text. Emphasis is therefore resolved on the complete list, and the line-break
    // and quote passes work on finished inlines.
    out = coalesce(resolve_emphasis(lex(chars, false, false)));
    if (has(core::Extension::east_asian_line_breaks)) out = drop_east_asian_breaks(std::move(out));
    if (has(core::Extension::smart)) out = apply_smart_quotes(std::move(out));
  });
  --inline_depth;
  return out;
}

// Returns the blocks and the position where the caller goes on. The first line is taken without
// any test. For "a\nb\n\nc" the lines at 0 and 2 are taken, the empty line at 4 ends the
// paragraph, and the caller resumes at 5.
std::pair<Blocks, std::size_t> Parser::parse_paragraph(TextIndex& index, std::size_t start, HeaderScan& scan) {
  const Chars chars = index.chars();
  const std::size_t n = chars.size();
  auto line_end = [&](std::size_t p) {
    const std::size_t lf = chars.find(U'\n', p);
    return lf == Chars::npos ? n : lf;
  };
  std::size_t taken_end = line_end(start);  // end of the last line taken
  std::size_t resume = n;
  // Open refs of the growing paragraph, scanned once as it grows.
  RefScan refs(start);
  // A gallery or poem opened in the paragraph holds its lines, blank ones
  // too, up to its closing tag: the end of the last one found, scanned once.
  std::size_t gallery_scanned = start;
  std::size_t gallery_until = 0;
  while (true) {
    const std::size_t p = taken_end + 1;
    // taken_end is the index of a newline, or n when the last line has none; a newline that ends
    // the text leaves no further line to look at.
    if (taken_end >= n || p >= n) {
      resume = n;
      break;
    }
    // Brought up to the start of the candidate line, so the depth tested below tells which refs
    // are still open when that line begins.
    refs.advance(index, p);
    // Only the lines taken since the last scan are looked at, so the
    // paragraph is scanned once however long it grows.
    for (std::size_t k = gallery_scanned; k < p; ++k) {
      if (chars[k] != '<') continue;
      if (!tag_name_matches(chars, k + 1, "gallery") && !tag_name_matches(chars, k + 1, "poem")) continue;
      auto tag = open_tag_bounded(index, k);
      // A tag that is self-closing or has no closing tag holds no lines, so the ordinary rules go
      // on ending the paragraph.
      if (!tag || tag->self_closing) continue;
      if (auto close = index.matching_close(tag->end, tag->name)) gallery_until = std::max(gallery_until, close->second);
    }
    gallery_scanned = std::max(gallery_scanned, p);
    // The closing tag lies beyond the start of this line, so the line is taken without asking
    // whether it is blank or starts a block.
    if (gallery_until > p) {
      taken_end = line_end(p);
      continue;
    }
    const std::size_t e = line_end(p);
    bool is_blank = true;
    for (std::size_t k = p; k < e && is_blank; ++k) is_blank = is_white_space(chars[k]);
    if (is_blank) {
      // A blank line inside an open ref belongs to the note, so it ends the paragraph only when no
      // ref is open. The blank line itself is consumed by resuming after its newline.
      if (refs.depth() <= 0) {
        resume = e < n ? e + 1 : n;
        break;
      }
    } else if (line_starts_block_scan(index, p, scan) && (refs.depth() == 0 || !refs.innermost_block_bodied())) {
      // The line belongs to the next block, so the caller must see it from its first character.
      // Inside a ref this happens only when the innermost one is not block-bodied.
      resume = p;
      break;
    }
    taken_end = e;
  }
  // The lines taken, trimmed.
  std::size_t b = start;
  std::size_t e = std::min(taken_end, n);
  while (b < e && is_white_space(chars[b])) ++b;
  while (e > b && is_white_space(chars[e - 1])) --e;
  // Lines of nothing but white space give no block, but the resume position is still returned, so
  // the caller moves on.
  if (b == e) return {Blocks{}, resume};
  return {paragraph_blocks(chars.substr(b, e - b)), resume};
}

// Inlines and apostrophe runs collect in a segment, and each block-level token closes the segment
// before adding its own block. Words, a raw HTML tag and more words thus come out in source order.
// The loop relies on flush_para_segment leaving the segment empty, as the same vector gathers the
// next piece.
Blocks Parser::paragraph_blocks(Chars text) {
  Blocks blocks;
  std::vector<Tok> segment;
  const bool smart = has(core::Extension::smart);
  const bool east_asian = has(core::Extension::east_asian_line_breaks);
  for (Tok& t : lex(text, false, true)) {
    if (std::holds_alternative<Inline>(t) || std::holds_alternative<Apostrophes>(t)) {
      segment.push_back(std::move(t));
    } else if (auto* h = std::get_if<HtmlBlock>(&t)) {
      flush_para_segment(segment, blocks, smart, east_asian);
      blocks.push_back(Block::raw_block(ast::Text("html"), ast::Text(h->source)));
    } else if (std::holds_alternative<ParaBreak>(t)) {
      flush_para_segment(segment, blocks, smart, east_asian);
    } else {
      flush_para_segment(segment, blocks, smart, east_asian);
      blocks.push_back(std::move(std::get<Block>(t)));
    }
  }
  // Nothing after the last block token has triggered a flush yet, so the remaining segment is
  // closed here.
  flush_para_segment(segment, blocks, smart, east_asian);
  return blocks;
}

// Makes one pass from left to right, with the position i shared by the lambdas below. Each branch
// must move i forward, and whatever is not recognised falls back to literal text. keep_whitespace
// leaves white space inside words; block_tags allows whole block elements as tokens.
std::vector<Tok> Parser::lex(Chars chars, bool keep_whitespace, bool block_tags) {
  TextIndex index(chars);
  const std::size_t n = chars.size();
  Tokens toks;
  SchemeRun scheme_run;
  std::size_t i = 0;

  // The element whose opening tag is `tag`: its content and the position
  // after its closing tag, when it has one.
  auto element = [&](const OpenTag& tag) { return index.matching_close(tag.end, tag.name); };

  // The block path at "<": a block-level or paragraph-breaking tag, else a
  // literal "<".
  auto block_path = [&] {
    if (block_tags && starts_block_tag(chars, i)) {
      if (auto block = parse_block_tag(index, i)) {
        toks.flush();
        toks.list.emplace_back(std::move(block->first));
        i = block->second;
        return;
      }
    }
    auto token = block_tag_token(index, i);
    if (!token) {
      // Only the "<" itself becomes text; what follows it is lexed as usual.
      toks.word += '<';
      ++i;
      return;
    }
    toks.flush();
    // A paragraph-breaking tag leaves just the break and its source is dropped, while other block
    // tags keep their source as raw HTML.
    if (token->paragraph_break) toks.list.emplace_back(ParaBreak{});
    else toks.list.emplace_back(HtmlBlock{std::move(token->source)});
    i = token->end;
  };

  // Returns true when the tag was handled, with i already moved past it. Before returning false it
  // must change neither i nor the tokens, because the main loop then offers the same "<" to
  // block_path.
  auto open_tag = [&](const OpenTag& tag) {
    const std::string& name = tag.name;
    // The tag's text is copied only where it is kept: an unknown tag is
    // declined without copying, so a long unclosed tag costs its length once.
    auto source = [&] { return collect_range(chars, tag.start, tag.end); };
    if (name == "br") {
      toks.push(Inline::line_break());
      i = tag.end;
      return true;
    }
    if (name == "tt" || name == "code" || name == "var" || name == "samp") {
      auto close = tag.self_closing ? std::nullopt : element(tag);
      // Without a closing tag only the tag itself is kept, as raw HTML, and the text behind it is
      // lexed on. The other inline elements below do the same.
      if (!close) {
        toks.push(raw_html(source()));
        i = tag.end;
        return true;
      }
      ast::Attr attr = name == "var" ? classes({"variable"}) : name == "samp" ? classes({"sample"}) : ast::Attr{};
      // The content is not lexed, so apostrophes and brackets in code stay literal; only character
      // references are decoded.
      toks.push(Inline::code(std::move(attr), ast::Text(decode_references(chars, tag.end, close->first))));
      i = close->second;
      return true;
    }
    if (name == "math") {
      if (tag.self_closing) {
        i = tag.end;
        return true;
      }
      if (auto close = element(tag)) {
        // The formula is trimmed but otherwise copied unchanged. References are not decoded here,
        // since "&" has its own meaning in TeX.
        toks.push(Inline::math(ast::MathType::InlineMath,
                               ast::Text(trim_white_space(collect_range(chars, tag.end, close->first)))));
        i = close->second;
      } else {
        toks.push(raw_html(source()));
        i = tag.end;
      }
      return true;
    }
    if (name == "ref") {
      if (tag.self_closing) {
        toks.push(Inline::note({}));
        i = tag.end;
        return true;
      }
      if (auto close = element(tag)) {
        toks.push(Inline::note(note_blocks(chars.substr(tag.end, close->first - tag.end))));
        i = close->second;
      } else {
        toks.push(raw_html(source()));
        i = tag.end;
      }
      return true;
    }
    if (name == "gallery" && !tag.self_closing) {
      auto close = element(tag);
      // Declining before anything is flushed leaves the unclosed tag to block_path.
      if (!close) return false;
      // A gallery stands apart from the text around it; each line names a
      // picture ("File:" may be left out) and its caption after a bar.
      toks.flush();
      toks.list.emplace_back(ParaBreak{});
      const Chars body = chars.substr(tag.end, close->first - tag.end);
      bool first = true;
      for (std::size_t b = 0; b < body.size();) {
        std::size_t e = body.find(U'\n', b);
        if (e == Chars::npos) e = body.size();
        const std::string line = trim_white_space(collect_range(body, b, e));
        b = e + 1;
        if (line.empty()) continue;
        const std::size_t bar = line.find('|');
        std::string target = line.substr(0, bar);
        // "Cat.jpg|A cat" has no namespace, so the target becomes "File:Cat.jpg" with "A cat" as
        // its options. A line in another namespace, such as "Category:Cats", makes no image and is
        // parsed as ordinary wiki text.
        const auto ns = namespace_of(target);
        if (!ns) target = "File:" + target;
        std::optional<std::string_view> options;
        // This is a view into line, so it must not be kept beyond this turn of the loop.
        if (bar != std::string::npos) options = std::string_view(line).substr(bar + 1);
        std::optional<Inline> image;
        if (!ns || *ns == "file" || *ns == "image") image = image_embed(target, options, target);
        if (!first) toks.push(Inline::soft_break());
        first = false;
        if (image) toks.push(std::move(*image));
        else toks.push_all(parse_inlines(line));
      }
      toks.flush();
      toks.list.emplace_back(ParaBreak{});
      i = close->second;
      return true;
    }
    if (name == "poem" && !tag.self_closing) {
      auto close = element(tag);
      if (!close) return false;
      // A poem keeps its lines and their indents; a blank line parts stanzas.
      Chars body = chars.substr(tag.end, close->first - tag.end);
      // One newline next to each tag is removed, so that tags standing on lines of their own do
      // not add empty lines to the poem.
      if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
      if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
      std::vector<Inlines> lines;
      // A poem with nothing in it shows nothing: no block of one empty line.
      const bool blank = std::all_of(body.begin(), body.end(), is_white_space);
      // The bound includes body.size(), so an empty last line still counts. "a\n\nb" gives three
      // lines, the middle one empty.
      for (std::size_t b = 0; !blank && b <= body.size();) {
        std::size_t e = body.find(U'\n', b);
        if (e == Chars::npos) e = body.size();
        std::size_t indent = b;
        while (indent < e && body[indent] == ' ') ++indent;
        Inlines line;
        // Each leading space becomes one no-break space, which keeps the indent from collapsing; a
        // line made only of spaces gets none.
        if (indent > b && indent < e) {
          std::string nbsp;
          for (std::size_t k = b; k < indent; ++k) nbsp += "\u00a0";
          line.push_back(Inline::str(ast::Text(std::move(nbsp))));
        }
        for (Inline& x : parse_inlines(collect_range(body, indent, e))) line.push_back(std::move(x));
        lines.push_back(coalesce(std::move(line)));
        b = e + 1;
      }
      // A line block is a block token, so it is made only where the caller accepts those.
      // Elsewhere the lines are joined by line breaks and stay inline.
      if (block_tags && !lines.empty()) {
        toks.flush();
        toks.list.emplace_back(Block::line_block(std::move(lines)));
      } else {
        for (std::size_t k = 0; k < lines.size(); ++k) {
          if (k > 0) toks.push(Inline::line_break());
          toks.push_all(std::move(lines[k]));
        }
      }
      i = close->second;
      return true;
    }
    if (name == "nowiki") {
      std::size_t end = tag.end;
      Inlines body;
      if (!tag.self_closing) {
        auto [inner, after] = enclosed(index, tag.end, "nowiki");
        body = plain_inlines(inner);
        end = after;
      }
      // Apostrophes on either side of an empty one are runs of their own
      // (the wiki's "'''a'''<nowiki/>'''b'''"): an empty text keeps them
      // apart, and goes when the text is merged.
      if (body.empty() && toks.word.empty() && !toks.list.empty() &&
          std::holds_alternative<Apostrophes>(toks.list.back()) && end < n && chars[end] == '\'') {
        body.push_back(Inline::str(ast::Text()));
      }
      toks.push_all(std::move(body));
      i = end;
      return true;
    }
    const bool spans = name == "kbd" || name == "mark";
    const bool wraps = name == "sup" || name == "sub" || name == "del" || name == "strike";
    const bool inline_role = html_tag_role(name) == TagRole::Inline;
    if (!spans && !wraps && !inline_role) return false;
    auto close = tag.self_closing ? std::nullopt : element(tag);
    if (!close) {
      toks.push(raw_html(source()));
      i = tag.end;
      return true;
    }
    // The content is parsed by a nested call, which counts towards the depth limit and the
    // re-parsing allowance; past either of them it comes back as plain words.
    Inlines body = parse_inlines(collect_range(chars, tag.end, close->first));
    if (spans) {
      toks.push(Inline::span(classes({name == "kbd" ? "kbd" : "mark"}), std::move(body)));
    } else if (name == "sup") {
      toks.push(Inline::superscript(std::move(body)));
    } else if (name == "sub") {
      toks.push(Inline::subscript(std::move(body)));
    } else if (wraps) {
      toks.push(Inline::strikeout(std::move(body)));
    } else {
      // An inline tag with no element of its own in the tree keeps both tags as raw HTML around
      // its parsed content.
      toks.push(raw_html(source()));
      toks.push_all(std::move(body));
      toks.push(raw_html(collect_range(chars, close->first, close->second)));
    }
    i = close->second;
    return true;
  };

  while (i < n) {
    const char32_t c = chars[i];
    if (is_white_space(c)) {
      if (keep_whitespace) {
        unicode::append_utf8(toks.word, c);
        ++i;
        continue;
      }
      bool lf = false;
      while (i < n && is_white_space(chars[i])) lf |= chars[i++] == '\n';
      // The entire run has been consumed by now, so "a \n b" yields a single soft break between
      // its words.
      toks.push(lf ? Inline::soft_break() : Inline::space());
      continue;
    }
    switch (c) {
      case '\'': {
        std::size_t j = i;
        while (j < n && chars[j] == '\'') ++j;
        // One apostrophe is ordinary text, as in "don't". Two or more become a single token that
        // carries the run's length, for emphasis to be resolved later.
        if (j - i == 1) {
          toks.word += '\'';
        } else {
          toks.flush();
          toks.list.emplace_back(Apostrophes{j - i});
        }
        i = j;
        continue;
      }
      case '&':
        if (auto ref = entities::read_reference(chars, i, n, true)) {
          toks.word += ref->text;
          i = ref->end;
        } else {
          toks.word += '&';
          ++i;
        }
        continue;
      case '<':
        if (i + 1 < n && chars[i + 1] == '/') {
          // The handlers above consume an element's closing tag together with its opening one, so
          // an inline closing tag met here has no partner and is kept as raw HTML.
          if (auto ct = close_tag_parse(index, i); ct && html_tag_role(ct->name) == TagRole::Inline) {
            toks.push(raw_html(collect_range(chars, ct->start, ct->end)));
            i = ct->end;
            continue;
          }
        } else if (i + 1 < n && is_ascii_alpha(chars[i + 1])) {
          if (auto ot = open_tag_bounded(index, i); ot && open_tag(*ot)) continue;
        }
        block_path();
        continue;
      case '[':
        if (auto link = link_at(index, i)) {
          // A link may produce nothing to show; its source is still skipped, and the pending word
          // ends there.
          if (link->inline_) toks.push(std::move(*link->inline_));
          else toks.flush();
          i = link->end;
          continue;
        }
        // No link: "[" is text, and a URL may follow it directly.
        if (i + 1 >= n || chars[i + 1] != '[') {
          if (auto url = bare_url(chars, i + 1, &scheme_run)) {
            toks.word += '[';
            toks.push(std::move(url->first));
            i = url->second;
            continue;
          }
        }
        toks.word += '[';
        ++i;
        continue;
      case '{':
        // "{{" opens a template only before a letter, a digit or a colon. For "{{{1}}}" the first
        // brace fails the test and becomes text, and the test is made again at the second brace.
        if (i + 2 < n && chars[i + 1] == '{' &&
            (is_ascii_alnum(chars[i + 2]) || unicode::is_alphanumeric(chars[i + 2]) || chars[i + 2] == ':')) {
          const std::size_t end = index.template_end(i);
          if (end != kNone) {
            // The template is not expanded: its source, braces included, is passed through as raw
            // wiki text.
            toks.push(Inline::raw_inline(ast::Text("mediawiki"), ast::Text(collect_range(chars, i, end))));
            i = end;
            continue;
          }
        }
        toks.word += '{';
        ++i;
        continue;
      default:
        break;
    }
    // An address is looked for only where a word begins, so a scheme name in the middle of a word
    // does not start a link.
    if (toks.word.empty()) {
      if (auto url = bare_url(chars, i, &scheme_run)) {
        toks.push(std::move(url->first));
        i = url->second;
        continue;
      }
    }
    unicode::append_utf8(toks.word, c);
    ++i;
  }
  toks.flush();
  return std::move(toks.list);
}

}  // namespace velorin::readers::mediawiki
