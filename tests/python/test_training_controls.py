"""min_frequency and max_token_length on train_from_iterator and
train_from_counts: the rules they give against the literal algorithm run
under the same controls, at the edges of each; shards counted apart; the
notices training gives when a control stops it; what is refused."""

import random

import pytest

from Tokfen import BytePairEncoder
from literal_bpe import literal_rules

FRAGMENTS = [
    ["a", "b", " ", "ab", "ba", "aab"],
    ["th", "e", " ", "the", "a", "n", "-", "!!", "\n"],
    ["é", "日本", "🙂", "a", " ", "."],
    ["x", "y", "xy", " ", "  ", "yyyy", "_", "\t"],
]


def random_text(seed, pieces=300):
    rng = random.Random(seed)
    fragments = FRAGMENTS[seed % len(FRAGMENTS)]
    return "".join(rng.choice(fragments) for _ in range(rng.randint(1, pieces)))


def edge_controls(counts):
    """The controls at their edges for these counts: lengths 1, 2 and the
    longest word's (and one past it), a frequency above every pair's total,
    and both together."""
    longest = max(len(word) for word, _ in counts)
    above_all = sum(count * len(word) for word, count in counts) + 1
    return [
        {},
        {"max_token_length": 1},
        {"max_token_length": 2},
        {"max_token_length": longest},
        {"max_token_length": longest + 1},
        {"min_frequency": 2},
        {"min_frequency": 3},
        {"min_frequency": above_all},
        {"min_frequency": 2, "max_token_length": 2},
        {"min_frequency": 2, "max_token_length": 3},
        {"min_frequency": above_all, "max_token_length": 1},
    ]


@pytest.mark.parametrize("seed", range(8))
def test_the_rules_are_the_literal_rules_under_the_same_controls(seed):
    text = random_text(seed)
    counts = BytePairEncoder.count_words([text])
    for controls in edge_controls(counts):
        expected = literal_rules(counts, 200, **controls)
        from_counts = BytePairEncoder()
        from_counts.train_from_counts(counts, 200, **controls)
        assert from_counts.merges == expected, controls
        from_texts = BytePairEncoder()
        from_texts.train_from_iterator([text], 200, **controls)
        assert from_texts.merges == expected, controls


def test_no_learned_token_is_longer_than_the_limit():
    text = random_text(3, 2000)
    for limit in (1, 2, 3, 7):
        encoder = BytePairEncoder()
        encoder.train_from_iterator([text], 500, max_token_length=limit)
        lengths = [len(encoder.decode_bytes([id])) for id in range(256, encoder.vocab_size)]
        assert all(length <= limit for length in lengths), limit
        # Passing over too-long pairs still learns every short token a
        # training to exhaustion would reach.
        assert limit == 1 or max(lengths) == limit
    assert BytePairEncoder().merges == []


@pytest.mark.parametrize("rule", [{}, {"word_rule": "unicode"}, {"word_rule": "gpt2"}], ids=str)
@pytest.mark.parametrize("controls", [{"min_frequency": 3}, {"max_token_length": 3},
                                      {"min_frequency": 2, "max_token_length": 4}], ids=str)
def test_counting_shards_apart_learns_the_rules_of_training_on_all(rule, controls):
    shards = [random_text(seed, 200) for seed in range(40, 46)]
    together = BytePairEncoder()
    together.train_from_iterator(shards, 300, **rule, **controls)
    merged = {}
    for shard in shards:
        for word, count in BytePairEncoder.count_words([shard], **rule):
            merged[word] = merged.get(word, 0) + count
    from_counts = BytePairEncoder()
    from_counts.train_from_iterator([], 0, **rule)
    from_counts.train_from_counts(list(merged.items()), 300, **controls)
    assert from_counts.merges == together.merges
    assert from_counts.merges == literal_rules(list(merged.items()), 300, **controls)


def test_values_beyond_64_bits_are_as_large_as_can_be():
    counts = [(b"abab", 3), (b"cd", 2)]
    huge = BytePairEncoder()
    huge.train_from_counts(counts, 10, min_frequency=2**70)
    assert huge.merges == []
    unlimited = BytePairEncoder()
    unlimited.train_from_counts(counts, 10, max_token_length=2**70)
    assert unlimited.merges == literal_rules(counts, 10)


def test_continued_training_passes_over_pairs_of_tokens_already_too_long():
    encoder = BytePairEncoder()
    encoder.train_from_counts([("aaaa", 5)], 2)  # aa, then aaaa
    encoder.train_from_counts([("aaaab", 5), ("abab", 1)], 10, max_token_length=2)
    assert encoder.merges == [(97, 97), (256, 256), (97, 98)]


MIN_FREQUENCY_NOTICE = (b"\n\n[INFO]::BYTE_PAIR_ENCODER::MIN_FREQUENCY: The most frequent pair occurs "
                        b"{Count: %d} times, fewer than {Min frequency: %d}.\nFinishing gracefully at cycle: %d.\n")
LENGTH_NOTICE = (b"\n\n[INFO]::BYTE_PAIR_ENCODER::MAX_TOKEN_LENGTH: Every pair left makes a token longer than "
                 b"{Max token length: %d} bytes, {Cycles: %d} is too high for the provided dataset.\n"
                 b"Finishing gracefully at cycle: %d.\n")
EXHAUSTED_NOTICE = (b"\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, {Cycles: %d} is "
                    b"too high for the provided dataset.\nFinishing gracefully at cycle: %d.\n")


