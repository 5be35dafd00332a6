/*
 * Flattens a metadata value to one string by trying each kind in turn, calling itself for list
 * items.
 */
#include "writers/common/meta_text.hpp"

#include "ast/plain.hpp"

namespace velorin::writers::common {

std::string meta_plain_text(const ast::MetaValue& value) {
  using V = ast::MetaValue;
  if (auto* s = value.get_if<V::MetaString>()) return std::string(s->text.view());
  if (auto* i = value.get_if<V::MetaInlines>()) return ast::to_plain_text(i->content);
  if (auto* b = value.get_if<V::MetaBool>()) return b->value ? "true" : "false";
  if (auto* l = value.get_if<V::MetaList>()) {
    std::string out;
    for (std::size_t k = 0; k < l->items.size(); ++k) {
      if (k) out += "; ";
      // A nested list is joined with the same separator, so its levels merge; an item without text
      // still keeps its place, as in "a; ; b".
      out += meta_plain_text(l->items[k]);
    }
    return out;
  }
  if (auto* bl = value.get_if<V::MetaBlocks>()) {
    // Several blocks have no single-line form here, so they give the empty text instead of just
    // the first one.
    if (bl->content.size() != 1) return {};
    const ast::Block& blk = bl->content.front();
    if (auto* p = blk.get_if<ast::Block::Plain>()) return ast::to_plain_text(p->content);
    if (auto* p = blk.get_if<ast::Block::Para>()) return ast::to_plain_text(p->content);
    return {};
  }
  return {};
}

}  // namespace velorin::writers::common
