/*
 * Numbers the headers of a block tree in document order and writes each identifier back into the
 * header's attributes. Every header outside the none mode goes through step, which takes the
 * answer from an earlier run's recorded steps while they match and otherwise asks the registry
 * through apply. While steps are being followed the registry is not updated, so it is current only
 * after a divergence or when nothing is followed. Order matters, because an identifier can depend
 * on those given out before it.
 */
#include "readers/commonmark/identifiers.hpp"

#include "ast/plain.hpp"

#include <stdexcept>

namespace velorin::readers::commonmark::identifiers {

std::string HeaderNumbering::id_for(std::string_view written, const ast::Inlines& inlines) {
  // Returns before step, so this mode neither uses up followed steps nor records any.
  if (mode == Mode::none) return std::string(written);
  if (!written.empty()) return step(written, {});
  return step({}, derivation(inlines));
}

std::string HeaderNumbering::derivation(const ast::Inlines& inlines) const {
  std::string text = ast::to_plain_text(inlines);
  // Outside the markdown family the plain text is passed on as it is, and apply hands the mode to
  // the registry instead.
  if (!markdown_family) return text;
  return mode == Mode::gfm ? ast::slug_gfm(text) : ast::slug(text);
}

// Unlike id_for, this does not check for Mode::none, so ask derives() first.
std::string HeaderNumbering::id_from(std::string_view derivation) { return step({}, derivation); }

std::string HeaderNumbering::step(std::string_view written, std::string_view derived) {
  std::string id;
  bool known = false;
  if (follow && !diverged_) {
    if (followed_ < follow->size()) {
      if (follow->written(followed_) == written && follow->derived(followed_) == derived) {
        id = follow->id(followed_);
        ++followed_;
        known = true;
      }
    }
    // A different input, or running out of steps, ends the following for good. The steps matched
    // so far never reached the registry, so they are replayed in order first; without that, this
    // header could get an identifier already handed out.
    if (!known) {
      diverged_ = true;
      for (std::size_t k = 0; k < followed_; ++k) apply(follow->written(k), follow->derived(k));
    }
  }
  if (!known) id = apply(written, derived);
  if (record) record->push(written, derived, id);
  return id;
}

void NumberingSteps::push(std::string_view written, std::string_view derived, std::string_view id) {
  // A header has a written identifier or derives one, never both.
  const bool is_written = !written.empty();
  const std::string_view from = is_written ? written : derived;
  // The top bit of each stored size is the flag, so sizes must stay below 2^31.
  if (from.size() >= kFlag || id.size() >= kFlag) throw std::bad_alloc();  // a header text of 2 GiB or more
  Step s;
  s.at = text_.size();
  s.source = static_cast<std::uint32_t>(from.size()) | (is_written ? kFlag : 0);
  text_.append(from);
  // For "intro" giving "intro-2", the buffer gains "intro" and "-2", source is 5 and id is 7 with
  // the flag. A written identifier equals its source, so nothing more is appended.
  if (id.starts_with(from)) {
    text_.append(id.substr(from.size()));
    s.id = static_cast<std::uint32_t>(id.size()) | kFlag;
  } else {
    text_.append(id);
    s.id = static_cast<std::uint32_t>(id.size());
  }
  steps_.push_back(s);
}

std::string_view NumberingSteps::written(std::size_t k) const noexcept {
  const Step& s = steps_[k];
  return s.source & kFlag ? source(s) : std::string_view();
}

std::string_view NumberingSteps::derived(std::size_t k) const noexcept {
  const Step& s = steps_[k];
  return s.source & kFlag ? std::string_view() : source(s);
}

std::string_view NumberingSteps::id(std::size_t k) const noexcept {
  const Step& s = steps_[k];
  // Without the flag the identifier is stored whole, right after its source text.
  const std::size_t at = s.id & kFlag ? s.at : s.at + (s.source & ~kFlag);
  return {text_.data() + at, s.id & ~kFlag};
}

std::string HeaderNumbering::apply(std::string_view written, std::string_view derived) {
  if (!written.empty()) {
    // A written identifier is returned unchanged even if it repeats; in gfm mode outside the
    // markdown family the registry is not told of it.
    if (markdown_family || mode == Mode::slug) registry.reserve_native(written);
    return std::string(written);
  }
  if (markdown_family) return registry.assign_with_separator(derived, '-');
  return registry.assign(mode == Mode::gfm, derived);
}

namespace {

void walk_rows(std::vector<ast::Row>& rows, HeaderNumbering& numbering) {
  for (auto& row : rows)
    for (auto& cell : row.cells) walk(cell.content, numbering);
}

}  // namespace

void walk(ast::Blocks& blocks, HeaderNumbering& numbering) {
  using K = ast::Block::Kind;
  for (auto& b : blocks) {
    switch (b.kind()) {
      case K::Header: {
        auto& h = b.as<ast::Block::Header>();
        h.attr->identifier = numbering.id_for(h.attr->identifier, h.content);
        break;
      }
      case K::BlockQuote: walk(b.as<ast::Block::BlockQuote>().content, numbering); break;
      case K::Div: walk(b.as<ast::Block::Div>().content, numbering); break;
      case K::Figure: walk(b.as<ast::Block::Figure>().content, numbering); break;
      case K::BulletList:
        for (auto& item : b.as<ast::Block::BulletList>().items) walk(item, numbering);
        break;
      case K::OrderedList:
        for (auto& item : b.as<ast::Block::OrderedList>().items) walk(item, numbering);
        break;
      case K::DefinitionList:
        for (auto& item : b.as<ast::Block::DefinitionList>().items)
          for (auto& def : item.definitions) walk(def, numbering);
        break;
      case K::Table: {
        auto& t = *b.as<ast::Block::Table>().table;
        // Head, bodies, then foot: this order decides which of two equal headings is numbered
        // first.
        walk_rows(t.head.rows, numbering);
        for (auto& body : t.bodies) {
          walk_rows(body.head, numbering);
          walk_rows(body.body, numbering);
        }
        walk_rows(t.foot.rows, numbering);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace velorin::readers::commonmark::identifiers