@pytest.mark.parametrize("arguments, expected", [
    # (a b) 5, (c d) 3, (e f) 2.
    ((10, 3, "none", "ab", 5, "cd", 3, "ef", 2), MIN_FREQUENCY_NOTICE % (2, 3, 2)),
    ((10, 6, "none", "ab", 5, "cd", 3, "ef", 2), MIN_FREQUENCY_NOTICE % (5, 6, 0)),
    ((2, 3, "none", "ab", 5, "cd", 3, "ef", 2), b""),
    ((10, 2, "none", "ab", 5, "cd", 3, "ef", 2), EXHAUSTED_NOTICE % (10, 3)),
    # aa, then aaaa would be 4 bytes.
    ((10, 1, 3, "aaaa", 2), LENGTH_NOTICE % (3, 10, 1)),
    ((10, 1, 1, "aaaa", 2), LENGTH_NOTICE % (1, 10, 0)),
    # Nothing refused: the limit is never what stops training.
    ((10, 1, 4, "aaaa", 2), EXHAUSTED_NOTICE % (10, 2)),
    # (a b) 6, then (256 256) of total 3 is too long and (c d) of total 2 too rare.
    ((10, 3, 2, "abab", 3, "cd", 2), MIN_FREQUENCY_NOTICE % (2, 3, 1)),
])
def test_a_control_that_stops_training_says_why(run_program, arguments, expected):
    assert run_program("train_with_controls", *arguments).stderr == expected


BAD_VALUES = [
    ({"min_frequency": 0}, ValueError, "min_frequency must be at least 1, not 0"),
    ({"min_frequency": -3}, ValueError, "min_frequency must be at least 1, not -3"),
    ({"min_frequency": -2**70}, ValueError, "min_frequency must be at least 1, not -1180591620717411303424"),
    ({"max_token_length": 0}, ValueError, "max_token_length must be at least 1, not 0"),
    ({"max_token_length": -1}, ValueError, "max_token_length must be at least 1, not -1"),
    ({"min_frequency": None}, TypeError, "min_frequency must be an int, not NoneType"),
    ({"min_frequency": 2.0}, TypeError, "min_frequency must be an int, not float"),
    ({"min_frequency": True}, TypeError, "min_frequency must be an int, not bool"),
    ({"max_token_length": "3"}, TypeError, "max_token_length must be an int or None, not str"),
]


@pytest.mark.parametrize("controls, error, message", BAD_VALUES, ids=str)
def test_bad_values_are_refused_before_anything_is_read_or_changed(controls, error, message):
    encoder = BytePairEncoder()
    encoder.train_from_counts([("abab", 2)], 1)
    read = []

    def texts():
        read.append(True)
        yield "abab"

    with pytest.raises(error, match=f"^{message}$"):
        encoder.train_from_iterator(texts(), 5, **controls)
    with pytest.raises(error, match=f"^{message}$"):
        encoder.train_from_counts(iter([("abab", 2)]), 5, **controls)
    assert read == []
    assert encoder.merges == [(97, 98)]


def test_the_controls_are_keyword_only():
    with pytest.raises(TypeError):
        BytePairEncoder().train_from_counts([("ab", 1)], 1, False, 2)  # type: ignore[misc]


TEXTS = [random_text(seed) for seed in range(4)]


@pytest.mark.parametrize("call", ["iterator", "counts"])
def test_vocab_size_counts_bytes_rules_and_special_tokens(call):
    def train(model, **arguments):
        if call == "iterator":
            model.train_from_iterator(TEXTS, **arguments)
        else:
            arguments.pop("special_tokens", None)
            model.train_from_counts(BytePairEncoder.count_words(TEXTS), **arguments)

    model = BytePairEncoder()
    if call == "iterator":
        train(model, vocab_size=300, special_tokens=["<|end|>", "<|pad|>", "<|end|>"])
        assert (model.vocab_size, len(model.merges), len(model.special_tokens)) == (300, 42, 2)
    else:
        train(model, vocab_size=300)
        assert (model.vocab_size, len(model.merges)) == (300, 44)
    # Further training counts what the model holds.
    train(model, vocab_size=310)
    assert model.vocab_size == 310
    # The same rules as the count that size stands for.
    by_cycles = BytePairEncoder()
    train(by_cycles, cycles=len(model.merges))
    assert by_cycles.merges == model.merges
    # Pairs that run out give fewer ids, as a rule count does.
    short = BytePairEncoder()
    train(short, vocab_size=100_000)
    assert 256 < short.vocab_size < 100_000


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({}, TypeError, r"needs cycles \(the rules to learn\) or vocab_size"),
        ({"cycles": 5, "vocab_size": 300}, TypeError, "takes cycles or vocab_size, not both"),
        ({"vocab_size": 258}, ValueError, "vocab_size 258 is smaller than the 259 ids the model holds"),
        ({"vocab_size": 0}, ValueError, "vocab_size must be at least 1"),
        ({"vocab_size": 2**40}, ValueError, "more rules than a model can learn"),
        ({"vocab_size": "300"}, TypeError, "vocab_size must be an int or None"),
        ({"vocab_size": True}, TypeError, "vocab_size must be an int or None"),
    ],
)
def test_vocab_size_refusals_leave_the_model_as_it_was(arguments, error, message):
    model = BytePairEncoder()
    model.train_from_iterator(TEXTS, 3)
    before = model.__getstate__()
    with pytest.raises(error, match=message):
        model.train_from_iterator(TEXTS, **arguments)
    with pytest.raises(error, match=message.replace("train_from_iterator", "train_from_counts")):
        model.train_from_counts(BytePairEncoder.count_words(TEXTS), **arguments)
    assert model.__getstate__() == before
