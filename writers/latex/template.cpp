// The default document template of the LaTeX writer. Beyond the classic
// preamble it loads what the writer may emit (soul's \ul and \st, svg
// images, multirow and array column types, fancyvrb verbatim in notes) and
// defines \verodubounded, which shrinks a picture without a given size to
// the line width and text height but never enlarges it. The default link
// colours are dvips names, which xcolor knows only with that option.
#include "writers/common/joined_text.hpp"
#include "writers/latex/latex.hpp"
#include "writers/latex/template_pieces.hpp"

namespace velorin::writers::latex {

namespace {

namespace tp = template_pieces;

constexpr std::string_view kClass = R"TEX(\documentclass[
$if(fontsize)$
  $fontsize$,
$endif$
$if(papersize)$
  $papersize$paper,
$endif$
$for(classoption)$
  $classoption$$sep$,
$endfor$
]{$if(documentclass)$$documentclass$$else$article$endif$}
\PassOptionsToPackage{dvipsnames}{xcolor}
\usepackage{amsmath,amssymb}
$if(fontfamily)$
\usepackage[$for(fontfamilyoptions)$$fontfamilyoptions$$sep$,$endfor$]{$fontfamily$}
$else$
\usepackage{lmodern}
$endif$
\usepackage[T1]{fontenc}
\usepackage[utf8]{inputenc}
\usepackage{textcomp}
)TEX";

constexpr std::string_view kTables = R"TEX(\usepackage{longtable,booktabs}
\usepackage{array,calc,multirow,fancyvrb,soul,svg}
)TEX";

constexpr std::string_view kTypography = R"TEX(\usepackage{upquote}
\IfFileExists{microtype.sty}{\usepackage{microtype}}{}
\usepackage{xcolor}
)TEX";

constexpr std::string_view kLayout = R"TEX($if(geometry)$
\usepackage[$for(geometry)$$geometry$$sep$,$endfor$]{geometry}
$endif$
$if(linestretch)$
\usepackage{setspace}
\setstretch{$linestretch$}
$endif$
$if(numbersections)$
\setcounter{secnumdepth}{$if(secnumdepth)$$secnumdepth$$else$5$endif$}
$endif$
\providecommand{\tightlist}{%
  \setlength{\itemsep}{0pt}\setlength{\parskip}{0pt}}
\usepackage{hyperref}
)TEX";

constexpr std::string_view kTitleData = R"TEX(\urlstyle{same}
\VerbatimFootnotes
$for(header-includes)$
$header-includes$
$endfor$
$if(title)$
\title{$title$$if(thanks)$\thanks{$thanks$}$endif$$if(subtitle)$\\
\large $subtitle$$endif$}
$endif$
\author{$for(author)$$author$$sep$ \and $endfor$}
\date{$date$}
)TEX";

constexpr std::string_view kTitle = R"TEX($if(title)$
\maketitle
$endif$
)TEX";

constexpr std::string_view kTocStart = R"TEX($if(toc)$
$if(toc-title)$
\renewcommand*\contentsname{$toc-title$}
$endif$
{
$if(toccolor)$
\hypersetup{linkcolor=$toccolor$}
$endif$
)TEX";

constexpr std::string_view kTocEnd = R"TEX(}
$endif$
)TEX";

}  // namespace

std::string_view latex_template() {
  return common::joined_text<kClass, tp::kBoundedPicture, kTables, tp::kFallbacks, kTypography, tp::kVerbatimBreaks,
                             tp::kCodeMacros, kLayout,
                             tp::kHyperSetup, kTitleData, tp::kDocumentStart, kTitle, tp::kAbstract, kTocStart,
                             tp::kTocDepth, kTocEnd, tp::kDocumentEnd>;
}

}  // namespace velorin::writers::latex
