// The default document template of the Beamer writer. Beyond the classic
// preamble it loads what frames may hold: longtable with booktabs rules and
// captions (the uncaptioned wrapper names the counter "none"), multirow and
// array column types, soul's \ul and \st, svg images, fancyvrb, and the
// \verodubounded picture box of the LaTeX template. Footnotes may hold
// several paragraphs, and headings in lists and quotes inside frames may
// use the two run-in levels the class leaves out. The dvips colour names
// must reach xcolor before the class loads it.
#include "writers/beamer/beamer.hpp"

#include <string>

#include "writers/latex/latex.hpp"

namespace velorin::writers::beamer {

namespace {

constexpr std::string_view kHead = R"TEX(\PassOptionsToPackage{dvipsnames}{xcolor}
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
\usepackage{longtable,booktabs,caption}
\usepackage{array,calc,multirow,fancyvrb,soul,svg}
)TEX";

constexpr std::string_view kTail = R"TEX(\newcounter{none}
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
$if(highlighting-macros)$
$highlighting-macros$
$endif$
$if(listings)$
\usepackage{listings}
\newcommand{\passthrough}[1]{#1}
\lstset{defaultdialect=[5.3]Lua}
\lstset{defaultdialect=[x86masm]Assembler}
$endif$
)TEX";

constexpr std::string_view kTailEnd = R"TEX(\makeatletter
\long\def\@makefntext#1{\def\insertfootnotetext{#1}\def\insertfootnotemark{\@makefnmark}%
  \usebeamertemplate***{footnote}}
\providecommand\paragraph{\@startsection{paragraph}{4}{\z@}{1ex}{-1em}{\normalfont\bfseries}}
\providecommand\subparagraph{\@startsection{subparagraph}{5}{\z@}{1ex}{-1em}{\normalfont\bfseries}}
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
\begin{document}
$for(include-before)$
$include-before$
$endfor$
$if(title)$
\frame{\titlepage}
$endif$
$if(abstract)$
\begin{abstract}
$abstract$
\end{abstract}
$endif$
$if(toc)$
\begin{frame}[allowframebreaks]
$if(toc-title)$
\frametitle{$toc-title$}
$endif$
\setcounter{tocdepth}{$if(toc-depth)$$toc-depth$$else$3$endif$}
\tableofcontents
\end{frame}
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

std::optional<std::string_view> BeamerWriter::default_template() const {
  static const std::string text = std::string(kHead) + std::string(latex::preamble_fallbacks()) + std::string(kTail) +
                                 std::string(latex::hyperref_setup()) + std::string(kTailEnd);
  return text;
}

}  // namespace velorin::writers::beamer
