// Where Org reads a bare address as a link ("https://x.org/a_b",
// "mailto:a@b.org", "doi:10.1000/x"). The reader makes such a run a link,
// and the writer leaves the marks in it alone: Org reads no emphasis nor
// script there, and a guard in it would change the address.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::readers::org {

// The end of the bare link starting at `p` of `s`, or 0 when none starts
// there (the character before `p` is not looked at).
std::size_t plain_link_end(std::u32string_view s, std::size_t p);

// Whether `c` ends the run of characters a bare address may take: white
// space, a bracket or a parenthesis (a parenthesised part the address
// holds is closed within it).
bool stops_plain_link(char32_t c);

// The bare links of the UTF-8 `text`, each as its bytes [first, second),
// ascending.
std::vector<std::pair<std::size_t, std::size_t>> plain_links(std::string_view text);

}  // namespace velorin::readers::org
