"""Arguments refused by the conversions of the original calls: the exception
type stays the one a wrong type gives (TypeError), and the message says what
is wrong with the value that was given."""

import pytest

from Tokfen import BytePairEncoder


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda t: t.encode("a\udc80b"), r"the text cannot be encoded as UTF-8 \(.*'\\udc80' in position 1"),
        (lambda t: t.encode("\ud800"), r"cannot be encoded as UTF-8 \(.*surrogates not allowed\)"),
        (lambda t: t.encode_special("x\udfff", allowed_special="all"), r"cannot be encoded as UTF-8"),
        (lambda t: t.decode([97, 2**40]), r"^item 1 of the ids is 1099511627776, out of the range of ids"),
        (lambda t: t.decode([-(2**31) - 1]), r"^item 0 of the ids is -2147483649, out of the range"),
        (lambda t: t.decode([97, 98, "c"]), r"^item 2 of the ids is 'c' of type str, not an int$"),
        (lambda t: t.decode([1.5]), r"^item 0 of the ids is 1.5 of type float, not an int$"),
        (lambda t: t.decode((None,)), r"^item 0 of the ids is None of type NoneType, not an int$"),
        # An int too long to print is still named by its position.
        (lambda t: t.decode([0, 10**5000]), r"^item 1 of the ids is an int, out of the range"),
        (lambda t: t.decode(["x" * 1000]), r"^item 0 of the ids is 'xxxxx.*\.\.\. of type str, not an int$"),
    ],
    ids=[
        "encode-surrogate-inside",
        "encode-lone-surrogate",
        "encode_special",
        "decode-too-large",
        "decode-too-small",
        "decode-str",
        "decode-float",
        "decode-none",
        "decode-unprintable-int",
        "decode-long-repr",
    ],
)
def test_refused_arguments_say_what_is_wrong(call, message):
    tokenizer = BytePairEncoder()
    with pytest.raises(TypeError, match=message):
        call(tokenizer)


def test_what_is_not_a_sequence_of_ids_keeps_the_signature_message():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        BytePairEncoder().decode(5)
