// The default document template of the LaTeX writer. Beyond the classic
// preamble it loads what the writer may emit (soul's \ul and \st, svg
// images, multirow and array column types, fancyvrb verbatim in notes) and
// defines \verodubounded, which shrinks a picture without a given size to
// the line width and text height but never enlarges it. The default link
// colours are dvips names, which xcolor knows only with that option.
#include "writers/latex/latex.hpp"

namespace velorin::writers::latex {

namespace {

constexpr std::string_view kTemplate = R"TEX(\documentclass[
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
\usepackage{graphicx}
\newsavebox\verodubox
\DeclareRobustCommand*{\verodubounded}[1]{%
  \sbox\verodubox{#1}%
  \ifdim\wd\verodubox>\linewidth
    \sbox\verodubox{\resizebox{\linewidth}{!}{\usebox\verodubox}}%
  \fi
  \ifdim\ht\verodubox>\textheight
    \sbox\verodubox{\resizebox{!}{\textheight}{\usebox\verodubox}}%
  \fi
  \usebox\verodubox}
\usepackage{longtable,booktabs}
\usepackage{array,calc,multirow,fancyvrb,soul,svg}
\usepackage{upquote}
\IfFileExists{microtype.sty}{\usepackage{microtype}}{}
\usepackage{xcolor}
$if(highlighting-macros)$
$highlighting-macros$
$endif$
$if(listings)$
\usepackage{listings}
\newcommand{\passthrough}[1]{#1}
\lstset{defaultdialect=[5.3]Lua}
\lstset{defaultdialect=[x86masm]Assembler}
$endif$
$if(geometry)$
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
\hypersetup{
$if(title-meta)$
  pdftitle={$title-meta$},
$endif$
$if(author-meta)$
  pdfauthor={$author-meta$},
$endif$
$if(lang)$
  pdflang={$lang$},
$endif$
$if(subject)$
  pdfsubject={$subject$},
$endif$
$if(keywords)$
  pdfkeywords={$for(keywords)$$keywords$$sep$, $endfor$},
$endif$
$if(colorlinks)$
  colorlinks=true,
  linkcolor={$if(linkcolor)$$linkcolor$$else$Maroon$endif$},
  filecolor={$if(filecolor)$$filecolor$$else$Maroon$endif$},
  citecolor={$if(citecolor)$$citecolor$$else$Blue$endif$},
  urlcolor={$if(urlcolor)$$urlcolor$$else$Blue$endif$},
$else$
  hidelinks,
$endif$
  pdfcreator={velorin}}
\urlstyle{same}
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
\begin{document}
$for(include-before)$
$include-before$
$endfor$
$if(title)$
\maketitle
$endif$
$if(abstract)$
\begin{abstract}
$abstract$
\end{abstract}
$endif$
$if(toc)$
$if(toc-title)$
\renewcommand*\contentsname{$toc-title$}
$endif$
{
$if(toccolor)$
\hypersetup{linkcolor=$toccolor$}
$endif$
\setcounter{tocdepth}{$if(toc-depth)$$toc-depth$$else$3$endif$}
\tableofcontents
}
$endif$
$if(lof)$
\listoffigures
$endif$
$if(lot)$
\listoftables
$endif$
$body$
$for(include-after)$
$include-after$
$endfor$
\end{document}
)TEX";

}  // namespace

std::string_view latex_template() { return kTemplate; }

}  // namespace velorin::writers::latex
