// MathML element trees: the library's XML tree, written compact with an
// end tag on every element (<mspace width="1em"></mspace>), since some
// formula consumers read the self-closing form badly.
#pragma once

#include <string>

#include "core/container/xml.hpp"

namespace velorin::writers::math::mathml {

using core::container::xml::Element;
using core::container::xml::Name;
using core::container::xml::Node;
using core::container::xml::Nodes;

inline void render(const Element& e, std::string& out) {
  e.render_into(out, core::container::xml::Empty::EndTag);
}

}  // namespace velorin::writers::math::mathml
