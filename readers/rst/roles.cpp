/*
 * Turns interpreted text into an inline node chosen by its role, and keeps the roles a document
 * defines. register_role stores a definition in `roles`; apply_role asks resolve_role for the end
 * of the chain of bases and builds the node from that name and the classes, format and language
 * gathered on the way. Results are remembered in `resolved_roles_`, which register_role empties,
 * so a role must be registered before the text that uses it is applied.
 */
#include <set>

#include "core/limits.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/parser.hpp"

namespace velorin::readers::rst {

ast::Inline Parser::apply_role(std::string_view role, std::string_view text) {
  // The reference points into `resolved_roles_`, so it holds only until the next role is
  // registered.
  const ResolvedRole& resolved = resolve_role(role);
  const std::string& name = resolved.name;
  const std::vector<std::string>& classes = resolved.classes;
  const std::optional<std::string>& format = resolved.format;
  const std::optional<std::string>& language = resolved.language;
  auto with_classes = [&](std::initializer_list<std::string_view> extra) {
    ast::Attr attr;
    for (const auto& c : classes) attr.classes.emplace_back(c);
    for (auto c : extra) attr.classes.emplace_back(c);
    return attr;
  };
  // Interpreted text holds no further markup: "`type_`" keeps its
  // underscore and "`*args*`" its asterisks. Spaces just inside stay.
  auto words = [&] {
    ast::Inlines out;
    inline_helpers::push_text(out, inline_helpers::remove_escapes(text));
    return out;
  };
  if (name == "title-reference" || name == "title" || name == "t")
    return ast::Inline::span(with_classes({"title-ref"}), words());
  if (name == "emphasis") return ast::Inline::emph(words());
  if (name == "strong") return ast::Inline::strong(words());
  if (name == "subscript" || name == "sub") return ast::Inline::subscript(words());
  if (name == "superscript" || name == "sup") return ast::Inline::superscript(words());
  // The text goes in as written, escapes included, unlike words(); the language becomes the last
  // class, after those of the chain.
  if (name == "literal" || name == "code") {
    ast::Attr attr = with_classes({});
    if (language) attr.classes.emplace_back(*language);
    return ast::Inline::code(std::move(attr), text);
  }
  if (name == "math") return ast::Inline::math(ast::MathType::InlineMath, text);
  if (name == "raw") return ast::Inline::raw_inline(format ? *format : std::string(), text);
  // An empty name means that the chain ended without a base, in a cycle or over the limit; the
  // classes gathered until then still apply.
  if (name.empty()) return ast::Inline::span(with_classes({}), words());
  ast::Attr attr;
  attr.classes.emplace_back("interpreted-text");
  attr.attributes.emplace_back("role", name);
  return ast::Inline::code(std::move(attr), text);
}

// With `x` registered on base "code" with language "python" and no class, the walk keeps class
// "x", stops at "code" when that is not in `roles`, and returns the name "code".
const Parser::ResolvedRole& Parser::resolve_role(std::string_view role) {
  if (auto hit = resolved_roles_.find(role); hit != resolved_roles_.end()) return hit->second;
  // Follow custom roles to a built-in one, collecting classes and the first
  // format and language met; a cycle, or a chain longer than any real
  // document writes, ends the chain. Each role is followed once and
  // remembered, so a long chain used often is walked once.
  ResolvedRole r;
  std::string name(role);
  std::set<std::string, std::less<>> visited;
  while (true) {
    if (!visited.insert(name).second) {
      name.clear();
      break;
    }
    // Registered roles come before the built-in names of apply_role, so a document can redefine
    // one; "code" registered on base "code" is a cycle and ends with an empty name.
    auto it = roles.find(name);
    if (it == roles.end()) break;
    if (visited.size() > core::limits::kRstRoleChain) {
      name.clear();
      break;
    }
    const definitions::RoleDef& def = it->second;
    auto keep = [&](const std::string& c) {
      if (r.classes.size() < core::limits::kRstRoleClasses) r.classes.push_back(c);
    };
    if (def.classes.empty()) keep(name);
    else for (const auto& c : def.classes) keep(c);
    // The role nearest to the use wins over its bases.
    if (!r.format && def.format) r.format = def.format;
    if (!r.language && def.language) r.language = def.language;
    if (!def.base) {
      name.clear();
      break;
    }
    name = *def.base;
  }
  r.name = std::move(name);
  return resolved_roles_.emplace(std::string(role), std::move(r)).first->second;
}

void Parser::register_role(std::string_view argument,
                           const std::vector<std::pair<std::string, std::string>>& options) {
  std::string_view arg = trim(argument);
  std::string name;
  std::optional<std::string> base;
  // "x(code)" gives name "x" and base "code"; "x()" gives no base.
  if (auto paren = arg.find('('); paren != std::string_view::npos) {
    name = std::string(trim(arg.substr(0, paren)));
    std::string_view b = arg.substr(paren + 1);
    while (!b.empty() && b.back() == ')') b.remove_suffix(1);
    b = trim(b);
    if (!b.empty()) base = std::string(b);
  } else {
    name = std::string(arg);
  }
  if (name.empty()) return;
  definitions::RoleDef def;
  def.classes = directives::class_list(options, "class");
  // The first option with the key decides, even when its value is blank.
  auto first = [&](std::string_view key) -> std::optional<std::string> {
    for (const auto& [k, v] : options)
      if (k == key) {
        std::string_view t = trim(v);
        if (t.empty()) return std::nullopt;
        return std::string(t);
      }
    return std::nullopt;
  };
  def.format = first("format");
  def.language = first("language");
  def.base = std::move(base);
  roles[name] = std::move(def);
  // A definition changes what the chains through it give.
  resolved_roles_.clear();
}

}  // namespace velorin::readers::rst
