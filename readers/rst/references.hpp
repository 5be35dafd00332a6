// Reference helpers shared by the block pass, the inline parser and the
// resolution of deferred references.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velorin::readers::rst {

// The reference name a link text points to ("name_", "`a b`_"), or nothing
// when it is no indirect reference (no final "_", or a final "__").
std::optional<std::string> indirect_referent(std::string_view url);
// The same for an address between angle brackets, where text that begins
// as an absolute URI ("http://x/a_") stays one.
std::optional<std::string> address_referent(std::string_view url);
// The characters of an e-mail address, one reading for running text,
// embedded addresses and targets: a local part of runs of `is_char` joined
// by single dots, "@", then a domain of `is_char` and dots, two characters
// or more, whose last `is_last` holds. An escaping backslash, marked as NUL,
// counts as a character.
namespace email {
bool is_char(char32_t c);
bool is_last(char32_t c);
}  // namespace email
// Whether an address is an e-mail address as a whole ("a@b.c", "a@b.c_"):
// its link goes to "mailto:" and the address.
bool is_email_address(std::string_view url);
// The same for a target's link or an image's target, where only a whole
// simple name ("pypi_", "a.b:c_") or a backquoted phrase ("`Some Name`_")
// is a reference: "a/b_" and "http://x/a_" are addresses. The name comes
// with its escapes undone, as the target it names was stored ("`a\*b`_"
// names "a*b").
std::optional<std::string> target_referent(std::string_view url);
// A target's link that names no target, as its address is stored: escapes
// undone ("a\_" is "a_", "a\ b" is "a%20b"). A named target's e-mail
// address links to its mailbox; an anonymous target's and an image's stay
// as written.
std::string target_address(std::string_view link, bool named = false);

}  // namespace velorin::readers::rst
