// The Beamer writer's template and its questions.
#include <gtest/gtest.h>

#include "writers/beamer/beamer.hpp"

using velorin::writers::beamer::BeamerWriter;

// Each line is searched for with its trailing newline, so a hit must end a template line and a
// longer line with the same beginning does not count.
TEST(BeamerWriter, TemplateLoadsWhatFramesHold) {
  BeamerWriter w;
  auto tmpl = w.default_template();
  // An assertion, not an expectation: the checks below read through the optional.
  ASSERT_TRUE(tmpl.has_value());
  EXPECT_EQ(tmpl->back(), '\n');
  for (std::string_view line : {"\\usepackage{longtable,booktabs,caption}\n", "\\newcounter{none}\n",
                                "\\usepackage{array,calc,multirow,fancyvrb,soul,svg}\n", "pdfcreator={velorin}}\n",
                                "\\usepackage[T2A,T1]{fontenc}%\n", "\\DeclareUnicodeCharacter{2003}{\\hspace{1em}}\n",
                                "\\RenewDocumentCommand\\includesvg{o m}{%\n"})
    EXPECT_NE(tmpl->find(line), std::string_view::npos) << line;
  EXPECT_EQ(w.meta_var_style(), velorin::core::MetaVarStyle::Latex);
  EXPECT_TRUE(w.renders_own_toc());
  EXPECT_TRUE(w.template_numbers_sections());
  // This answer mirrors the one above: the template numbers the sections, so the tree is left
  // without numbers.
  EXPECT_FALSE(w.numbers_sections_in_tree());
  EXPECT_FALSE(w.body_ends_with_newline());
}
