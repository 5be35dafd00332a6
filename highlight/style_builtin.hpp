/*
 * Declares the table of eight built-in themes, each given as JSON text.
 */
#pragma once

#include <string_view>

namespace velorin::highlight::detail {

struct BuiltinTheme {
  std::string_view name;
  std::string_view json;
};
extern const BuiltinTheme kBuiltinThemes[8];

}  // namespace velorin::highlight::detail
