// Names of raw content formats that several readers and writers test for.
#pragma once

#include <string_view>

namespace velorin::ast {

// Raw content a browser reads as HTML: "html", "html5" or "html4" (exact
// names; other spellings are other formats).
inline bool is_html_format(std::string_view format) {
  return format == "html" || format == "html5" || format == "html4";
}

}  // namespace velorin::ast
