// Word formulas (Office Math) as TeX.
#pragma once

#include <string>

#include "readers/xml/xml.hpp"

namespace velorin::readers::docx::omml {

// Appends the TeX of one element of a formula to `out`; an `oMath` element
// gives the whole formula.
void render_math(const xml::Element& element, std::string& out);

}  // namespace velorin::readers::docx::omml
