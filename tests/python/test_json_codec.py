"""Document JSON read and written end to end: `convert("json", "json", ...)`.

Failure rows mark the expected byte offset with "@" in the input; the marker
is removed before the text is converted.
"""
import pytest

from _velorin import convert

DOC = '{"verodu-api-version":[],"blocks":[%s]}'
CANON = '{"verodu-api-version":[],"meta":{},"blocks":[%s]}'


def quotes(n, inner=""):
    """`inner` nested in n block quotes (tag before content)."""
    return '{"t":"BlockQuote","c":[' * n + inner + "]}" * n


def table_width(width):
    return ('{"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},%s]],'
            '[["",[],[]],[]],[],[["",[],[]],[]]]}' % width)


def run(text):
    try:
        return convert("json", "json", text)
    except RuntimeError as e:
        return "error: " + str(e)


@pytest.mark.parametrize(
    "marked, message",
    [
        # The depth limit: 62 quotes leave levels 127 and 128 for one more
        # object and its content array, so the array after that fails. The
        # offset is where the reader of that array starts, before whitespace:
        # just past the "[" or "," in front of it...
        (DOC % quotes(62, '{"t":"Div","c":[@["",[],[]],[]]}'), "recursion limit exceeded"),
        (DOC % quotes(62, '{"t":"Div","c":[@ ["",[],[]],[]]}'), "recursion limit exceeded"),
        (DOC % quotes(62, '{"t":"Header","c":[1,@["",[],[]],[]]}'), "recursion limit exceeded"),
        # ...the first byte of a list's first element...
        (DOC % quotes(63, '@{"t":"HorizontalRule"}'), "recursion limit exceeded"),
        # ...and, for content given before its tag, the opening bracket met
        # while that content is checked.
        (DOC % quotes(62, '{"c":[ @["",[],[]],[]],"t":"Div"}'), "recursion limit exceeded"),
        # The separator step at the end of the input reports the input length.
        ('{"blocks":[]@', "expected ',' or '}'"),
        # Only space, TAB, LF and CR are whitespace.
        ("@\f" + DOC % "", "expected '{'"),
        ("@\u00a0" + DOC % "", "expected '{'"),
        (DOC % '{"t":"Para",@\f"c":[]}', "expected '\"'"),
        # Number grammar.
        (DOC % '{"t":"Header","c":[1.@,["",[],[]],[]]}', "invalid number"),
        (DOC % '{"t":"Header","c":[1e+@,["",[],[]],[]]}', "invalid number"),
        (DOC % '{"t":"Header","c":[-@x,["",[],[]],[]]}', "expected value"),
        (DOC % '{"t":"Header","c":[1e2@,["",[],[]],[]]}', "expected an integer"),
        (DOC % '{"t":"Header","c":[-2147483649@,["",[],[]],[]]}', "integer out of range for i32"),
        (DOC % '{"t":"OrderedList","c":[[1,{"t":"Decimal"},{"t":"Period"}],[]@,[]]}', "expected ']'"),
        # Tags are compared after unescaping, and reported unescaped.
        (DOC % '{"t":"P\\u0061ragraph","c":@[]}', "unknown variant `Paragraph`"),
        (DOC % '{"t":"Para","c":[{"t":"Str"}@]}', "missing field `c`"),
        (DOC % '{"t":"Para","c":[{"c":@[],"t":"Space"}]}', "expected a content-free tagged value"),
        (DOC % '{"t":"Para","c":[{"t":"LineBreak","c": @0}]}', "expected a content-free tagged value"),
        (DOC % '{"t":"Para","c":[{"t":"Math","c":[{"t":"InlineMath","t":@"x"},""]}]}', "duplicate field `t`"),
        (DOC % '{"t":"Para","c":[{"t":"Math","c":[{"c":1}@,""]}]}', "missing field `t`"),
        (DOC % '{"t":"Para","c":[{"t":"Math","c":[{"t":"BlockMath"}@,""]}]}', "unknown variant `BlockMath`"),
        (DOC % '{"t":"Figure","c":[["",[],[]],[@nul,[]],[]]}', "expected '['"),
        (DOC % '{"t":"Para","c":[{"t":"Str","c":"\\u00e@"}]}', "invalid unicode escape"),
        ('{"meta":{"k":{"t":"MetaMap","c":@[]}},"blocks":[]}', "expected '{'"),
        ('{"verodu-api-version":[],"blocks":[],"meta":{},"meta":@{}}', "duplicate field `meta`"),
        ('{"meta":{}}@', "missing field `verodu-api-version`"),
        ('{"verodu-api-version":[],"meta":{}}@', "missing field `blocks`"),
    ],
)
def test_decoder_failures(marked, message):
    offset = len(marked[: marked.index("@")].encode())
    text = marked.replace("@", "", 1)
    assert run(text) == f"error: JSON error: {message} at byte {offset}"


