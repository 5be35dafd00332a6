// The parts the LaTeX and Beamer document templates have in common: the
// fallbacks for what pdflatex would stop on, the bounded picture box, the
// code macros, the PDF metadata and the frame of the document body.
#pragma once

#include <string_view>

namespace velorin::writers::latex::template_pieces {

// What keeps pdflatex going on text and pictures the document cannot
// promise: Cyrillic in its own encoding and Greek through textalpha where
// TeX Live has them (Greek symbol variants, which 8-bit fonts lack, set as
// their letters) (the Latin Modern families have no Cyrillic, so the
// Computer Modern shapes stand in, small capitals for the slanted ones they
// lack; a letter of either encoding is set in it from any other), the
// Unicode spaces as spaces of their widths (breakable where Unicode lets
// them break), a character no loaded encoding has shown as its code point
// with a warning, and a picture whose file is missing (or an SVG whose
// converted form is) shown as its description, or its file name when it
// has none. Both templates load it after fontenc, inputenc, graphicx and
// svg.
inline constexpr std::string_view kFallbacks = R"TEX(\makeatletter
\def\verodu@cyrillicfamily#1#2{%
  \LoadFontDefinitionFile{T2A}{#2}%
  \DeclareFontFamily{T2A}{#1}{}%
  \@for\verodu@series:=m,b,bx\do{%
    \@for\verodu@shape:=n,it,sl,sc,ui,scit,scsl\do{%
      \edef\verodu@target{\verodu@shape}%
      \ifcsname T2A/#2/\verodu@series/\verodu@target\endcsname\else\def\verodu@target{sc}\fi
      \ifcsname T2A/#2/\verodu@series/\verodu@target\endcsname
        \edef\verodu@tmp{\noexpand\DeclareFontShape{T2A}{#1}{\verodu@series}{\verodu@shape}%
          {<->ssub*#2/\verodu@series/\verodu@target}{}}%
        \verodu@tmp
      \fi}}}
\IfFileExists{t2aenc.def}{%
  \usepackage[T2A,T1]{fontenc}%
  \verodu@cyrillicfamily{lmr}{cmr}%
  \verodu@cyrillicfamily{lmss}{cmss}%
  \verodu@cyrillicfamily{lmtt}{cmtt}}{}
\IfFileExists{textalpha.sty}{\usepackage[normalize-symbols]{textalpha}}{}
\DeclareUnicodeCharacter{2000}{\hspace{.5em}}
\DeclareUnicodeCharacter{2001}{\hspace{1em}}
\DeclareUnicodeCharacter{2002}{\hspace{.5em}}
\DeclareUnicodeCharacter{2003}{\hspace{1em}}
\DeclareUnicodeCharacter{2004}{\hspace{.33333em}}
\DeclareUnicodeCharacter{2005}{\hspace{.25em}}
\DeclareUnicodeCharacter{2006}{\hspace{.16667em}}
\DeclareUnicodeCharacter{2007}{\nobreak\hphantom{0}\nobreak}
\DeclareUnicodeCharacter{2008}{\hspace{.2em}}
\DeclareUnicodeCharacter{2009}{\hspace{.16667em}}
\DeclareUnicodeCharacter{200A}{\hspace{.08333em}}
\DeclareUnicodeCharacter{200B}{\hspace{0pt}}
\DeclareUnicodeCharacter{202F}{\nobreak\hspace{.16667em}\nobreak}
\DeclareUnicodeCharacter{205F}{\hspace{.22222em}}
\DeclareUnicodeCharacter{2060}{\nobreak}
\DeclareUnicodeCharacter{3000}{\hspace{1em}}
\ExplSyntaxOn
\cs_set_eq:NN \__verodu_unavailable:N \TextSymbolUnavailable
\cs_set_protected:Npn \TextSymbolUnavailable #1
  {
    \cs_if_exist:cTF { T2A \token_to_str:N #1 }
      { \__verodu_use:nN { T2A } #1 }
      {
        \cs_if_exist:cTF { LGR \token_to_str:N #1 }
          { \__verodu_use:nN { LGR } #1 }
          { \__verodu_unavailable:N #1 }
      }
  }
\cs_new_protected:Npn \__verodu_use:nN #1 #2
  {
    \exp_args:Nc \token_if_chardef:NTF { #1 \token_to_str:N #2 }
      { \UseTextSymbol { #1 } #2 }
      { \UseTextAccent { #1 } #2 }
  }
\ExplSyntaxOff
\def\UTFviii@undefined@err#1{%
  \@latex@warning{Unicode character \expandafter\UTFviii@splitcsname\string#1\relax
    \MessageBreak has no glyph: its code point is shown}%
  \mbox{[\expandafter\verodu@codepoint\string#1\relax]}}
\def\verodu@codepoint#1:#2\relax{\UTFviii@hexcodepoint{\the\numexpr\decode@UTFviii#2\relax}}
\newif\ifverodu@found
\newsavebox\verodu@box
{\catcode`\#=12 \gdef\verodu@hash{#}}
\def\verodu@find#1#2{%
  \global\verodu@foundfalse
  \begingroup
  \let\%\@percentchar\let\#\verodu@hash
  \ifx\Ginput@path\@undefined\else\let\input@path\Ginput@path\fi
  % The file as named counts only when graphicx has a rule for its
  % extension (not for .wmf, .emf or .gif, or a name without one).
  \filename@parse{#1}%
  \ifx\filename@ext\relax\else
    \@ifundefined{Gin@rule@.\filename@ext}{\@ifundefined{Gin@rule@*}{}{\verodu@exists{#1}}}%
      {\verodu@exists{#1}}%
  \fi
  \@for\verodu@ext:=#2\do{\verodu@exists{#1\verodu@ext}}%
  \endgroup}
\def\verodu@exists#1{\IfFileExists{#1}{\global\verodu@foundtrue}{}}
\ExplSyntaxOn
\tl_new:N \l__verodu_alt_tl
\keys_define:nn { verodu / picture } { alt .tl_set:N = \l__verodu_alt_tl }
\cs_new_protected:Npn \verodu@nopicture #1 #2
  {
    \group_begin:
    \tl_clear:N \l__verodu_alt_tl
    \keys_set_known:nn { verodu / picture } { #1 }
    \tl_if_empty:NTF \l__verodu_alt_tl { \nolinkurl { #2 } } { \l__verodu_alt_tl }
    \group_end:
  }
\ExplSyntaxOff
\NewCommandCopy\verodu@includegraphics\includegraphics
\RenewDocumentCommand\includegraphics{s d<> o o m}{%
  \verodu@find{#5}{\Gin@extensions}%
  \ifverodu@found
    \IfBooleanTF{#1}{\def\verodu@tmp{\verodu@includegraphics*}}{\def\verodu@tmp{\verodu@includegraphics}}%
    \IfValueT{#2}{\expandafter\def\expandafter\verodu@tmp\expandafter{\verodu@tmp<#2>}}%
    \IfValueTF{#4}{\verodu@tmp[#3][#4]{#5}}{\IfValueTF{#3}{\verodu@tmp[#3]{#5}}{\verodu@tmp{#5}}}%
  \else
    \IfValueTF{#3}{\verodu@nopicture{#3}{#5}}{\verodu@nopicture{}{#5}}%
  \fi}
\renewcommand*\svg@file@missing[3][]{\global\verodu@foundfalse
  \PackageWarning{svg}{The picture or its converted form is missing:\MessageBreak its description is shown}}
\NewCommandCopy\verodu@includesvg\includesvg
\RenewDocumentCommand\includesvg{o m}{%
  \global\verodu@foundtrue
  \sbox\verodu@box{\IfValueTF{#1}{\verodu@includesvg[#1]{#2}}{\verodu@includesvg{#2}}}%
  \ifverodu@found\usebox\verodu@box
  \else\IfValueTF{#1}{\verodu@nopicture{#1}{#2}}{\verodu@nopicture{}{#2}}\fi}
\makeatother
)TEX";

// \verodubounded shrinks a picture without a given size to the line width
// and text height, never enlarging it.
inline constexpr std::string_view kBoundedPicture = R"TEX(\usepackage{graphicx}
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
)TEX";

// Code in fancyvrb's Verbatim keeps its tab stops, and its lines longer
// than the text's width break at the edge, marked, where TeX Live has
// fvextra (the writers choose Verbatim for such code).
inline constexpr std::string_view kVerbatimBreaks = R"TEX(\fvset{obeytabs,tabsize=8}
\IfFileExists{fvextra.sty}{\usepackage{fvextra}\fvset{breaklines,breakanywhere}}{}
)TEX";

inline constexpr std::string_view kCodeMacros = R"TEX($if(highlighting-macros)$
$highlighting-macros$
$endif$
$if(listings)$
\usepackage{listings}
\newcommand{\passthrough}[1]{#1}
\lstset{defaultdialect=[5.3]Lua}
\lstset{defaultdialect=[x86masm]Assembler}
$endif$
)TEX";

// The PDF metadata and link colours.
inline constexpr std::string_view kHyperSetup = R"TEX(\hypersetup{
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
)TEX";

inline constexpr std::string_view kDocumentStart = R"TEX(\begin{document}
$for(include-before)$
$include-before$
$endfor$
)TEX";

inline constexpr std::string_view kAbstract = R"TEX($if(abstract)$
\begin{abstract}
$abstract$
\end{abstract}
$endif$
)TEX";

inline constexpr std::string_view kTocDepth = R"TEX(\setcounter{tocdepth}{$if(toc-depth)$$toc-depth$$else$3$endif$}
\tableofcontents
)TEX";

inline constexpr std::string_view kDocumentEnd = R"TEX($if(lof)$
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

}  // namespace velorin::writers::latex::template_pieces
