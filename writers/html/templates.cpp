// The page templates of the HTML writers.
#include "writers/common/joined_text.hpp"
#include "writers/html/html.hpp"
#include "writers/html/template_pieces.hpp"

namespace velorin::writers::html {

namespace {

namespace tp = template_pieces;

// ---- HTML5

constexpr std::string_view kHtml5Start = R"TPL(<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml"$if(lang)$ lang="$lang$" xml:lang="$lang$"$endif$$if(dir)$ dir="$dir$"$endif$>
<head>
  <meta charset="utf-8" />
  <meta name="generator" content="velorin" />
  <meta name="viewport" content="width=device-width, initial-scale=1.0, user-scalable=yes" />
)TPL";

// Leaves the style element open: kHighlightingCss is spliced in after it, and kHtml5Links writes
// the closing tag. The font size goes on html, so every em length below scales with it: at 20px
// the body's 40em column is 800px wide.
constexpr std::string_view kHtml5Style = R"TPL(  <style>
    html {
      color: #1f1f1f;
      background-color: #fcfcfc;
$if(fontsize)$
      font-size: $fontsize$;
$endif$
    }
    body {
      margin: 0 auto;
      max-width: 40em;
      padding: 2em 1.5em;
      line-height: 1.5;
      font-family: system-ui, -apple-system, "Segoe UI", "Noto Sans", "Helvetica Neue", Arial, sans-serif;
    }
    h1, h2, h3, h4 {
      line-height: 1.2;
      margin-top: 1.4em;
    }
    a, a:visited {
      color: #1f1f1f;
    }
    img {
      max-width: 100%;
    }
    code {
      font-family: ui-monospace, "Cascadia Mono", "DejaVu Sans Mono", Menlo, Consolas, monospace;
      font-size: 90%;
    }
    pre {
      padding: 0.8em 1em;
      background-color: #f2f2f2;
      border-radius: 4px;
      overflow: auto;
    }
    blockquote {
      margin: 1em 0;
      padding-left: 1em;
      border-left: 3px solid #c8c8c8;
      color: #555555;
    }
    table {
      border-collapse: collapse;
      margin: 1em 0;
    }
    th, td {
      border-bottom: 1px solid #c8c8c8;
      padding: 0.25em 0.6em;
      text-align: left;
    }
    .title, .subtitle, .author, .date {
      text-align: center;
    }
    .abstract {
      margin: 2em 1.5em;
    }
    .abstract-title {
      font-weight: bold;
      text-align: center;
    }
)TPL";

// The linked stylesheets come after the built-in rules, so at equal specificity theirs win. Each
// css value gives one link.
constexpr std::string_view kHtml5Links = R"TPL(  </style>
$for(css)$
  <link rel="stylesheet" href="$css$" />
$endfor$
)TPL";

// Opens both the katex condition and an inline script that kKatexRender fills and kHtml5KatexEnd
// closes. The file name is joined directly to katexurl, so the value has to end in a slash:
// "lib/katex/" gives "lib/katex/katex.min.js". A deferred script runs before DOMContentLoaded
// fires, so katex is defined by the time the listener uses it.
constexpr std::string_view kHtml5KatexStart = R"TPL($if(katex)$
  <script defer="" src="$katexurl$katex.min.js"></script>
  <script>
)TPL";

constexpr std::string_view kHtml5KatexEnd = R"TPL(  </script>
  <link rel="stylesheet" href="$katexurl$katex.min.css" />
$endif$
)TPL";

// The condition and the header element stay open until kHtml5Toc, so subtitle, authors, date and
// abstract appear only when there is a title.
constexpr std::string_view kHtml5Header = R"TPL($if(title)$
<header id="title-block-header">
)TPL";

// The closing tag stands before $endif$, so an untitled page gets neither half of the header. The
// contents and the body lie outside that condition.
constexpr std::string_view kHtml5Toc = R"TPL(</header>
$endif$
$if(toc)$
<nav id="TOC" role="doc-toc">
$if(toc-title)$
<h2 id="toc-title">$toc-title$</h2>
$endif$
$toc$
</nav>
$endif$
$body$
)TPL";

