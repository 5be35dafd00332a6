"""Standalone output through templates and partials, the template variables and
metadata merging, observed through the json writer (whose metadata renderings
are whole JSON documents)."""
import json

import pytest

from _velorin import convert
from docjson import EMPTY, doc_json, error_of, header, meta_str, para


def rendered(text):
    """What the json writer makes of a metadata text."""
    return doc_json([{"t": "Plain", "c": [{"t": "Str", "c": text}]}])


def run(template, src=EMPTY, **kwargs):
    return convert("json", "json", src, template=template, **kwargs)


class TestTemplates:
    def test_template_alone_asks_for_standalone(self):
        assert run("[$body$]") == f"[{EMPTY}]"

    def test_standalone_without_any_template_is_the_body(self):
        assert convert("json", "json", EMPTY, standalone=True) == EMPTY

    @pytest.mark.parametrize(
        "template, out",
        [("end\n\n\n", "end\n"), ("end", "end"), ("\n\n", "\n"), ("", ""),
         ("end\r\n\n", "end\r\n"), ("end\n \n", "end\n \n")],
    )
    def test_trailing_line_feeds(self, template, out):
        assert run(template) == out

    def test_template_errors(self):
        assert error_of("json", "json", EMPTY, template="$if(x)$") .startswith(
            "template error: ")
        # The input is read before the template is looked at.
        assert error_of("json", "json", "{}", template="$if(x)$").startswith("JSON error: ")

    def test_missing_partial_without_directories(self):
        assert error_of("json", "json", EMPTY, template="$head()$") == (
            "template error: partial `head` could not be found")


class TestPartials:
    def test_partial_from_template_dir_with_format_extension(self, tmp_path):
        (tmp_path / "head.json").write_text("H:$v$\n")
        out = run("$head()$|$body$", template_dir=str(tmp_path), variables=[("v", "1")])
        assert out == f"H:1|{EMPTY}"

    def test_extension_is_the_base_name_as_written(self, tmp_path):
        (tmp_path / "p.json").write_text("json-partial")
        out = convert("json", "json+east_asian_line_breaks", EMPTY, template="$p()$",
                      template_dir=str(tmp_path))
        assert out == "json-partial"

    @pytest.mark.parametrize(
        "name, file",
        [("p.tex", "p.tex"), ("notes.", "notes."), (".hidden", ".hidden.json"),
         ("sub/p", "sub/p.json"), ("sub.d/p", "sub.d/p.json")],
    )
    def test_partial_file_names(self, tmp_path, name, file):
        target = tmp_path / file
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text("found")
        assert run(f"${name}()$", template_dir=str(tmp_path)) == "found"

    def test_absolute_partial_name(self, tmp_path):
        (tmp_path / "abs.json").write_text("abs")
        other = tmp_path / "other"
        other.mkdir()
        assert run(f"${tmp_path}/abs()$", template_dir=str(other)) == "abs"

    def test_unreadable_partials_are_not_found(self, tmp_path):
        (tmp_path / "bad.json").write_bytes(b"\xff")
        (tmp_path / "dir.json").mkdir()
        for name in ("bad", "dir", "none"):
            assert error_of("json", "json", EMPTY, template=f"${name}()$",
                            template_dir=str(tmp_path)) == (
                f"template error: partial `{name}` could not be found")

    def test_directory_with_nul_is_not_cut_short(self, tmp_path):
        (tmp_path / "p.json").write_text("found")
        # Cut at the NUL, the joined path would name the file above.
        assert error_of("json", "json", EMPTY, template="$p()$",
                        template_dir=f"{tmp_path / 'p.json'}\x00") == (
            "template error: partial `p` could not be found")

    def test_partial_is_reread_on_every_call(self, tmp_path):
        p = tmp_path / "p.json"
        p.write_text("one")
        assert run("$p()$", template_dir=str(tmp_path)) == "one"
        p.write_text("two")
        assert run("$p()$", template_dir=str(tmp_path)) == "two"


