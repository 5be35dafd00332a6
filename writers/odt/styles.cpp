// The fixed style sheet of the package: the styles the content refers to by
// name, two list styles, the page layout and the default language.
#include <cstdio>

#include "core/container/xml.hpp"
#include "writers/odt/odt.hpp"

namespace velorin::writers::odt {
namespace {

// Builds the whole style document as one string, appended strictly in document order: font faces,
// default and named styles, list styles, page layout, master page. The only input is the "lang"
// metadata value, which language_country splits into the two attributes of the default paragraph
// style; everything else is the same for each document. Styles refer to one another by name, so
// renaming one means changing its references here and in the content. In these names _20_ is ODF's
// encoding of a space.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Fixed four decimals hide floating-point residue: 3 * 0.2 is slightly more than 0.6 as a double
// but prints as "0.6000in". The callers here pass 0 to 2.5, which fits the buffer easily.
std::string four_decimals(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4fin", v);
  return buf;
}

}  // namespace

// The first piece, lowercased, is the language; the first later piece of two letters or three
// digits, uppercased, is the country. So "zh-hant-tw" gives "zh" and "TW", with the script skipped
// because it has four letters, "es-419" gives "es" and "419", and "de" gives "de" with an empty
// country. The language piece is taken whatever its length.
std::pair<std::string, std::string> language_country(std::string_view tag) {
  std::string language, country;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    std::size_t dash = tag.find('-', start);
    // After a trailing dash start equals the tag's size, which substr accepts, so "en-" yields one
    // last empty piece that matches neither form and the loop ends.
    std::string_view piece = tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (first) {
      // Plain ASCII arithmetic keeps the result independent of the locale and passes other bytes
      // through unchanged.
      for (char c : piece) language += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      first = false;
    } else if (country.empty()) {
      // The size test comes first because it guards the indexing that follows.
      bool letters = piece.size() == 2 && ascii_letter(piece[0]) && ascii_letter(piece[1]);
      bool digits = piece.size() == 3 && ascii_digit(piece[0]) && ascii_digit(piece[1]) && ascii_digit(piece[2]);
      if (letters || digits)
        for (char c : piece) country += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return {language, country};
}

std::string styles_xml(const ast::MetaMap& meta) {
  // These defaults stand when "lang" is absent or its plain text is empty.
  std::string language = "en", country = "US";
  if (const ast::MetaValue* lang = meta.find("lang")) {
    std::string text = plain_meta(*lang);
    // Both values are replaced together, so "US" never lingers beside another language: "de"
    // leaves the country empty.
    if (!text.empty()) std::tie(language, country) = language_country(text);
  }
  std::string out;
  // Only a capacity hint to avoid repeated reallocation; the string still grows past it if needed.
  out.reserve(16384);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
  // The declarations go inside the root start tag, still open here, because the prefixes used
  // below must be bound there.
  out += namespace_declarations();
  out += " office:version=\"1.3\"><office:font-face-decls>"
         "<style:font-face style:name=\"Courier New\" style:font-family-generic=\"modern\" "
         "style:font-pitch=\"fixed\" svg:font-family=\"'Courier New'\" />"
         "<style:font-face style:name=\"Times New Roman\" style:font-family-generic=\"roman\" "
         "style:font-pitch=\"variable\" svg:font-family=\"'Times New Roman'\" />"
         "<style:font-face style:name=\"Arial\" style:font-family-generic=\"swiss\" "
         "style:font-pitch=\"variable\" svg:font-family=\"Arial\" />"
         "</office:font-face-decls><office:styles>"
         "<style:default-style style:family=\"paragraph\">"
         "<style:paragraph-properties fo:hyphenation-ladder-count=\"no-limit\" style:line-break=\"strict\" "
         "style:tab-stop-distance=\"0.5in\" />"
         "<style:text-properties style:font-name=\"Times New Roman\" fo:font-size=\"12pt\" fo:language=\"";
  // The language comes from the document's metadata, so a quote or ampersand in it must not end
  // the attribute or break the XML.
  core::container::xml::escape_attribute(language, out);
  out += "\" fo:country=\"";
  core::container::xml::escape_attribute(country, out);
  out += "\" /></style:default-style>"
         "<style:style style:name=\"Standard\" style:family=\"paragraph\">"
         "<style:text-properties style:font-name=\"Times New Roman\" fo:font-size=\"12pt\" /></style:style>";
  // para and text each give one self-closed element. Where a style has both, the paragraph
  // properties come first, the order the ODF schema fixes.
  auto para = [](std::string_view attrs) {
    return std::string("<style:paragraph-properties ") + std::string(attrs) + " />";
  };
  auto text = [](std::string_view attrs) {
    return std::string("<style:text-properties ") + std::string(attrs) + " />";
  };
  push_paragraph_style(out, "Text_20_body", "Standard",
                       para("fo:margin-top=\"0in\" fo:margin-bottom=\"0.0835in\" fo:line-height=\"115%\""));
  push_paragraph_style(out, "First_20_paragraph", "Text_20_body", "");
  push_paragraph_style(out, "Heading", "Standard",
                       para("fo:margin-top=\"0.1665in\" fo:margin-bottom=\"0.0835in\" fo:keep-with-next=\"always\"") +
                           text("style:font-name=\"Arial\" fo:font-size=\"14pt\""));
  static constexpr std::string_view kHeadingSizes[] = {"18pt", "16pt", "14pt", "12pt", "11pt", "10pt"};
  // The level picks the size at n - 1, so the table needs an entry for each of the six levels.
  // Level 2 becomes Heading_20_2 at 16pt with outline level 2, which is what places it in a word
  // processor's navigation.
  for (int n = 1; n <= 6; ++n) {
    std::string num = std::to_string(n);
    out += "<style:style ";
    push_style_name(out, "Heading_20_" + num);
    out += " style:family=\"paragraph\" style:parent-style-name=\"Heading\" style:default-outline-level=\"" + num +
           "\"><style:text-properties fo:font-size=\"";
    out += kHeadingSizes[n - 1];
    out += "\" fo:font-weight=\"bold\" /></style:style>";
  }
  const std::string centre = para("fo:text-align=\"center\"");
  push_paragraph_style(out, "Title", "Standard", centre + text("fo:font-size=\"28pt\" fo:font-weight=\"bold\""));
  push_paragraph_style(out, "Subtitle", "Standard", centre + text("fo:font-size=\"18pt\""));
  push_paragraph_style(out, "Author", "Standard", centre);
  push_paragraph_style(out, "Date", "Standard", centre);
  push_paragraph_style(out, "Abstract", "Standard",
                       para("fo:margin-left=\"0.5in\" fo:margin-right=\"0.5in\" fo:margin-top=\"0.0835in\" "
                            "fo:margin-bottom=\"0.1665in\"") +
                           text("fo:font-size=\"10pt\""));
  push_paragraph_style(out, "Quotations", "Standard",
                       para("fo:margin-left=\"0.4in\" fo:margin-right=\"0.4in\" fo:margin-top=\"0in\" "
                            "fo:margin-bottom=\"0.0835in\""));
  // With no space above or below, consecutive preformatted paragraphs sit flush like lines of one
  // listing.
  push_paragraph_style(out, "Preformatted_20_Text", "Standard",
                       para("fo:margin-top=\"0in\" fo:margin-bottom=\"0in\"") +
                           text("style:font-name=\"Courier New\" fo:font-size=\"10pt\""));
  // The rule is the bottom border of a paragraph. The three widths are inner line, gap and outer
  // line of the double border.
  push_paragraph_style(out, "Horizontal_20_Line", "Standard",
                       para("fo:margin-top=\"0in\" fo:margin-bottom=\"0.0398in\" "
                            "style:border-line-width-bottom=\"0.0008in 0.0016in 0.0008in\" fo:padding=\"0in\" "
                            "fo:border-bottom=\"0.06pt double #808080\""));
  // A hanging indent: the first line starts at 0.2 - 0.2 = 0in and the following lines at 0.2in.
  push_paragraph_style(out, "Footnote", "Standard",
                       para("fo:margin-left=\"0.2in\" fo:text-indent=\"-0.2in\"") + text("fo:font-size=\"10pt\""));
  push_paragraph_style(out, "List", "Text_20_body", "");
  const std::string bold = text("fo:font-weight=\"bold\"");
  const std::string indent = para("fo:margin-left=\"0.4in\"");
  // The tight variants get the same properties as the plain ones and differ in name alone, so a
  // change made in this loop reaches both.
  for (std::string_view suffix : {"", "_20_Tight"}) {
    std::string s(suffix);
    push_paragraph_style(out, "List_20_Bullet" + s, "List", "");
    push_paragraph_style(out, "List_20_Number" + s, "List", "");
    push_paragraph_style(out, "Definition_20_Term" + s, "Standard", bold);
    push_paragraph_style(out, "Definition_20_Definition" + s, "Standard", indent);
  }
  push_paragraph_style(out, "Table_20_Heading", "Standard", centre + bold);
  push_paragraph_style(out, "Table_20_Contents", "Standard", "");
  push_paragraph_style(out, "TableCaption", "Standard",
                       para("fo:text-align=\"center\" fo:margin-top=\"0.0835in\" fo:margin-bottom=\"0.0835in\"") +
                           text("fo:font-style=\"italic\" fo:font-size=\"10pt\""));
  push_paragraph_style(out, "FigureWithCaption", "Standard", centre);
  push_paragraph_style(out, "FigureCaption", "Standard", centre + text("fo:font-style=\"italic\" fo:font-size=\"10pt\""));
  // The 16pt here overrides the 14pt set by Heading, while the Arial font is inherited.
  push_paragraph_style(out, "Contents_20_Heading", "Heading",
                       para("fo:keep-with-next=\"always\"") + text("fo:font-size=\"16pt\" fo:font-weight=\"bold\""));
  // Each level moves in by 0.2in from zero: level 1 at 0.0000in, level 4 at 0.6000in, level 10 at
  // 1.8000in. The right tab at 6.5in is the text width of the page layout below, 8.5in less two
  // 1in margins, so the two must change together.
  for (int n = 1; n <= 10; ++n) {
    out += "<style:style ";
    push_style_name(out, "Contents_20_" + std::to_string(n));
    out += " style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
           "<style:paragraph-properties fo:margin-left=\"" + four_decimals((n - 1) * 0.2) +
           "\" fo:margin-right=\"0in\" fo:text-indent=\"0in\"><style:tab-stops>"
           "<style:tab-stop style:position=\"6.5in\" style:type=\"right\" style:leader-style=\"dotted\" "
           "style:leader-text=\".\" /></style:tab-stops></style:paragraph-properties></style:style>";
  }
  // The second member holds bare attributes. Entries with none are still declared, so that
  // references to their names resolve; the list styles below use the two symbol styles.
  static constexpr std::pair<std::string_view, std::string_view> kTextStyles[] = {
      {"Emphasis", "fo:font-style=\"italic\""},
      {"Strong_20_Emphasis", "fo:font-weight=\"bold\""},
      {"Strikeout", "style:text-line-through-style=\"solid\" style:text-line-through-type=\"single\""},
      {"Superscript", "style:text-position=\"super 58%\""},
      {"Subscript", "style:text-position=\"sub 58%\""},
      {"Source_20_Text", "style:font-name=\"Courier New\""},
      {"Definition", ""},
      {"Internet_20_link",
       "fo:color=\"#000080\" style:text-underline-color=\"font-color\" style:text-underline-style=\"solid\" "
       "style:text-underline-width=\"auto\""},
      {"Numbering_20_Symbols", ""},
      {"Bullet_20_Symbols", ""},
  };
  for (const auto& [name, props] : kTextStyles) {
    out += "<style:style ";
    push_style_name(out, name);
    out += " style:family=\"text\">";
    // A style without attributes gets no properties element at all.
    if (!props.empty()) out += text(props);
    out += "</style:style>";
  }
  // The formula frames' automatic styles derive from this one, which must
  // exist; it holds what a word processor's own formula style sets, so the
  // frames show as before where one is built in.
  out += "<style:style style:name=\"Formula\" style:family=\"graphic\"><style:graphic-properties "
         "text:anchor-type=\"as-char\" svg:y=\"0in\" fo:margin-left=\"0in\" fo:margin-right=\"0in\" "
         "style:vertical-pos=\"middle\" style:vertical-rel=\"text\" /></style:style>";
  out += "<text:list-style ";
  push_style_name(out, "List_20_1");
  out += '>';
  // Levels count from 1. The step equals the label width, so a level's bullet starts where the
  // label area of the level above ends: level 1 covers 0.25in to 0.5in and level 2 starts at
  // 0.5000in. The escapes are UTF-8 bytes, matching the encoding declared at the top.
  for (int k = 1; k <= 10; ++k)
    out += "<text:list-level-style-bullet text:level=\"" + std::to_string(k) +
           "\" text:style-name=\"Bullet_20_Symbols\" text:bullet-char=\"\xE2\x80\xA2\">"
           "<style:list-level-properties text:space-before=\"" + four_decimals(k * 0.25) +
           "\" text:min-label-width=\"0.25in\" /></text:list-level-style-bullet>";
  out += "</text:list-style><text:list-style ";
  push_style_name(out, "Numbering_20_1");
  out += '>';
  // Numbers appear as "1.", "2." and so on; level 3 starts at 3 * 0.1972, written as 0.5916in.
  for (int k = 1; k <= 10; ++k)
    out += "<text:list-level-style-number text:level=\"" + std::to_string(k) +
           "\" text:style-name=\"Numbering_20_Symbols\" style:num-format=\"1\" style:num-suffix=\".\">"
           "<style:list-level-properties text:space-before=\"" + four_decimals(k * 0.1972) +
           "\" text:min-label-width=\"0.1965in\" /></text:list-level-style-number>";
  // The master page finds its layout by the name Mpm1, so both must keep the same name. The master
  // page called Standard is separate from the paragraph style of that name.
  out += "</text:list-style></office:styles>"
         "<office:automatic-styles><style:page-layout style:name=\"Mpm1\">"
         "<style:page-layout-properties fo:page-width=\"8.5in\" fo:page-height=\"11in\" fo:margin-top=\"1in\" "
         "fo:margin-bottom=\"1in\" fo:margin-left=\"1in\" fo:margin-right=\"1in\" "
         "style:print-orientation=\"portrait\" /></style:page-layout></office:automatic-styles>"
         "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"Mpm1\" />"
         "</office:master-styles></office:document-styles>";
  return out;
}

}  // namespace velorin::writers::odt
