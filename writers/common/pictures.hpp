// What a writer writes in place of a picture its output cannot show.
#pragma once

#include <string_view>

#include "ast/document.hpp"

namespace velorin::writers::common {

// A picture that is not `shown` (it has no address, or its consumer cannot
// load it, or there are no data to embed) is written as its description:
// picture markup of nothing shows nothing, or is an error. Without a
// description, `bare(url)` writes what the format can make of an address
// it has (a link, say); without either nothing is written. The writer's own
// rendering (and so its escaping) comes with `describe` and `bare`. Answers
// whether the picture was written so: false leaves it to the writer.
template <class Describe, class Bare>
bool picture_stand_in(const ast::Inlines& description, std::string_view url, bool shown, Describe&& describe,
                      Bare&& bare) {
  if (shown) return false;
  if (!description.empty()) describe(description);
  else if (!url.empty()) bare(url);
  return true;
}

template <class Describe, class Bare>
bool picture_stand_in(const ast::Inline::Image& image, bool shown, Describe&& describe, Bare&& bare) {
  return picture_stand_in(image.content, image.target->url.view(), shown, describe, bare);
}

// Nothing in place of a picture of neither description nor shown address.
template <class Describe>
bool picture_stand_in(const ast::Inline::Image& image, bool shown, Describe&& describe) {
  return picture_stand_in(image, shown, describe, [](std::string_view) {});
}

// Pictures shown whenever they have an address.
template <class Describe>
bool picture_stand_in(const ast::Inline::Image& image, Describe&& describe) {
  return picture_stand_in(image, !image.target->url.empty(), describe);
}

}  // namespace velorin::writers::common
