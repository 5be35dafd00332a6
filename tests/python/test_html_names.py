"""Tag and attribute names of every length and case, words of every length
at the end of a text run, and input cut off inside a tag."""
import json
import string

import pytest

from _velorin import convert


def doc(html):
    return json.loads(convert("html", "json", html))


LETTERS = string.ascii_lowercase


@pytest.mark.parametrize("length", range(1, 12))
def test_attribute_names_lower_cased_at_every_length(length):
    # A capital (or a wider character's lower case) at each place of a name
    # of each length gives the name as written in lower case.
    name = LETTERS[:length]
    want = doc(f'<p><span {name}="v" id=x>a</span></p>')
    for at in range(length):
        upper = name[:at] + name[at].upper() + name[at + 1:]
        assert doc(f'<p><span {upper}="v" id=x>a</span></p>') == want, upper
        assert doc(f'<P><SPAN {upper}="v" ID=x>a</SPAN></P>') == want, upper
    attrs = want["blocks"][0]["c"][0]["c"][0][2]
    assert attrs == [[name, "v"]]


@pytest.mark.parametrize("stop", [" ", "\t", "\n", "/", ">", "="])
def test_attribute_name_ends_at_each_stop(stop):
    value = '="v"' if stop != "=" else '"v"'
    got = doc(f'<p><span abcde{stop}{value} id=x>a</span></p>')
    attrs = got["blocks"][0]["c"][0]["c"][0][2]
    assert attrs[0][0] == "abcde"


@pytest.mark.parametrize("name,shown", [
    ("\0", "\ufffd"), ("a\0b", "a\ufffdb"), ("A\0B", "a\ufffdb"), ("abcde\0\0", "abcde\ufffd\ufffd"),
    ("\u00c4\0", "\u00e4\ufffd"),
])
def test_nul_in_attribute_name_is_the_replacement_character(name, shown):
    # As in a value: a NUL byte never reaches the output.
    got = doc(f'<p><span {name}=1 id=x>a</span></p>')
    assert got["blocks"][0]["c"][0]["c"][0][2] == [[shown, "1"]]
    assert "\0" not in convert("html", "markdown", f"<h1 {name}=1>h</h1>")


def test_wide_characters_in_names_are_lower_cased():
    got = doc('<p><span data-ÄbcdÉfgh="v" id=x>a</span></p>')
    assert got["blocks"][0]["c"][0]["c"][0][2] == [["äbcdéfgh", "v"]]


@pytest.mark.parametrize("cut", range(1, 26))
def test_input_cut_inside_a_tag(cut):
    # Cut anywhere in the last tag, the text before it is kept and nothing
    # fails.
    html = "<p>one two</p><section class=abc>three</section>"
    text = json.dumps(doc(html[: len(html) - cut]))
    assert '"one"' in text and '"two"' in text


@pytest.mark.parametrize("length", range(1, 40))
def test_last_word_of_every_length(length):
    word = (LETTERS * 2)[:length]
    got = doc(f"<p>a {word}</p>")["blocks"][0]["c"]
    assert got[-1] == {"t": "Str", "c": word}
    got = doc(f"<p>{word} b</p>")["blocks"][0]["c"]
    assert got[0] == {"t": "Str", "c": word}


@pytest.mark.parametrize("implied,written", [
    ("<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"),
    ("<p>a<div>b</div>", "<p>a</p><div>b</div>"),
    ("<a href=x>a<a href=y>b</a>", "<a href=x>a</a><a href=y>b</a>"),
    ("<table><tr><td>a<td>b<tr><td>c</table>",
     "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"),
    ("<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>"),
    ("<h2>a<h3>b</h3>", "<h2>a</h2><h3>b</h3>"),
])
def test_start_tags_that_end_open_elements(implied, written):
    assert doc(implied) == doc(written)


def test_link_inside_formatting_inside_a_link_ends_it():
    # A browser ends the first link there; the bold carries on around the
    # second one, and both targets stay.
    assert doc("<a href=x><b>a<a href=y>b</a>c")["blocks"] == [{"t": "Plain", "c": [
        {"t": "Link", "c": [["", [], []], [{"t": "Strong", "c": [{"t": "Str", "c": "a"}]}], ["x", ""]]},
        {"t": "Strong", "c": [
            {"t": "Link", "c": [["", [], []], [{"t": "Str", "c": "b"}], ["y", ""]]},
            {"t": "Str", "c": "c"}]}]}]


LONG = "abcdefghijklmnopqrstu"


@pytest.mark.parametrize("value,classes", [
    ("x", ["x"]),
    (LONG, [LONG]),
    ("  a  ", ["a"]),
    ("a b", ["a", "b"]),
    ("a\tb\nc\fd\re\vf", ["a", "b", "c", "d", "e", "f"]),  # vertical tab too
    (LONG + " " + LONG + "\t" + LONG, [LONG] * 3),
    (LONG + "\x01" + LONG, [LONG + "\x01" + LONG]),  # a control byte is no space
    ("é " + LONG, ["é", LONG]),
    (LONG + "\u00a0" + LONG + "\u3000x", [LONG, LONG, "x"]),  # Unicode spaces
    (LONG + "é" + LONG, [LONG + "é" + LONG]),
])
def test_class_lists_split_at_white_space(value, classes):
    got = doc(f'<p><span class="{value}">a</span></p>')
    assert got["blocks"][0]["c"][0]["c"][0][1] == classes


@pytest.mark.parametrize("written", [
    "<div><p>a <em>b</em></p>c</div>",
    "<div><p>a <em>b</EM></p>c</DIV>",
    "<div><p>a <em>b</em ></p\t>c</div\n>",
    "<div><p>a <em>b</em x=y></p>c</div/>",
    "<div><p>a <em>b</e></em></p>c</div>",
    "<div><p>a <em>b</emx></em></p>c</div>",
])
def test_end_tags_however_written(written):
    assert doc(written) == doc("<div><p>a <em>b</em></p>c</div>")


@pytest.mark.parametrize("html", [
    "<p>a <x-é>b</x-é> c</p>",
    "<p>a <x-é>b</X-É> c</p>",
    "<p>a <x-É>b</x-é> c</p>",
])
def test_end_tags_of_wide_names(html):
    assert doc(html) == doc("<p>a <x-é>b</x-é> c</p>")


@pytest.mark.parametrize("cut", ["<p>a</p", "<p>a</", "<p>a</pre>", "<p><b>a</b", "<p>a</p>b</"])
def test_end_tag_cut_off(cut):
    # The text before it is kept (with what is left of the tag, when it
    # cannot be one).
    assert '"a' in json.dumps(doc(cut))
