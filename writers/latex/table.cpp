// Tables.
#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

std::string render_table(const ast::Table&, const RenderSettings&) { return {}; }

}  // namespace velorin::writers::latex
