#include "readers/docx/omml.hpp"

namespace velorin::readers::docx::omml {

// The formula's own text, its structure not yet rendered: what a reader
// sees of the formula is kept rather than dropped.
void render_math(const xml::Element& element, std::string& out) {
  if (element.local_name() == "t") {
    element.collect_text(out);
    return;
  }
  for (const xml::Element* c : element.elements()) render_math(*c, out);
}

}  // namespace velorin::readers::docx::omml