// Order matters: some pieces open a tag or a condition that a later one closes, so they can't be
// moved or dropped singly. Each piece ends with a line feed, so the next starts on its own line.
constexpr std::string_view kHtml5 = common::joined_text<
    kHtml5Start, tp::kAuthorMeta, tp::kDatedMeta, tp::kKeywordsMeta, tp::kDescriptionMeta, tp::kTitle,
    kHtml5Style, tp::kHighlightingCss, kHtml5Links, tp::kMathjax, kHtml5KatexStart, tp::kKatexRender,
    kHtml5KatexEnd, tp::kHeadEnd, tp::kIncludeBefore, kHtml5Header, tp::kTitleBlock,
    tp::kTitleBlockDate, tp::kAbstract, kHtml5Toc, tp::kPageEnd>;

// ---- XHTML 1.0

constexpr std::string_view kHtml4Start = R"TPL(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"$if(lang)$ lang="$lang$" xml:lang="$lang$"$endif$$if(dir)$ dir="$dir$"$endif$>
<head>
  <meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
  <meta http-equiv="Content-Style-Type" content="text/css" />
  <meta name="generator" content="velorin" />
)TPL";

// Takes the place of kDatedMeta: same variable, but the plain name "date".
constexpr std::string_view kHtml4DateMeta = R"TPL($if(date-meta)$
  <meta name="date" content="$date-meta$" />
$endif$
)TPL";

// Here the font size is set on body itself, whose own em lengths follow it. The element again
// stays open for the highlighting rules, until kHtml4Links.
constexpr std::string_view kHtml4Style = R"TPL(  <style type="text/css">
    body {
      margin: 0 auto;
      max-width: 40em;
      padding: 2em 1.5em;
      font-family: sans-serif;
      color: #1f1f1f;
$if(fontsize)$
      font-size: $fontsize$;
$endif$
    }
    h1, h2, h3, h4 { line-height: 1.2; }
    pre { padding: 0.8em 1em; background-color: #f2f2f2; }
    blockquote { padding-left: 1em; border-left: 3px solid #c8c8c8; }
    table { border-collapse: collapse; }
    .title, .subtitle, .author, .date { text-align: center; }
)TPL";

constexpr std::string_view kHtml4Links = R"TPL(  </style>
$for(css)$
  <link rel="stylesheet" href="$css$" type="text/css" />
$endfor$
)TPL";

// XHTML 1.0 requires the type attribute on script. The shared render code holds no < or &, so it
// needs no CDATA section when parsed as XML.
constexpr std::string_view kHtml4KatexStart = R"TPL($if(katex)$
  <script defer="" src="$katexurl$katex.min.js" type="text/javascript"></script>
  <script type="text/javascript">
)TPL";

constexpr std::string_view kHtml4KatexEnd = R"TPL(  </script>
  <link rel="stylesheet" href="$katexurl$katex.min.css" type="text/css" />
$endif$
)TPL";

// Stands in for both kTitleBlock and kTitleBlockDate, with headings instead of paragraphs but the
// same class names, which the style rules select. The div and the title condition end in
// kHtml4Toc.
constexpr std::string_view kHtml4Title = R"TPL($if(title)$
<div id="header">
<h1 class="title">$title$</h1>
$if(subtitle)$
<h1 class="subtitle">$subtitle$</h1>
$endif$
$for(author)$
<h2 class="author">$author$</h2>
$endfor$
$if(date)$
<h3 class="date">$date$</h3>
$endif$
)TPL";

// XHTML 1.0 has no nav element, hence the div; toc-title is not used here.
constexpr std::string_view kHtml4Toc = R"TPL(</div>
$endif$
$if(toc)$
<div id="TOC">
$toc$
</div>
$endif$
$body$
)TPL";

constexpr std::string_view kHtml4 = common::joined_text<
    kHtml4Start, tp::kAuthorMeta, kHtml4DateMeta, tp::kKeywordsMeta, tp::kDescriptionMeta, tp::kTitle,
    kHtml4Style, tp::kHighlightingCss, kHtml4Links, tp::kMathjax, kHtml4KatexStart, tp::kKatexRender,
    kHtml4KatexEnd, tp::kHeadEnd, tp::kIncludeBefore, kHtml4Title, tp::kAbstract, kHtml4Toc, tp::kPageEnd>;

}  // namespace

// The view refers to static storage and stays valid for the whole run; its placeholders are still
// unexpanded.
std::string_view html5_template() { return kHtml5; }
std::string_view html4_template() { return kHtml4; }

}  // namespace velorin::writers::html
