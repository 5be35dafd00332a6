// word/styles.xml: the built-in style sheet, and one character style per
// highlight token kind when code is highlighted.
#include "core/container/xml.hpp"
#include "highlight/highlighter.hpp"
#include "writers/docx/docx.hpp"

#include <algorithm>
#include <set>

namespace velorin::writers::docx::styles {

namespace {

constexpr std::string_view kClose = "</w:styles>\n";

// The sheet before and after the nine heading styles, which are made.
constexpr std::string_view kBefore = R"(<?xml version="1.0" encoding="UTF-8"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
  <w:docDefaults>
    <w:rPrDefault>
      <w:rPr>
        <w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>
        <w:sz w:val="22"/>
      </w:rPr>
    </w:rPrDefault>
    <w:pPrDefault>
      <w:pPr>
        <w:spacing w:after="180" w:line="259" w:lineRule="auto"/>
      </w:pPr>
    </w:pPrDefault>
  </w:docDefaults>
  <w:style w:type="paragraph" w:default="1" w:styleId="Normal">
    <w:name w:val="Normal"/>
  </w:style>
  <w:style w:type="paragraph" w:styleId="BodyText">
    <w:name w:val="Body Text"/>
    <w:basedOn w:val="Normal"/>
  </w:style>
  <w:style w:type="paragraph" w:styleId="FirstParagraph">
    <w:name w:val="First Paragraph"/>
    <w:basedOn w:val="BodyText"/>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Compact">
    <w:name w:val="Compact"/>
    <w:basedOn w:val="BodyText"/>
    <w:pPr>
      <w:spacing w:after="0"/>
    </w:pPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="BlockText">
    <w:name w:val="Block Text"/>
    <w:basedOn w:val="BodyText"/>
    <w:pPr>
      <w:ind w:left="720"/>
    </w:pPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="SourceCode">
    <w:name w:val="Source Code"/>
    <w:basedOn w:val="Normal"/>
    <w:pPr>
      <w:spacing w:after="0"/>
    </w:pPr>
    <w:rPr>
      <w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas"/>
    </w:rPr>
  </w:style>
)";

constexpr std::string_view kAfter = R"(  <w:style w:type="paragraph" w:styleId="FootnoteText">
    <w:name w:val="footnote text"/>
    <w:basedOn w:val="Normal"/>
    <w:pPr>
      <w:spacing w:after="0"/>
    </w:pPr>
    <w:rPr>
      <w:sz w:val="20"/>
    </w:rPr>
  </w:style>
  <w:style w:type="character" w:styleId="VerbatimChar">
    <w:name w:val="Verbatim Char"/>
    <w:rPr>
      <w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas"/>
    </w:rPr>
  </w:style>
  <w:style w:type="character" w:styleId="Hyperlink">
    <w:name w:val="Hyperlink"/>
    <w:rPr>
      <w:color w:val="0563C1"/>
      <w:u w:val="single"/>
    </w:rPr>
  </w:style>
  <w:style w:type="character" w:styleId="FootnoteReference">
    <w:name w:val="footnote reference"/>
    <w:rPr>
      <w:vertAlign w:val="superscript"/>
    </w:rPr>
  </w:style>
</w:styles>
)";

// Headings 1 to 9: bold, kept with the next paragraph, from 18 pt down to 11 pt.
std::string heading_styles() {
  static constexpr int kHalfPoints[] = {36, 32, 28, 26, 24, 22, 22, 22, 22};
  std::string out;
  for (int level = 1; level <= 9; ++level) {
    const std::string n = std::to_string(level);
    out += "  <w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\">\n";
    out += "    <w:name w:val=\"heading " + n + "\"/>\n";
    out += "    <w:basedOn w:val=\"Normal\"/>\n";
    out += "    <w:pPr>\n      <w:keepNext/>\n";
    out += "      <w:outlineLvl w:val=\"" + std::to_string(level - 1) + "\"/>\n";
    out += "    </w:pPr>\n    <w:rPr>\n      <w:b/>\n";
    out += "      <w:sz w:val=\"" + std::to_string(kHalfPoints[level - 1]) + "\"/>\n";
    out += "    </w:rPr>\n  </w:style>\n";
  }
  return out;
}

}  // namespace

std::string_view builtin() {
  static const std::string sheet = std::string(kBefore) + heading_styles() + std::string(kAfter);
  return sheet;
}

std::string styles_with_highlighting(const highlight::Theme& theme) {
  using core::container::xml::escape_attribute;
  std::string fragment;
  for (const auto& [name, style] : theme.text_styles) {  // a std::map: byte order of the names
    std::string id;
    escape_attribute(name + "Tok", id);
    fragment += "  <w:style w:type=\"character\" w:styleId=\"" + id + "\">\n";
    fragment += "    <w:name w:val=\"" + id + "\"/>\n";
    fragment += "    <w:basedOn w:val=\"VerbatimChar\"/>\n";
    fragment += "    <w:rPr>";
    if (style.bold) fragment += "<w:b/>";
    if (style.italic) fragment += "<w:i/>";
    if (style.underline) fragment += "<w:u w:val=\"single\"/>";
    if (style.text_color) {
      std::string_view c = *style.text_color;
      if (!c.empty() && c.front() == '#') c.remove_prefix(1);
      fragment += "<w:color w:val=\"";
      escape_attribute(c, fragment);
      fragment += "\"/>";
    }
    fragment += "</w:rPr>\n";
    fragment += "  </w:style>\n";
  }
  const std::string_view sheet = builtin();
  std::string out(sheet.substr(0, sheet.size() - kClose.size()));
  out += fragment;
  out += kClose;
  return out;
}

