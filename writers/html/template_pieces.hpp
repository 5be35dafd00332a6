// The parts the HTML page templates (HTML5, XHTML 1.0, slides) have in
// common: the head's meta elements, the math loader, the end of the head,
// the title block, the abstract and the end of the page.
#pragma once

#include <string_view>

namespace velorin::writers::html::template_pieces {

inline constexpr std::string_view kAuthorMeta = R"TPL($for(author-meta)$
  <meta name="author" content="$author-meta$" />
$endfor$
)TPL";

inline constexpr std::string_view kDatedMeta = R"TPL($if(date-meta)$
  <meta name="dcterms.date" content="$date-meta$" />
$endif$
)TPL";

inline constexpr std::string_view kKeywordsMeta = R"TPL($if(keywords)$
  <meta name="keywords" content="$for(keywords)$$keywords$$sep$, $endfor$" />
$endif$
)TPL";

inline constexpr std::string_view kDescriptionMeta = R"TPL($if(description)$
  <meta name="description" content="$description$" />
$endif$
)TPL";

inline constexpr std::string_view kTitle = R"TPL(  <title>$if(title-prefix)$$title-prefix$ – $endif$$pagetitle$</title>
)TPL";

inline constexpr std::string_view kHighlightingCss = R"TPL($if(highlighting-css)$
$highlighting-css$
$endif$
)TPL";

inline constexpr std::string_view kMathjax = R"TPL($if(mathjaxurl)$
  <script defer="" src="$mathjaxurl$" type="text/javascript"></script>
$endif$
)TPL";

// Renders every math span once the page is loaded.
inline constexpr std::string_view kKatexRender = R"TPL(    document.addEventListener("DOMContentLoaded", function () {
      document.querySelectorAll("span.math").forEach(function (el) {
        katex.render(el.textContent, el, {
          displayMode: el.classList.contains("display"),
          throwOnError: false,
          macros: {}
        });
      });
    });
)TPL";

inline constexpr std::string_view kHeadEnd = R"TPL($for(header-includes)$
  $header-includes$
$endfor$
</head>
<body>
)TPL";

inline constexpr std::string_view kIncludeBefore = R"TPL($for(include-before)$
$include-before$
$endfor$
)TPL";

// The title, subtitle and authors of the title block (a page's header, a
// slide show's title slide), and its date.
inline constexpr std::string_view kTitleBlock = R"TPL(<h1 class="title">$title$</h1>
$if(subtitle)$
<p class="subtitle">$subtitle$</p>
$endif$
$for(author)$
<p class="author">$author$</p>
$endfor$
)TPL";

inline constexpr std::string_view kTitleBlockDate = R"TPL($if(date)$
<p class="date">$date$</p>
$endif$
)TPL";

inline constexpr std::string_view kAbstract = R"TPL($if(abstract)$
<div class="abstract">
<div class="abstract-title">Abstract</div>
$abstract$
</div>
$endif$
)TPL";

inline constexpr std::string_view kPageEnd = R"TPL($for(include-after)$
$include-after$
$endfor$
</body>
</html>
)TPL";

}  // namespace velorin::writers::html::template_pieces
