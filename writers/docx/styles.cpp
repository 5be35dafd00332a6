// word/styles.xml: the built-in style sheet, and one character style per
// highlight token kind when code is highlighted.
#include "core/container/xml.hpp"
#include "highlight/highlighter.hpp"
#include "writers/docx/docx.hpp"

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

}  // namespace velorin::writers::docx::styles
