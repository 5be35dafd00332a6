#include "writers/common/render.hpp"

#include <algorithm>
#include <utility>

#include "core/stack.hpp"

namespace velorin::writers::common::render {

const ast::Block* walk(PrefixedOut& out, std::span<const ast::Block> blocks, BlockHandlers& h,
                       const ast::Block* prev) {
  return core::stack::ensure_writer_stack([&] {
    for (const ast::Block& b : blocks) {
      if (h.in_place(b)) {
        const PrefixedOut::Mark before = out.mark();
        if (prev) out.append(h.separator(*prev, b, nullptr));
        const PrefixedOut::Mark start = out.mark();
        h.enter(out, b);
        if (!out.wrote_since(start)) {
          out.rollback(before);
          h.dropped(b);
          continue;
        }
        h.written(b, nullptr);
      } else {
        const std::string text = h.leaf(b, prev);
        if (text.empty()) {
          h.dropped(b);
          continue;
        }
        if (prev) out.append(h.separator(*prev, b, &text));
        out.append(text);
        h.written(b, &text);
      }
      prev = &b;
    }
    return prev;
  });
}

PrefixedOut output(NestingAllowance* allowance, bool mark_blank_lines) {
  PrefixedOut out;
  out.set_allowance(allowance);
  out.set_prefix_blank_lines(mark_blank_lines);
  return out;
}

namespace {
void fill_into(fill::LineSink& sink, std::span<const fill::Piece> pieces, const Fill& how) {
  fill::fill_pieces(sink, pieces, fill::wrap_width(how.width, how.wrap), how.first_column,
                    how.wrap == core::WrapMode::Preserve, how.leading, how.ranges);
}
}  // namespace

std::string fill(std::span<const fill::Piece> pieces, const Fill& how, std::string head, std::string prefix) {
  std::string out = std::move(head);
  fill::LineSink sink(out, std::move(prefix));
  fill_into(sink, pieces, how);
  return out;
}

std::string fill(std::span<const fill::Piece> pieces, const Fill& how) {
  std::string out;
  fill::LineSink sink(out);
  fill_into(sink, pieces, how);
  return out;
}

std::string TableTexts::text(const Key& key, bool draft, const std::vector<std::string>& notes,
                             core::FunctionRef<std::string()> draw) {
  return text(key, draft, [&] { return notes.size(); }, draw);
}

std::string TableTexts::text(const Key& key, bool draft, core::FunctionRef<std::size_t()> recorded,
                             core::FunctionRef<std::string()> draw) {
  if (!draft) return draw();
  if (auto it = texts_.find(key); it != texts_.end()) return it->second;
  const std::size_t recorded_before = recorded();
  const std::size_t inner = kept_.size();
  std::string text = draw();
  if (recorded() != recorded_before) return text;
  if (final_drafts_) {
    for (std::size_t i = inner; i < kept_.size(); ++i) texts_.erase(kept_[i]);
    kept_.resize(inner);
    kept_.push_back(key);
  }
  texts_.emplace(key, text);
  return text;
}

std::optional<std::string> TableTexts::take(const Key& key) {
  auto node = texts_.extract(key);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

}  // namespace velorin::writers::common::render
