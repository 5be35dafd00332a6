// word/numbering.xml: one abstract definition per list shape, one instance
// per list (or task item).
#include <algorithm>
#include <cstdio>

#include "writers/docx/docx.hpp"
#include "writers/docx/namespaces.hpp"

namespace velorin::writers::docx::numbering {

namespace {

// Turns the lists of a document into the numbering part. Each list asks ListPlan for a number: its
// attributes become a key, the key's shape is stored once, and an instance is appended whose
// position gives the number returned. numbering_xml later walks the same two vectors and writes
// definitions, then instances, deriving the same numbers again. It therefore has to run after the
// last list is added, and entries must not be removed or reordered in between.
constexpr std::uint32_t kBlank = 990;
constexpr std::uint32_t kBulletKey = 991;

// Gives style, delimiter and start a decimal digit each, so lists that agree in all three share
// one definition. Style value 2, delimiter value 1 and start 3 make 99200 + 200 + 10 + 3 = 99413.
// The clamp keeps the start within its digit: starts 9 and 12 share a key, and the instance's
// override restores the real start.
std::uint32_t ordered_key(const ast::ListAttributes& a) {
  const std::int32_t clamped = std::clamp<std::int32_t>(a.start, 0, 9);
  return 99200 + 100 * static_cast<std::uint32_t>(a.style) + 10 * static_cast<std::uint32_t>(a.delim) +
         static_cast<std::uint32_t>(clamped);
}

Element val(std::string name, std::string value) { return Element(std::move(name)).attr("w:val", std::move(value)); }

Element indent(std::uint32_t level) {
  return Element("w:pPr").child(
      Element("w:ind").attr("w:left", std::to_string(720 * (level + 1))).attr("w:hanging", "360"));
}

Element num(std::uint32_t number, std::uint32_t key, std::optional<std::int32_t> start) {
  Element n = Element("w:num").attr("w:numId", std::to_string(number));
  n.push(val("w:abstractNumId", std::to_string(key)));
  // Instances of one definition would otherwise go on counting from each other. The override
  // covers all nine levels, so nested levels start at the same number too.
  if (start) {
    for (int i = 0; i < 9; ++i)
      n.push(Element("w:lvlOverride")
                 .attr("w:ilvl", std::to_string(i))
                 .child(val("w:startOverride", std::to_string(*start))));
  }
  return n;
}

std::string ordered_format(ast::ListNumberStyle style, std::uint32_t level) {
  using S = ast::ListNumberStyle;
  // Only DefaultStyle depends on the depth: level 4 gives 4 % 3 = 1, so lowerLetter. The other
  // styles repeat on each level.
  switch (style) {
    case S::DefaultStyle: return level % 3 == 0 ? "decimal" : level % 3 == 1 ? "lowerLetter" : "lowerRoman";
    case S::Example:
    case S::Decimal: return "decimal";
    case S::LowerRoman: return "lowerRoman";
    case S::UpperRoman: return "upperRoman";
    case S::LowerAlpha: return "lowerLetter";
    case S::UpperAlpha: return "upperLetter";
  }
  return "decimal";
}

std::string ordered_text(ast::ListNumberDelim delim, std::uint32_t level) {
  // The placeholder counts levels from one, so level 0 with TwoParens gives "(%1)".
  const std::string ref = "%" + std::to_string(level + 1);
  switch (delim) {
    case ast::ListNumberDelim::OneParen: return ref + ")";
    case ast::ListNumberDelim::TwoParens: return "(" + ref + ")";
    default: return ref + ".";
  }
}

// Nine levels of one definition; `shape` is null for the blank definition.
Element abstract_num(std::uint32_t key, const Shape* shape) {
  // A 32-bit key has at most ten digits; with the letter and the terminator that is 12 bytes.
  char nsid[16];
  std::snprintf(nsid, sizeof nsid, "A%u", key);
  std::string id(nsid);
  // The id is an eight-digit hexadecimal value, so key 990 becomes "A990" and then "0000A990".
  if (id.size() < 8) id.insert(0, 8 - id.size(), '0');
  Element a = Element("w:abstractNum").attr("w:abstractNumId", std::to_string(key));
  a.push(val("w:nsid", id));
  a.push(val("w:multiLevelType", "multilevel"));
  // Markers and fonts are picked by the same i % 3, so the two arrays must stay in step: a marker
  // needs its own font to show as intended.
  static const char* const kMarkers[3] = {"\xEF\x82\xB7", "o", "\xEF\x82\xA7"};
  static const char* const kFonts[3] = {"Symbol", "Courier New", "Wingdings"};
  for (std::uint32_t i = 0; i < 9; ++i) {
    Element lvl = Element("w:lvl").attr("w:ilvl", std::to_string(i));
    if (!shape) {
      lvl.push(val("w:numFmt", "bullet"));
      lvl.push(val("w:lvlText", " "));
      lvl.push(val("w:lvlJc", "left"));
      lvl.push(indent(i));
    } else if (shape->kind == Shape::Kind::Bullet) {
      lvl.push(val("w:numFmt", "bullet"));
      lvl.push(val("w:lvlText", kMarkers[i % 3]));
      lvl.push(val("w:lvlJc", "left"));
      lvl.push(indent(i));
      const char* font = kFonts[i % 3];
      lvl.push(Element("w:rPr").child(Element("w:rFonts")
                                          .attr("w:ascii", font)
                                          .attr("w:hAnsi", font)
                                          .attr("w:cs", font)
                                          .attr("w:hint", "default")));
    } else if (shape->kind == Shape::Kind::Task) {
      lvl.push(val("w:numFmt", "bullet"));
      lvl.push(val("w:lvlText", shape->checked ? "\xE2\x98\x92" : "\xE2\x98\x90"));
      lvl.push(val("w:lvlJc", "left"));
      lvl.push(indent(i));
    } else {
      lvl.push(val("w:start", std::to_string(shape->list.start)));
      lvl.push(val("w:numFmt", ordered_format(shape->list.style, i)));
      lvl.push(val("w:lvlText", ordered_text(shape->list.delim, i)));
      lvl.push(val("w:lvlJc", "left"));
      lvl.push(indent(i));
    }
    a.push(std::move(lvl));
  }
  return a;
}

}  // namespace

// The first shape given for a key is kept and later ones are ignored, so the key must cover
// whatever the definition depends on, apart from the start. The first call returns 1001, the
// second 1002, even for the same key.
std::uint32_t ListPlan::add(std::uint32_t key, const Shape& shape, std::optional<std::int32_t> start) {
  const bool known = std::any_of(shapes.begin(), shapes.end(), [&](const auto& s) { return s.first == key; });
  if (!known) shapes.emplace_back(key, shape);
  instances.push_back({key, start});
  return 1001 + static_cast<std::uint32_t>(instances.size() - 1);
}

std::uint32_t ListPlan::ordered(const ast::ListAttributes& attrs) {
  Shape s;
  s.kind = Shape::Kind::Ordered;
  s.list = attrs;
  return add(ordered_key(attrs), s, attrs.start);
}

std::uint32_t ListPlan::bullet() { return add(kBulletKey, Shape{}, std::nullopt); }

// Checked and unchecked items need separate keys, as the box is part of the definition.
std::uint32_t ListPlan::task(bool checked) {
  Shape s;
  s.kind = Shape::Kind::Task;
  s.checked = checked;
  return add(checked ? 993 : 992, s, std::nullopt);
}

std::string numbering_xml(const ListPlan& plan) {
  Element root = Element("w:numbering").attr("xmlns:w", ns::kW);
  // The schema wants every w:abstractNum before the first w:num.
  root.push(abstract_num(kBlank, nullptr));
  for (const auto& [key, shape] : plan.shapes) root.push(abstract_num(key, &shape));
  root.push(num(kContinuation, kBlank, std::nullopt));
  for (std::size_t p = 0; p < plan.instances.size(); ++p)
    root.push(num(1001 + static_cast<std::uint32_t>(p), plan.instances[p].key, plan.instances[p].start));
  return root.render_document();
}

}  // namespace velorin::writers::docx::numbering
