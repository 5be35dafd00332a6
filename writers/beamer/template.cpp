// The default document template of the Beamer writer. Beyond the classic
// preamble it loads what frames may hold: longtable with booktabs rules and
// captions (the uncaptioned wrapper names the counter "none"), multirow and
// array column types, soul's \ul and \st, svg images, fancyvrb, and the
// \verodubounded picture box of the LaTeX template. Footnotes may hold
// several paragraphs, and headings in lists, quotes and figures inside frames
// may use the two levels the class leaves out, set on lines of their own: a
// run-in heading still pending at a figure's caption stops pdflatex. The dvips colour names
// must reach xcolor before the class loads it.
#include "writers/beamer/beamer.hpp"

#include "writers/common/joined_text.hpp"
#include "writers/latex/template_pieces.hpp"

namespace velorin::writers::beamer {

namespace {

namespace tp = latex::template_pieces;

constexpr std::string_view kClass = R"TEX(\PassOptionsToPackage{dvipsnames}{xcolor}
\documentclass[
$if(fontsize)$
  $fontsize$,
$endif$
$for(classoption)$
  $classoption$$sep$,
$endfor$
]{beamer}
$if(theme)$
\usetheme{$theme$}
$endif$
$if(colortheme)$
\usecolortheme{$colortheme$}
$endif$
\usepackage{amsmath,amssymb}
\usepackage[T1]{fontenc}
\usepackage[utf8]{inputenc}
)TEX";

constexpr std::string_view kTables = R"TEX(\usepackage{longtable,booktabs,caption}
\usepackage{array,calc,multirow,fancyvrb,soul,svg}
)TEX";

constexpr std::string_view kLayout = R"TEX(\newcounter{none}
$if(geometry)$
\geometry{$for(geometry)$$geometry$$sep$,$endfor$}
$endif$
$if(fontfamily)$
\usepackage[$for(fontfamilyoptions)$$fontfamilyoptions$$sep$,$endfor$]{$fontfamily$}
$endif$
$if(linestretch)$
\usepackage{setspace}
\setstretch{$linestretch$}
$endif$
\providecommand{\tightlist}{%
  \setlength{\itemsep}{0pt}\setlength{\parskip}{0pt}}
)TEX";

constexpr std::string_view kTitleData = R"TEX(\makeatletter
\long\def\@makefntext#1{\def\insertfootnotetext{#1}\def\insertfootnotemark{\@makefnmark}%
  \usebeamertemplate***{footnote}}
\providecommand\paragraph{\@startsection{paragraph}{4}{\z@}{1ex}{0.5ex}{\normalfont\bfseries}}
\providecommand\subparagraph{\@startsection{subparagraph}{5}{\z@}{1ex}{0.5ex}{\normalfont\bfseries}}
\@ifundefined{c@paragraph}{\newcounter{paragraph}}{}
\@ifundefined{c@subparagraph}{\newcounter{subparagraph}}{}
\makeatother
$for(header-includes)$
$header-includes$
$endfor$
$if(title)$
\title{$title$$if(thanks)$\thanks{$thanks$}$endif$}
$endif$
$if(subtitle)$
\subtitle{$subtitle$}
$endif$
$if(author)$
\author{$for(author)$$author$$sep$ \and $endfor$}
$endif$
\date{$date$}
$if(institute)$
\institute{$for(institute)$$institute$$sep$ \and $endfor$}
$endif$
)TEX";

constexpr std::string_view kTitle = R"TEX($if(title)$
\frame{\titlepage}
$endif$
)TEX";

constexpr std::string_view kTocStart = R"TEX($if(toc)$
\begin{frame}[allowframebreaks]
$if(toc-title)$
\frametitle{$toc-title$}
$endif$
)TEX";

constexpr std::string_view kTocEnd = R"TEX(\end{frame}
$endif$
)TEX";

}  // namespace

std::optional<std::string_view> BeamerWriter::default_template() const {
  return common::joined_text<kClass, tp::kBoundedPicture, kTables, tp::kVerbatimBreaks, tp::kFallbacks, kLayout,
                             tp::kCodeMacros,
                             tp::kHyperSetup, kTitleData, tp::kDocumentStart, kTitle, tp::kAbstract, kTocStart,
                             tp::kTocDepth, kTocEnd, tp::kDocumentEnd>;
}

}  // namespace velorin::writers::beamer
