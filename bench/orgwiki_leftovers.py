#!/usr/bin/env python3
"""Times the paths of the Org, Jira and MediaWiki mends on hostile input:
citation prefixes and suffixes full of links and notes, scripts and quotes
after white space of other kinds, Org emphasis whose marks stand before
spaces (Org output), Jira rows of one-line code, noformat and colour
blocks, closed and not, and MediaWiki templates around verbatim regions.

Each case prints the best of three conversions at three sizes; the times
double with the size when the work is linear.

    PYTHONPATH=build/python python bench/orgwiki_leftovers.py [N]
"""
import json
import sys

from _common import doubling_rows


def emphasis_doc(n):
    # One bold run holding n of its own marks before spaces.
    words = []
    for _ in range(n):
        words += [{"t": "Str", "c": "a*"}, {"t": "Space"}]
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {},
                       "blocks": [{"t": "Para", "c": [{"t": "Strong", "c": words}]}]})


def nested_emphasis_html(d):
    # Bold and italic in turn, d deep, each holding a mark before a space.
    opens = "".join("<b>a* " if i % 2 else "<i>a/ " for i in range(d))
    return opens + "z" + "".join("</b>" if i % 2 else "</i>" for i in reversed(range(d)))


CASES = {
    "org citation parts": ("org", "json", lambda n: "[cite:see [[x]] [fn:1] " * 1 + "p. [[y]] @@h:v@@ <<t>> " * (n // 24)
                           + "@a " + "[fn::n] http://z.org *b* " * (n // 26) + "]"),
    "org scripts after NEL": ("org", "json", lambda n: "x\u0085^2 a\u2028_b " * (n // 12)),
    "org quotes, ZWSP": ("org+smart", "json", lambda n: "\"\u200ba '\u2028b " * (n // 8)),
    "org writer, marks in bold": ("json", "org", lambda n: emphasis_doc(n // 4)),
    "org writer, nested marks": ("html", "org", lambda n: nested_emphasis_html(n // 100)),
    "jira one-line bodies": ("jira", "json", lambda n: "|{noformat}a|b{noformat}|{code}c|d{code}|{color:red}e|f{color}|\n"
                             * (n // 60)),
    "jira unclosed openers": ("jira", "json", lambda n: "|" + "{noformat}{code}{color:red}x|" * (n // 30) + "\n"),
    "mediawiki nowiki in template": ("mediawiki", "json", lambda n: "{{a|" + "<nowiki>}}</nowiki>" * (n // 20) + "}}"),
    "mediawiki unclosed nowiki": ("mediawiki", "json", lambda n: "{{a|<nowiki>" * (n // 12)),
    "mediawiki pre runs": ("mediawiki", "json", lambda n: "x {{a|<pre>{{</pre>}} " * (n // 22)),
}

if __name__ == "__main__":
    top = int(sys.argv[1]) if len(sys.argv) > 1 else 400_000
    doubling_rows(CASES, [top // 4, top // 2, top])