class TestVariables:
    def test_meta_json_and_metadata_variables(self):
        src = doc_json(meta={
            "b": {"t": "MetaBool", "c": True},
            "a": {"t": "MetaList", "c": [meta_str("x"), meta_str("y")]},
        })
        out = run("$meta-json$")
        assert out == "{}"
        out = run("$meta-json$", src)
        assert out == json.dumps({"a": [rendered("x"), rendered("y")], "b": True},
                                 separators=(",", ":"), ensure_ascii=False)
        assert run("$for(a)$[$a$]$endfor$$if(b)$B$endif$", src) == (
            f"[{rendered('x')}][{rendered('y')}]B")

    def test_meta_json_escapes(self):
        src = doc_json(meta={"k": meta_str("line\nb\tc\x01é/\"\\")})
        out = run("$meta-json$", src)
        # The value is itself a JSON text, escaped once more.
        inner = rendered("line\nb\tc\x01é/\"\\")
        assert out == '{"k":' + json.dumps(inner, ensure_ascii=False) + "}"
        assert "\\u0001" in json.loads(out)["k"]

    def test_block_metadata_renders_as_blocks(self):
        src = doc_json(meta={"m": {"t": "MetaBlocks", "c": [para("p1"), para("p2")]}})
        assert run("$m$", src) == doc_json([para("p1"), para("p2")])

    def test_caller_variables(self):
        out = run("$for(a)$<$a$>$endfor$|$x$|$body$",
                  variables=[("a", "1"), ("a", "2"), ("a", "3"), ("x", "X"),
                             ("body", "B")])
        assert out == "<1><2><3>|X|B"

    def test_caller_variable_replaces_metadata_variable(self):
        src = doc_json(meta={"title": meta_str("T")})
        assert run("$title$", src) == rendered("T")
        assert run("$title$", src, variables=[("title", "X")]) == "X"

    def test_derived_variables_replace_metadata_of_that_name(self):
        src = doc_json(meta={"body": meta_str("M"), "toc-depth": meta_str("M")})
        assert run("$body$|$toc-depth$", src) == f"{src}|{rendered('M')}"
        assert run("$body$|$toc-depth$", src, toc=True) == f"{src}|3"

    @pytest.mark.parametrize(
        "kwargs, out",
        [
            ({}, "|||"),
            ({"math_method": "plain", "math_url": "u"}, "|||"),
            ({"math_method": "mathjax"}, "Y||J:|"),
            ({"math_method": "mathjax", "math_url": "http://m"}, "Y||J:http://m|"),
            ({"math_method": "katex", "math_url": "k"}, "|Y||K:k"),
            ({"math_url": "ignored"}, "|||"),
        ],
    )
    def test_math_variables(self, kwargs, out):
        t = ("$if(mathjax)$Y$endif$|$if(katex)$Y$endif$|"
             "$if(mathjax)$J:$mathjaxurl$$endif$|$if(katex)$K:$katexurl$$endif$")
        assert run(t, **kwargs) == out

    @pytest.mark.parametrize(
        "kwargs, out",
        [
            ({"toc": True}, "|3"),
            ({"toc": True, "toc_depth": 5}, "|5"),
            ({"toc_depth": 5}, "|"),
        ],
    )
    def test_toc_variables_without_headers(self, kwargs, out):
        assert run("$toc$|$toc-depth$", **kwargs) == out

    def test_toc_is_rendered_by_the_writer(self):
        src = doc_json([header(1, "a", "A"), header(2, "b", "B"), header(4, "c", "C")])
        out = run("$toc$", src, toc=True)
        toc = json.loads(out)["blocks"]
        assert len(toc) == 1 and toc[0]["t"] == "BulletList"
        text = json.dumps(toc)
        assert '"A"' in text and '"B"' in text and '"C"' not in text
        assert '"#a"' in text

    def test_number_sections_has_no_variable_for_json(self):
        assert run("$numbersections$", number_sections=True) == ""

    @pytest.mark.parametrize(
        "variables, out",
        [
            ([("linkcolor", "blue")], "true"),
            ([("linkcolor", "")], ""),
            ([("colorlinks", ""), ("urlcolor", "red")], "true"),
            ([("colorlinks", "no")], "no"),
            ([("toccolor", ""), ("citecolor", "x")], "true"),
        ],
    )
    def test_colorlinks(self, variables, out):
        assert run("$colorlinks$", variables=variables) == out


class TestMetadata:
    def test_caller_metadata_wins_and_adds(self):
        src = doc_json(meta={"title": meta_str("A"), "keep": meta_str("K")})
        out = convert("json", "json", src, metadata=[("title", "B"), ("new", "N")])
        assert json.loads(out)["meta"] == {
            "keep": meta_str("K"), "new": meta_str("N"), "title": meta_str("B")}

    def test_later_pair_wins(self):
        out = convert("json", "json", EMPTY, metadata=[("title", "A"), ("title", "B")])
        assert json.loads(out)["meta"] == {"title": meta_str("B")}

    def test_replaced_whole(self):
        src = doc_json(meta={"m": {"t": "MetaMap", "c": {"x": meta_str("1")}}})
        out = convert("json", "json", src, metadata=[("m", "s")])
        assert json.loads(out)["meta"] == {"m": meta_str("s")}

    def test_merged_metadata_reaches_the_template(self):
        assert run("$t$", metadata=[("t", "v")]) == rendered("v")
