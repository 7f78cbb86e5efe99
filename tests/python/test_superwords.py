"""Superword models (two-stage training): the rules against the literal
algorithm run in two stages, from every source and under the controls;
continuing a model into and within its second stage; encoding by the
second stage's pieces; saving and pickling; what is refused."""

import pickle
import random

import pytest

from Tokfen import BytePairEncoder
from literal_bpe import count_pieces, isolated_pieces, literal_rules, literal_superword_rules

# The default second-stage pattern as the `regex` module reads it.
DEFAULT = r"\p{N}{1,3}| ?[^\s\p{L}\p{N}]{2,}[\r\n/]*| +(?!\S)"

SENTENCES = [
    "the cat sat on the mat. ", "of the people, by the people, for the people\n", "in order to win, ",
    "it is 2024 and 12345 ok!! ", "a b a b a b ", "one of the best; one of the worst -- ", "  \n\n",
    "naïve café déjà vu ", "x<|end|>y of the <|end|>", "\t tab  two  spaces   ",
]


def random_texts(seed, count=12):
    rng = random.Random(seed)
    return ["".join(rng.choice(SENTENCES) for _ in range(rng.randint(1, 6))) for _ in range(count)]


def expected_rules(texts, cycles, after, *, word_rule=None, special_tokens=(), pattern=DEFAULT, **controls):
    first = BytePairEncoder.count_words(texts, word_rule=word_rule, special_tokens=list(special_tokens) or None)
    second = count_pieces(texts, pattern, special_tokens)
    return literal_superword_rules(first, second, cycles, after, **controls)


CASES = [
    # (word rule, special tokens, controls, cycles, after)
    ("o200k", (), {}, 120, 60),
    ("gpt2", (), {}, 120, 0),
    (None, (), {}, 80, 80),
    ("o200k", ("<|end|>",), {}, 150, 40),
    ("cl100k", ("<|end|>", "of the"), {"max_token_length": 6}, 150, 50),
    ("o200k", (), {"min_frequency": 3}, 400, 30),
    ("unicode", (), {"min_frequency": 2, "max_token_length": 12}, 300, 70),
]


@pytest.mark.parametrize("word_rule, special, controls, cycles, after", CASES)
@pytest.mark.parametrize("seed", range(3))
def test_the_rules_are_the_literal_two_stage_rules(seed, word_rule, special, controls, cycles, after):
    texts = random_texts(seed)
    expected = expected_rules(texts, cycles, after, word_rule=word_rule, special_tokens=special, **controls)
    model = BytePairEncoder()
    model.train_from_iterator(texts, cycles, word_rule=word_rule, special_tokens=list(special) or None,
                              superwords_after=after, **controls)
    assert model.merges == expected
    stage_reached = len(expected) >= after
    assert model.superwords_after == (after if stage_reached else None)
    assert model.superword_pattern == (DEFAULT if stage_reached else None)


def test_superword_tokens_span_words_and_encode_shorter():
    texts = ["one of the best, one of the worst, one of the most. "] * 20
    classic, superwords = BytePairEncoder(), BytePairEncoder()
    classic.train_from_iterator(texts, 60, word_rule="o200k")
    superwords.train_from_iterator(texts, 60, word_rule="o200k", superwords_after=10)
    learned = [superwords.id_to_token(256 + k) for k in range(10, len(superwords.merges))]
    assert any(b" " in token.strip(b" ") for token in learned)
    assert len(superwords.encode(texts[0])) < len(classic.encode(texts[0]))


def test_a_stage_that_stops_early_leaves_a_classic_model():
    # Every pair occurs under three times: min_frequency stops the first stage.
    model = BytePairEncoder()
    model.train_from_iterator(["abcdef ghij"], 50, word_rule="o200k", superwords_after=5, min_frequency=3)
    assert model.merges == [] and model.superwords_after is None


def literal_encoding(model, text, pattern=DEFAULT):
    rules = model.merges
    ids = []
    for piece in isolated_pieces(text, pattern):
        tokens = list(piece.encode())
        for k, pair in enumerate(rules):
            out, at = [], 0
            while at < len(tokens):
                if at + 1 < len(tokens) and (tokens[at], tokens[at + 1]) == tuple(pair):
                    out.append(256 + k)
                    at += 2
                else:
                    out.append(tokens[at])
                    at += 1
            tokens = out
        ids += tokens
    return ids


def test_encoding_replays_the_rules_over_each_second_stage_piece():
    model = BytePairEncoder()
    model.train_from_iterator(random_texts(7, 30), 300, word_rule="o200k", superwords_after=60)
    assert model.superwords_after == 60
    for text in random_texts(8, 10) + ["", " ", "a  b   c\n", "99999 and 1,234.5!!?\n/x"]:
        ids = model.encode(text)
        assert ids == literal_encoding(model, text)
        assert bytes(model.decode(ids)).decode() == text


def test_a_classic_model_continues_into_its_second_stage():
    texts = random_texts(3)
    at_once = BytePairEncoder()
    at_once.train_from_iterator(texts, 150, word_rule="o200k", superwords_after=70)
    in_two = BytePairEncoder()
    in_two.train_from_iterator(texts, 70, word_rule="o200k")
    in_two.train_from_iterator(texts, 80, superwords_after=70)
    assert in_two.merges == at_once.merges
    assert in_two.__getstate__() == at_once.__getstate__()


