"""What training learns from a corpus, the exact text it writes to standard
error, and how a second training continues the first."""

import pytest

from Tokfen import BytePairEncoder


def calls(*trainings):
    """Arguments for programs/train_calls.py: one "filename|cycles|verbose" per
    train call."""
    return [f"{filename}|{cycles}|{int(verbose)}" for filename, cycles, verbose in trainings]


def notice(cycles, cycle):
    return (
        b"\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, "
        b"{Cycles: %d} is too high for the provided dataset.\n"
        b"Finishing gracefully at cycle: %d.\n" % (cycles, cycle)
    )


def line(new_id, left, right, left_text, right_text, merged):
    """One log line from its pieces, each already padded to its width."""
    return (
        b"[INFO]::NEW_TOKEN_" + new_id + b": Merged Pair {" + left + b", " + right
        + b"} : {" + left_text + b", " + right_text + b"} -> " + merged + b"\n"
    )


SP7 = b" " * 7
TH_LINE = line(b"256   ", b" 116  ", b" 104  ", SP7 + b"t" + SP7, SP7 + b"h" + SP7, b"th" + b" " * 38)
THE_LINE = line(
    b"257   ", b" 256  ", b" 101  ", b" " * 6 + b"th" + SP7, SP7 + b"e" + SP7, b"the" + b" " * 37
)
AA_LINE = line(b"256   ", b"  97  ", b"  97  ", SP7 + b"a" + SP7, SP7 + b"a" + SP7, b"aa" + b" " * 38)
AAAA_LINE = line(
    b"257   ", b" 256  ", b" 256  ", b" " * 6 + b"aa" + SP7, b" " * 6 + b"aa" + SP7,
    b"aaaa" + b" " * 36,
)


# --- standard error --------------------------------------------------------


def test_verbose_first_line_is_exact(corpus, run_program):
    path = corpus("the,the,the")
    stderr = run_program("train_calls", *calls((path, 1, True))).stderr
    assert stderr == (
        b"[INFO]::NEW_TOKEN_256   : Merged Pair { 116  ,  104  } : "
        b"{       t       ,        h       } -> th" + b" " * 38 + b"\n"
    )
    assert len(stderr) == 135 + 1


def test_verbose_writes_one_line_per_rule_then_the_notice(corpus, run_program):
    path = corpus("the,the,the")
    stderr = run_program("train_calls", *calls((path, 4, True))).stderr
    assert stderr == TH_LINE + THE_LINE + notice(4, 2)


@pytest.mark.parametrize(
    "content, verbose, expected",
    [
        ("aaaa", False, notice(5, 2)),
        ("aaaa", True, AA_LINE + AAAA_LINE + notice(5, 2)),
        ("aaaa aaaa\naaaa", False, notice(5, 3)),
        ("", False, notice(5, 0)),
        ("a,b.c\n", False, notice(5, 0)),
        ("x...x...", True, notice(5, 0)),
    ],
    ids=["aaaa", "aaaa-verbose", "aaaa-and-space", "empty", "one-byte-words", "delimiters"],
)
def test_notice_when_pairs_run_out(corpus, run_program, content, verbose, expected):
    stderr = run_program("train_calls", *calls((corpus(content), 5, verbose))).stderr
    assert stderr == expected


@pytest.mark.parametrize("cycles", [0, -1])
def test_no_cycles_write_nothing(corpus, run_program, cycles):
    stderr = run_program("train_calls", *calls((corpus(""), cycles, True))).stderr
    assert stderr == b""


def test_quiet_training_writes_nothing(corpus, run_program):
    path = corpus("the quick brown fox jumps over the lazy dog\n" * 10)
    assert run_program("train_calls", *calls((path, 10, False))).stderr == b""


def test_log_shows_token_bytes_raw_and_measures_columns(corpus, run_program):
    # Every 日 (three bytes) is a word of its own. The first rule joins its
    # first two bytes, each shown raw and counted as one column; the second
    # completes the character, which is two columns wide.
    path = corpus("\u65e5\u65e5\u65e5")
    stderr = run_program("train_calls", *calls((path, 2, True))).stderr
    assert stderr == line(
        b"256   ", b" 230  ", b" 151  ", SP7 + b"\xe6" + SP7, SP7 + b"\x97" + SP7,
        b"\xe6\x97" + b" " * 38,
    ) + line(
        b"257   ", b" 256  ", b" 165  ", b" " * 6 + b"\xe6\x97" + SP7, SP7 + b"\xa5" + SP7,
        b"\xe6\x97\xa5" + b" " * 38,
    )


def test_log_writes_wide_values_whole(corpus, run_program):
    path = corpus("a" * 64)
    stderr = run_program("train_calls", *calls((path, 6, True))).stderr
    lines = stderr.split(b"\n")
    assert len(lines) == 7 and lines[-1] == b""
    assert lines[5] == (
        b"[INFO]::NEW_TOKEN_261   : Merged Pair { 260  ,  260  } : {"
        + b"a" * 32
        + b", "
        + b"a" * 32
        + b"} -> "
        + b"a" * 64
    )


# --- what training learns --------------------------------------------------


