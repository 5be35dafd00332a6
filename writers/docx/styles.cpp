// word/styles.xml: the built-in style sheet, and one character style per
// highlight token kind when code is highlighted.
#include "core/container/xml.hpp"
#include "highlight/highlighter.hpp"
#include "writers/docx/docx.hpp"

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

// Word shows a paragraph of an undefined style as Normal, but LibreOffice
// also drops its list numbering, so titles, definitions and custom styles
// are defined as body text unless the sheet has them.
std::string with_used_styles(std::string sheet, std::initializer_list<std::string_view> parts) {
  static constexpr std::string_view kRef = "<w:pStyle w:val=\"";
  static constexpr std::string_view kDef = "w:styleId=\"";
  std::set<std::string_view> defined;
  for (std::size_t at = sheet.find(kDef); at != std::string::npos; at = sheet.find(kDef, at)) {
    at += kDef.size();
    const std::size_t end = sheet.find('"', at);
    if (end == std::string::npos) break;
    defined.insert(std::string_view(sheet).substr(at, end - at));
  }
  std::set<std::string_view> used;
  for (std::string_view part : parts) {
    for (std::size_t at = part.find(kRef); at != std::string_view::npos; at = part.find(kRef, at)) {
      at += kRef.size();
      const std::size_t end = part.find('"', at);
      if (end == std::string_view::npos) break;
      const std::string_view id = part.substr(at, end - at);  // escaped as the sheet needs it
      if (!id.empty() && !defined.count(id)) used.insert(id);
    }
  }
  if (used.empty()) return sheet;
  std::string fragment;
  for (std::string_view id : used) {
    fragment += "  <w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"";
    fragment += id;
    fragment += "\">\n    <w:name w:val=\"";
    fragment += id;
    fragment += "\"/>\n    <w:basedOn w:val=\"BodyText\"/>\n  </w:style>\n";
  }
  const std::size_t close = sheet.rfind(kClose);
  sheet.insert(close == std::string::npos ? sheet.size() : close, fragment);
  return sheet;
}

}  // namespace velorin::writers::docx::styles