@pytest.mark.parametrize("source", ["iterator", "iterator, its own start", "file"])
def test_a_superword_model_trained_further_stays_in_its_second_stage(source, tmp_path):
    texts = ["".join(random_texts(4))]
    model = BytePairEncoder()
    model.train_from_iterator(texts, 100, word_rule="o200k", superwords_after=40)
    first_call = model.merges
    if source == "file":
        path = tmp_path / "corpus.txt"
        path.write_bytes(texts[0].encode())
        model.train(str(path), 60, False)
    else:
        model.train_from_iterator(texts, 60, superwords_after=40 if "own" in source else None)
    assert model.superwords_after == 40
    assert model.merges[100:] == literal_rules(count_pieces(texts, DEFAULT), 60, rules=first_call)


def test_counted_words_are_cut_by_the_second_stage_pattern():
    lines = [line for text in random_texts(5) for line in text.splitlines(keepends=True)]
    counts = {}
    for line in lines:
        counts[line.encode()] = counts.get(line.encode(), 0) + 1
    counts = list(counts.items())
    second = count_pieces([word.decode() for word, count in counts for _ in range(count)], DEFAULT)
    model = BytePairEncoder()
    model.train_from_counts(counts, 200, superwords_after=60)
    assert model.merges == literal_superword_rules(counts, second, 200, 60)
    # Trained further from counts, a superword model cuts them into its pieces.
    model.train_from_counts(counts, 30)
    assert model.merges[200:] == literal_rules(second, 30, rules=model.merges[:200])


def test_a_pattern_of_ones_own():
    pattern = r"\p{N}+|[.,;!?]"
    texts = random_texts(6)
    model = BytePairEncoder()
    model.train_from_iterator(texts, 120, word_rule="gpt2", superwords_after=40, superword_pattern=pattern)
    assert model.merges == expected_rules(texts, 120, 40, word_rule="gpt2", pattern=pattern)
    assert model.superword_pattern == pattern
    assert model.encode(texts[0]) == literal_encoding(model, texts[0], pattern)


def test_saved_loaded_and_pickled_superword_models_are_the_same(tmp_path):
    model = BytePairEncoder()
    model.train_from_iterator(random_texts(9), 200, word_rule="o200k", special_tokens=["<|end|>"],
                              superwords_after=50, superword_pattern=DEFAULT + r"|\n")
    assert model.superwords_after == 50
    path = tmp_path / "m.tok"
    model.save(str(path))
    loaded = BytePairEncoder()
    loaded.load(str(path))
    copied = pickle.loads(pickle.dumps(model))
    text = "".join(random_texts(10, 3)) + "<|end|>"
    for other in (loaded, copied):
        assert other.__getstate__() == model.__getstate__()
        assert (other.superwords_after, other.superword_pattern) == (50, DEFAULT + r"|\n")
        assert other.encode(text) == model.encode(text)
    assert path.read_bytes()[8] == 4  # the format version of superword models


def trained_model():
    model = BytePairEncoder()
    model.train_from_iterator(random_texts(2), 50, word_rule="o200k")
    return model


def superword_model():
    model = BytePairEncoder()
    model.train_from_iterator(random_texts(2), 50, word_rule="o200k", superwords_after=20)
    return model


@pytest.mark.parametrize("make, arguments, error, message", [
    (trained_model, dict(superwords_after=49), ValueError, "already holds 50 rules"),
    (trained_model, dict(superwords_after=61), ValueError, "beyond the 60 rules"),
    (BytePairEncoder, dict(superwords_after=-1), ValueError, "already holds 0 rules"),
    (BytePairEncoder, dict(superword_pattern="a"), ValueError, "needs superwords_after"),
    (BytePairEncoder, dict(superwords_after=5, superword_pattern="(a"), ValueError, "pattern"),
    (BytePairEncoder, dict(superwords_after=5, superword_pattern=""), ValueError, "empty"),
    (BytePairEncoder, dict(superwords_after="5"), TypeError, "superwords_after must be an int or None"),
    (BytePairEncoder, dict(superwords_after=True), TypeError, "superwords_after must be an int or None"),
    (superword_model, dict(superwords_after=50), ValueError, "starts after rule 20, not 50"),
    (superword_model, dict(superwords_after=20, superword_pattern=r"\d"), ValueError, "its own pattern"),
])
@pytest.mark.parametrize("source", ["iterator", "counts"])
def test_bad_arguments_are_refused_and_change_nothing(make, arguments, error, message, source):
    model = make()
    before = model.__getstate__()
    read = []

    def texts():
        read.append(True)
        yield "some text of the kind"

    with pytest.raises(error, match=message):
        if source == "iterator":
            model.train_from_iterator(texts(), 10, **arguments)
        else:
            model.train_from_counts(((word, 1) for _ in texts() for word in ["some text"]), 10, **arguments)
    assert model.__getstate__() == before
    assert not read
