"""Training from texts and from counted words, and the guarantee that counting
shards apart learns the same rules as training on them together."""

import random

import pytest

from Tokfen import BytePairEncoder

SHARDS = [
    "the cat sat on the mat. the hat!",
    b"bytes \xff\xfe are words too; the the",
    "",
    "ünïcödé (été) 日本語 and the cat",
    "aaaa aaaa bbbb abab baba " * 20,
]


def rules_of(train, *args):
    encoder = BytePairEncoder()
    train(encoder)(*args)
    return encoder.merges


def merged_counts(shards):
    """count_words per shard, merged in shard order: counts add, first place wins."""
    merged = {}
    for shard in shards:
        for word, count in BytePairEncoder.count_words([shard]):
            merged[word] = merged.get(word, 0) + count
    return list(merged.items())


def test_one_text_learns_what_train_learns_on_the_same_file(corpus, run_program):
    text = "".join(s if isinstance(s, str) else s.decode("latin-1") for s in SHARDS) * 3
    path = corpus(text)
    expected = BytePairEncoder()
    expected.train(path, 80, False)
    for given in (text, text.encode()):
        encoder = BytePairEncoder()
        encoder.train_from_iterator([given], 80)
        assert encoder.merges == expected.merges
    # The same log lines and notice, byte for byte.
    assert (
        run_program("train_log_from_source", "file", path).stderr
        == run_program("train_log_from_source", "iterator", path).stderr
    )


def test_texts_are_counted_apart_and_added_in_order():
    # Words never span two texts: "ab" + "c" is not "abc".
    assert BytePairEncoder.count_words(["ab", "c ab"]) == [(b"ab", 1), (b"c", 1), (b" ab", 1)]
    assert BytePairEncoder.count_words(iter([b"x y", "x"])) == [(b"x", 2), (b" y", 1)]
    assert BytePairEncoder.count_words([]) == []


@pytest.mark.parametrize("seed", range(6))
def test_counting_shards_apart_learns_the_rules_of_training_on_all(seed):
    rng = random.Random(seed)
    # Tie-heavy shards: few letters, repeated words.
    shards = [
        " ".join("".join(rng.choice("ab") for _ in range(rng.randint(1, 5))) for _ in range(rng.randint(0, 40)))
        for _ in range(rng.randint(1, 6))
    ]
    cycles = rng.randint(1, 60)
    together = BytePairEncoder()
    together.train_from_iterator(shards, cycles)
    from_counts = BytePairEncoder()
    from_counts.train_from_counts(merged_counts(shards), cycles)
    assert from_counts.merges == together.merges


def test_the_guarantee_on_mixed_shards_and_continued_training():
    together = BytePairEncoder()
    together.train_from_iterator(SHARDS, 40)
    from_counts = BytePairEncoder()
    from_counts.train_from_counts(merged_counts(SHARDS), 40)
    assert from_counts.merges == together.merges
    together.train_from_iterator(SHARDS[::-1], 20)
    from_counts.train_from_counts(merged_counts(SHARDS[::-1]), 20)
    assert from_counts.merges == together.merges


def test_counts_are_taken_as_given():
    encoder = BytePairEncoder()
    # Words are not split again ("a b" keeps its space inside), str is its
    # UTF-8, a repeated word adds its count at its first place, and the order
    # of entries settles ties.
    encoder.train_from_counts([("a b", 2), (b"cd", 3), ("é", 1), ("a b", 2)], 3)
    assert encoder.merges == [(97, 32), (256, 98), (99, 100)]
    tie_first = BytePairEncoder()
    tie_first.train_from_counts([("xy", 2), ("zw", 2)], 1)
    tie_second = BytePairEncoder()
    tie_second.train_from_counts([("zw", 2), ("xy", 2)], 1)
    assert tie_first.merges == [(120, 121)] and tie_second.merges == [(122, 119)]


def test_counts_are_64_bit():
    encoder = BytePairEncoder()
    encoder.train_from_counts([("ab", 2**40), ("cd", 2**40 + 1)], 1)
    assert encoder.merges == [(99, 100)]


REFUSED_COUNTS = [
    ([("ab", 0)], ValueError, "entry 0 must be positive, not 0"),
    ([("ab", 1), ("cd", -5)], ValueError, "entry 1 must be positive, not -5"),
    ([("ab", 1.0)], TypeError, "must be an int, not float"),
    ([("ab", "3")], TypeError, "must be an int, not str"),
    ([("ab", True)], TypeError, "must be an int, not bool"),
    ([("ab", 2**63)], OverflowError, "does not fit in 64 bits"),
    ([(3, 1)], TypeError, "word of entry 0 must be str or bytes, not int"),
    ([("ab",)], TypeError, "entry 0 of counts must be a \\(word, count\\) pair"),
    ([("ab", 1, 2)], TypeError, "must be a \\(word, count\\) pair"),
    (["ab"], TypeError, "must be a \\(word, count\\) pair"),
    ("ab", TypeError, "iterable of \\(word, count\\) pairs"),
    (42, TypeError, "not iterable"),
    ([("ab", 2**62), ("cd", 2**62)], OverflowError, "COUNTS_TOO_LARGE"),
    ([("\udc80", 1)], UnicodeEncodeError, "surrogates"),
]


@pytest.mark.parametrize("counts, error, message", REFUSED_COUNTS)
def test_refused_counts_change_nothing(counts, error, message):
    encoder = BytePairEncoder()
    encoder.train_from_counts([("the", 5)], 1)
    with pytest.raises(error, match=message):
        encoder.train_from_counts(counts, 10)
    assert encoder.merges == [(116, 104)]


REFUSED_TEXTS = [
    ("a single str", TypeError, "not a single str"),
    ([b"ok", None], TypeError, "item 1 of texts must be str or bytes, not NoneType"),
    (3, TypeError, "not iterable"),
]


@pytest.mark.parametrize("texts, error, message", REFUSED_TEXTS)
def test_refused_texts_change_nothing(texts, error, message):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(["the the"], 1)
    with pytest.raises(error, match=message):
        encoder.train_from_iterator(texts, 5)
    with pytest.raises(error, match=message):
        BytePairEncoder.count_words(texts)
    assert encoder.merges == [(116, 104)]


def test_an_iterator_that_fails_part_way_changes_nothing():
    def failing():
        yield "the cat"
        raise RuntimeError("source failed")

    encoder = BytePairEncoder()
    with pytest.raises(RuntimeError, match="source failed"):
        encoder.train_from_iterator(failing(), 5)
    assert encoder.merges == []