@pytest.mark.parametrize(
    "text, out",
    [
        # 63 quotes put the innermost list at level 128, also when every
        # quote gives its content before its tag.
        (DOC % quotes(63), CANON % quotes(63)),
        (DOC % ('{"c":[' * 63 + "]" + ',"t":"BlockQuote"}]' * 62 + ',"t":"BlockQuote"}'), CANON % quotes(63)),
        # Content-free values: no "c", a null "c", before or after the tag.
        (DOC % '{"t":"Para","c":[{"t":"SoftBreak","c": null },{"c":null,"t":"LineBreak"}]}',
         CANON % '{"t":"Para","c":[{"t":"SoftBreak"},{"t":"LineBreak"}]}'),
        # Extra members of tagged and tag-only objects are checked and dropped.
        (DOC % '{"x":{"t":"Para"},"t":"Para","c":[{"t":"Quoted","c":[{"c":[],"t":"SingleQuote","y":"z"},[]]}]}',
         CANON % '{"t":"Para","c":[{"t":"Quoted","c":[{"t":"SingleQuote"},[]]}]}'),
        ('{"meta":{"b":{"c":true,"t":"MetaBool"},"B":{"t":"MetaString","c":"x"},"b":{"t":"MetaBool","c":false}},'
         '"blocks":[],"verodu-api-version":[0,4294967295]}',
         '{"verodu-api-version":[0,4294967295],"meta":{"B":{"t":"MetaString","c":"x"},'
         '"b":{"t":"MetaBool","c":false}},"blocks":[]}'),
        # Column widths: any JSON number, correctly rounded; out of range
        # gives infinity (written as null) or zero.
        (DOC % table_width('{"t":"ColWidth","c":25E-2}'), CANON % table_width('{"t":"ColWidth","c":0.25}')),
        (DOC % table_width('{"c":1e400,"t":"ColWidth"}'), CANON % table_width('{"t":"ColWidth","c":null}')),
        (DOC % table_width('{"t":"ColWidth","c":-1e-400}'), CANON % table_width('{"t":"ColWidth","c":-0.0}')),
        (DOC % table_width('{"t":"ColWidth","c":0.30000000000000004}'),
         CANON % table_width('{"t":"ColWidth","c":0.30000000000000004}')),
        (DOC % table_width('{"t":"ColWidth","c":123456789012345678}'),
         CANON % table_width('{"t":"ColWidth","c":1.2345678901234568e17}')),
        (DOC % table_width('{"t":"ColWidthDefault","c":null}'), CANON % table_width('{"t":"ColWidthDefault"}')),
        # Escapes decode to the characters; the writer escapes only what it must.
        (DOC % '{"t":"CodeBlock","c":[["\\u0069d",["\\/c"],[["k","\\u2028\\u007f\\u001F"]]],"\\ud834\\udd1e"]}',
         CANON % '{"t":"CodeBlock","c":[["id",["/c"],[["k","\u2028\x7f\\u001f"]]],"\U0001d11e"]}'),
    ],
)
def test_decoder_accepts(text, out):
    assert run(text) == out


def test_bytes_input_must_be_utf8():
    # Bytes input that is not UTF-8 fails before the decoder runs.
    assert run(b'{"blocks":[\xc3]}') == (
        "error: input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 11")
    assert run(b'{"blocks":[\xe2\x82') == (
        "error: input is not valid UTF-8: incomplete utf-8 byte sequence from index 11")