namespace {

// The styles of the title block, which word processors know by these names
// and show as a title: defined as one, since a definition based on body
// text would make the title body text.
struct KnownStyle {
  std::string_view id;
  bool builtin;  // one of Word's own styles
  std::string_view next;
  std::string_view spacing;  // the w:spacing attributes, if any
  bool center;
  bool bold;
  int half_points;  // 0: the body's size
};
constexpr KnownStyle kTitleBlock[] = {
    {"Title", true, "BodyText", R"(w:before="480" w:after="240")", true, true, 48},
    {"Subtitle", true, "BodyText", R"(w:before="240" w:after="240")", true, false, 30},
    {"Author", false, "BodyText", "", true, false, 0},
    {"Date", true, "BodyText", "", true, false, 0},
    {"AbstractTitle", false, "Abstract", R"(w:before="300" w:after="0")", true, true, 20},
    {"Abstract", false, "BodyText", R"(w:before="100" w:after="300")", false, false, 20},
};

// Its properties, after the name.
std::string definition(const KnownStyle& s) {
  std::string out = "    <w:basedOn w:val=\"Normal\"/>\n    <w:next w:val=\"";
  out += s.next;
  out += "\"/>\n    <w:pPr>\n";
  // All but the abstract's text go with what follows them.
  if (s.center) out += "      <w:keepNext/>\n      <w:keepLines/>\n";
  if (!s.spacing.empty()) out += "      <w:spacing " + std::string(s.spacing) + "/>\n";
  if (s.center) out += "      <w:jc w:val=\"center\"/>\n";
  out += "    </w:pPr>\n";
  if (s.bold || s.half_points) {
    out += "    <w:rPr>\n";
    if (s.bold) out += "      <w:b/>\n";
    if (s.half_points) out += "      <w:sz w:val=\"" + std::to_string(s.half_points) + "\"/>\n";
    out += "    </w:rPr>\n";
  }
  return out;
}

// The ids (as escaped in the part) each reference of the form `ref` in the
// parts names that the sheet does not define.
std::set<std::string_view> undefined_ids(std::string_view ref, std::initializer_list<std::string_view> parts,
                                         const std::set<std::string_view>& defined) {
  std::set<std::string_view> used;
  for (std::string_view part : parts) {
    for (std::size_t at = part.find(ref); at != std::string_view::npos; at = part.find(ref, at)) {
      at += ref.size();
      const std::size_t end = part.find('"', at);
      if (end == std::string_view::npos) break;
      const std::string_view id = part.substr(at, end - at);
      if (!id.empty() && !defined.count(id)) used.insert(id);
    }
  }
  return used;
}

}  // namespace

// Word shows a paragraph of an undefined style as Normal, but LibreOffice
// also drops its list numbering, so every style the document uses is
// defined; the custom ones look as body text, under the names the
// document gave them.
std::string with_used_styles(std::string sheet, std::initializer_list<std::string_view> parts,
                             const StyleNames& names) {
  static constexpr std::string_view kDef = "w:styleId=\"";
  std::set<std::string_view> defined;
  for (std::size_t at = sheet.find(kDef); at != std::string::npos; at = sheet.find(kDef, at)) {
    at += kDef.size();
    const std::size_t end = sheet.find('"', at);
    if (end == std::string::npos) break;
    defined.insert(std::string_view(sheet).substr(at, end - at));
  }
  const auto paragraphs = undefined_ids("<w:pStyle w:val=\"", parts, defined);
  const auto characters = undefined_ids("<w:rStyle w:val=\"", parts, defined);
  if (paragraphs.empty() && characters.empty()) return sheet;
  std::string fragment;
  auto open = [&](std::string_view type, std::string_view id, bool custom, std::string_view name) {
    fragment += "  <w:style w:type=\"";
    fragment += type;
    fragment += custom ? "\" w:customStyle=\"1\" w:styleId=\"" : "\" w:styleId=\"";
    fragment += id;
    fragment += "\">\n    <w:name w:val=\"";
    fragment += name;
    fragment += "\"/>\n";
  };
  auto given_name = [&](std::string_view id) {
    auto named = names.find(id);
    return named == names.end() ? id : std::string_view(named->second);
  };
  for (std::string_view id : paragraphs) {
    const auto known = std::find_if(std::begin(kTitleBlock), std::end(kTitleBlock),
                                    [&](const KnownStyle& s) { return s.id == id; });
    if (known != std::end(kTitleBlock)) {
      open("paragraph", id, !known->builtin, id);
      fragment += definition(*known);
    } else {
      open("paragraph", id, true, given_name(id));
      fragment += "    <w:basedOn w:val=\"BodyText\"/>\n";
    }
    fragment += "  </w:style>\n";
  }
  for (std::string_view id : characters) {
    open("character", id, true, given_name(id));
    fragment += "  </w:style>\n";
  }
  const std::size_t close = sheet.rfind(kClose);
  sheet.insert(close == std::string::npos ? sheet.size() : close, fragment);
  return sheet;
}

}  // namespace velorin::writers::docx::styles