@pytest.mark.parametrize(
    "content, cycles, expected",
    [
        # A word occurring three times: the whole word becomes one token.
        ("the,the,the", 2, {"the": [257], "th": [256], "then": [257, 110]}),
        ("aaaa", 1, {"aaaa": [256, 256], "aaa": [256, 97]}),
        ("aaaa", 5, {"aaaa": [257], "aaaaaaaa": [257, 257], "aaaaaa": [257, 256]}),
        # Ties go to the pair that reaches the highest total first, scanning
        # words in the order they first occur in the text.
        ("ab,cd,cd,ab,cd,ab", 1, {"ab": [256], "cd": [99, 100]}),
        ("cd,ab,ab,cd,ab,cd", 1, {"ab": [97, 98], "cd": [256]}),
        ("ab,cd,ab,cd,abx,cd", 1, {"ab": [97, 98], "cd": [256]}),
        ("ab,ba", 1, {"ab": [256], "ba": [98, 97]}),
        ("abc,bc", 1, {"abc": [97, 256]}),
        ("zy,xw,vu,ts,rq", 5, {"zyxwvutsrq": [256, 257, 258, 259, 260]}),
        ("rq,ts,vu,xw,zy", 5, {"zyxwvutsrq": [260, 259, 258, 257, 256]}),
        # A space starts the next word: " b" is the most frequent word here,
        # although "a " and " b" tie in the running text.
        ("a b a b a b", 1, {"a b": [97, 256], "ba ": [98, 97, 32]}),
        # Carriage return is an ordinary byte; line feed is a word of its own.
        ("a\r\na\r\n", 1, {"a\r\n": [256, 10]}),
        # A zero byte cuts like a space and starts the next word.
        ("a\x00b,a\x00b", 1, {"a\x00b": [97, 256]}),
        # The byte after a run of delimiters starts a word even when it is the
        # lead byte of a multi-byte character.
        ("x,\u00e9a\nx,\u00e9a\nx,\u00e9a\n", 2, {"\u00e9a": [257], "\u00e9": [256]}),
    ],
    ids=repr,
)
def test_training_learns_expected_rules(encoder, corpus, content, cycles, expected):
    encoder.train(corpus(content), cycles, False)
    for text, tokens in expected.items():
        assert encoder.encode(text) == tokens, text
        assert encoder.decode(tokens) == list(text.encode())


def test_learned_rules_apply_across_word_boundaries(encoder, corpus):
    encoder.train(corpus("the,the,the"), 1, False)
    assert encoder.encode("the thin") == [256, 101, 32, 256, 105, 110]
    assert encoder.encode("bath,then") == [98, 97, 256, 44, 256, 101, 110]


def test_training_replaces_entries_left_by_decoding_unknown_ids(encoder, corpus):
    assert encoder.decode([256, 257]) == []
    encoder.train(corpus("aaaa"), 2, False)
    assert encoder.decode([256, 257]) == [97] * 6


# --- training again --------------------------------------------------------


def test_second_training_continues_from_learned_rules(encoder, corpus):
    path = corpus("aaaa")
    encoder.train(path, 1, False)
    assert encoder.encode("aaaa") == [256, 256]
    encoder.train(path, 1, False)
    assert encoder.encode("aaaa") == [257]
    assert encoder.decode([256]) == [97, 97]
    assert encoder.decode([257]) == [97, 97, 97, 97]


def test_second_training_logs_ids_after_those_held(corpus, run_program):
    path = corpus("aaaa")
    stderr = run_program("train_calls", *calls((path, 1, False), (path, 5, True))).stderr
    assert stderr == AAAA_LINE + notice(5, 1)


def test_second_training_with_nothing_left_to_merge(corpus, run_program):
    path = corpus("aaaa")
    stderr = run_program("train_calls", *calls((path, 2, False), (path, 3, True))).stderr
    assert stderr == notice(3, 0)


def test_second_training_on_other_corpus_logs_from_next_id(corpus, run_program):
    first = corpus("the,the,the")
    second = corpus("aaaa")
    stderr = run_program("train_calls", *calls((first, 2, False), (second, 1, True))).stderr
    assert stderr == line(
        b"258   ", b"  97  ", b"  97  ", SP7 + b"a" + SP7, SP7 + b"a" + SP7, b"aa" + b" " * 38
    )


ROUND_TRIP_TEXTS = [
    "",
    "the quick brown fox jumps over the lazy dog",
    "def main():\n    return {'key': [1, 2, 3]}\n",
    "h\u00e9llo w\u00f6rld, \u00e7a va?",
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \U0001f600\U0001f680",
    "a\x00b\x00c",
    "aaaa bbbb the the the",
    "".join(map(chr, range(1, 0x200))),
]


def test_round_trips_stay_exact_after_two_trainings(encoder, corpus):
    english = corpus("the quick brown fox jumps over the lazy dog. the end!\n" * 30)
    code = corpus(
        "def main():\n    return {'key': [1, 2, 3]}\n"
        "h\u00e9llo w\u00f6rld \u65e5\u672c\u8a9e\u65e5\u672c \U0001f600\U0001f600\n" * 30
    )
    encoder.train(english, 20, False)
    after_first = {text: encoder.encode(text) for text in ROUND_TRIP_TEXTS}
    assert max(max(tokens, default=0) for tokens in after_first.values()) < 276
    encoder.train(code, 40, False)

    for text in ROUND_TRIP_TEXTS:
        tokens = encoder.encode(text)
        assert encoder.decode(tokens) == list(text.encode()), text
        assert len(tokens) <= len(after_first[text])
    # The second training's tokens come after the first training's.
    assert 276 <= max(encoder.encode("def main():")) < 316


def test_each_instance_learns_on_its_own(corpus):
    first, second = BytePairEncoder(), BytePairEncoder()
    first.train(corpus("aaaa"), 2, False)
    assert first.encode("aaaa") == [257]
    assert second.encode("aaaa") == [97, 97, 97, 97]
    assert second.decode([256]) == []
