"""Special tokens: added to a model, kept with it, cut out of training texts,
encoded where allowed (with tiktoken's arguments and defaults), refused where
disallowed, decoded to their bytes."""

import copy
import pickle

import pytest

from Tokfen import BytePairEncoder

END = "<|endoftext|>"
TEXT = "the cat sat on the mat, the hat on the cat. " * 20


@pytest.fixture
def model():
    encoder = BytePairEncoder()
    encoder.train_from_iterator([TEXT], 40, word_rule="gpt2")
    encoder.add_special_tokens([END, b"<|fim|>", "<|fim|>x"])
    return encoder


def test_tokens_take_the_next_ids_and_keep_them(model):
    rules = len(model.merges)
    assert model.special_tokens == {END.encode(): 256 + rules, b"<|fim|>": 257 + rules, b"<|fim|>x": 258 + rules}
    assert model.vocab_size == 259 + rules
    model.add_special_tokens([b"<|fim|>", bytearray(b"<|new|>"), memoryview(b"<|new|>")])  # repeats keep their ids
    assert model.special_tokens[b"<|fim|>"] == 257 + rules
    assert model.special_tokens[b"<|new|>"] == 259 + rules
    assert list(model.special_tokens.values()) == sorted(model.special_tokens.values())
    # Rules learned later get the ids after them.
    model.train_from_iterator(["a brand new corpus of words, words, words"], 5)
    assert model.vocab_size == 260 + rules + 5
    assert model.token_to_id(b"<|new|>") == 259 + rules
    assert model.token_to_id(" words") >= 260 + rules


@pytest.mark.parametrize(
    "tokens, error, message",
    [
        (["ok", ""], ValueError, "cannot be empty"),
        (["<|ok|>", "t"], ValueError, "has the bytes of the learned token 116"),
        (["<|ok|>", " the"], ValueError, "has the bytes of the learned token"),
        ("<|ok|>", TypeError, "not a single str"),
        (b"<|ok|>", TypeError, "not a single bytes"),
        (["<|ok|>", 5], TypeError, "item 1 of tokens must be str or bytes, not int"),
        (None, TypeError, None),
    ],
)
def test_refused_tokens_add_none(model, tokens, error, message):
    before = model.special_tokens
    with pytest.raises(error, match=message):
        model.add_special_tokens(tokens)
    assert model.special_tokens == before


def test_tokens_are_saved_loaded_pickled_and_copied(model, tmp_path):
    path = tmp_path / "special.tok"
    model.save(path)
    loaded = BytePairEncoder()
    loaded.load(path)
    text = f"the cat{END}sat<|fim|>x on<|fim|>"
    expected = model.encode_special(text, allowed_special="all")
    for other in (loaded, pickle.loads(pickle.dumps(model)), copy.deepcopy(model)):
        assert other.special_tokens == model.special_tokens
        assert other.merges == model.merges
        assert other.encode_special(text, allowed_special="all") == expected
    assert loaded.__getstate__() == model.__getstate__()


def test_encode_and_the_defaults_of_the_other_calls_treat_special_text_as_ordinary(model):
    text = f"the cat{END}"
    plain = BytePairEncoder()
    plain.train_from_iterator([TEXT], 40, word_rule="gpt2")
    ordinary = plain.encode(text)
    assert model.encode(text) == ordinary
    assert model.encode_bytes(text.encode()) == ordinary
    assert model.encode_batch([text, text.encode()]) == [ordinary, ordinary]
    assert list(model.encode_to_numpy(text)) == ordinary
    assert model.encode_special(text, disallowed_special=set()) == ordinary
    assert END.encode() not in [model.id_to_token(i) for i in ordinary]


def test_allowed_tokens_become_their_ids(model):
    end, fim, fimx = (model.special_tokens[t] for t in (END.encode(), b"<|fim|>", b"<|fim|>x"))
    the_cat = model.encode("the cat")
    text = f"the cat{END}<|fim|>x<|fim|>"
    expected = the_cat + [end, fimx, fim]  # the longer of two tokens starting at one place
    assert model.encode_special(text, allowed_special="all") == expected
    assert model.encode_special(text, allowed_special={END, "<|fim|>", b"<|fim|>x"}) == expected
    assert model.encode_bytes(text.encode(), allowed_special="all") == expected
    assert model.encode_batch([text, "x"], threads=2, allowed_special="all") == [expected, model.encode("x")]
    assert list(model.encode_to_numpy(text, allowed_special=frozenset([END, "<|fim|>", "<|fim|>x"]))) == expected
    # Only the allowed one is an id; the others are ordinary text when not disallowed.
    only_end = model.encode_special(text, allowed_special={END}, disallowed_special=set())
    assert only_end == the_cat + [end] + model.encode("<|fim|>x<|fim|>")
    assert model.decode_bytes(only_end) == text.encode()
    assert bytes(model.decode(expected)) == text.encode()
    assert model.decode_batch([expected, [end]]) == [list(text.encode()), list(END.encode())]


@pytest.mark.parametrize(
    "text, kwargs, token, offset",
    [
        (f"ab{END}", {}, END, 2),
        (f"<|fim|>x{END}", {"allowed_special": {END}}, "<|fim|>x", 0),
        (f"{END}é<|fim|>", {"allowed_special": {END}, "disallowed_special": {"<|fim|>"}}, "<|fim|>", 15),
        (f"ok {END}", {"disallowed_special": "all"}, END, 3),
    ],
)
def test_disallowed_tokens_are_refused_naming_the_token_and_its_place(model, text, kwargs, token, offset):
    with pytest.raises(ValueError, match=rf"special token '{__import__('re').escape(token)}' at byte {offset}"):
        model.encode_special(text, **kwargs)
    with pytest.raises(ValueError, match="disallowed"):
        model.encode_bytes(text.encode(), disallowed_special="all", **{k: v for k, v in kwargs.items()
                                                                       if k == "allowed_special"})


@pytest.fixture(scope="module")
def with_tiktoken():
    """One vocabulary, with two special tokens, in Tokfen and in tiktoken."""
    tiktoken = pytest.importorskip("tiktoken")
    ranks = {bytes([b]): b for b in range(256)}
    ranks.update({b"el": 256, b"ll": 257, b"hel": 258})
    specials = {"<|a|>": 300, "<|b|>": 301}
    pattern = r"[a-z]+|[^a-z]"
    reference = tiktoken.Encoding("t", pat_str=pattern, mergeable_ranks=ranks, special_tokens=specials)
    return reference, BytePairEncoder.from_tiktoken(ranks, pattern=pattern, special_tokens=specials)


@pytest.mark.parametrize(
    "text, allowed, disallowed",
    [
        ("hello", set(), {"ell"}),  # not a special token, refused all the same
        ("hello", set(), {"xyz", "lo"}),
        ("hello", set(), {"xyz"}),
        ("hel<|a|>lo", {"<|a|>"}, {"<|a|>"}),  # allowed and disallowed: refused
        ("hel<|a|>lo", {"<|a|>"}, {"zz"}),
        ("say <|b|>", "all", {"ay"}),
        ("say <|b|>", "all", {"<|b"}),
        ("hello", {"hello", "<|c|>"}, set()),  # allowed, but no special token: ordinary text
        ("hello", set(), {""}),  # the empty string is in every text
        ("", set(), {""}),
        ("<|a|>", set(), "all"),
        ("<|a|>", set(), {"<|b|>"}),
        ("x<|a|><|b|>", {"<|b|>"}, "all"),
    ],
)
def test_the_special_token_arguments_refuse_what_tiktoken_refuses(with_tiktoken, text, allowed, disallowed):
    reference, model = with_tiktoken
    try:
        expected = reference.encode(text, allowed_special=allowed, disallowed_special=disallowed)
    except ValueError:
        expected = ValueError
    for call in (
        lambda: model.encode_special(text, allowed_special=allowed, disallowed_special=disallowed),
        lambda: model.encode_bytes(text.encode(), allowed_special=allowed, disallowed_special=disallowed),
        lambda: model.encode_batch([text], allowed_special=allowed, disallowed_special=disallowed)[0],
    ):
        if expected is ValueError:
            with pytest.raises(ValueError, match="disallowed"):
                call()
        else:
            assert call() == expected


def test_a_disallowed_text_is_named_for_what_it_is(with_tiktoken):
    _, model = with_tiktoken
    with pytest.raises(ValueError, match=r"the disallowed text 'ell' at byte 1; it is no special token of the model"):
        model.encode_special("hello", disallowed_special={"ell"})
    with pytest.raises(ValueError, match=r"special token '<\|a\|>' at byte 3, which is disallowed, and a disallowed "
                                         r"token is refused even when allowed"):
        model.encode_special("hel<|a|>", allowed_special="all", disallowed_special=["<|a|>"])


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"allowed_special": "every"}, ValueError),
        ({"disallowed_special": "none"}, ValueError),
        ({"allowed_special": 5}, TypeError),
        ({"allowed_special": [END, 5]}, TypeError),
        ({"allowed_special": END}, ValueError),
    ],
)
def test_refused_choices(model, kwargs, error):
    with pytest.raises(error):
        model.encode_special("text", **kwargs)
    with pytest.raises(error):
        model.encode_batch(["text"], **kwargs)
    with pytest.raises(TypeError):
        model.encode_special("text", set())  # keyword-only


def test_training_cuts_the_tokens_out_and_adds_them_after_the_rules():
    docs = ["first document here", "second document there", "third one"] * 10
    joined = END.join(docs)
    counted = BytePairEncoder.count_words([joined], special_tokens=[END], word_rule="gpt2")
    # The stretches between the tokens are counted as texts of their own.
    apart = BytePairEncoder.count_words(docs, word_rule="gpt2")
    assert counted == apart
    assert not any(b"<|" in word or b"|>" in word for word, _ in counted)
    encoder = BytePairEncoder()
    encoder.train_from_iterator([joined], 50, word_rule="gpt2", special_tokens=[END.encode()])
    separate = BytePairEncoder()
    separate.train_from_iterator(docs, 50, word_rule="gpt2")
    assert encoder.merges == separate.merges
    assert encoder.special_tokens == {END.encode(): 256 + len(encoder.merges)}
    # Continuing cuts the model's own tokens too, without naming them again;
    # the new rules' ids come after the token's.
    special = encoder.special_tokens[END.encode()]
    more = END.join(["fresh words appear", "fresh words again"] * 10)
    encoder.train_from_iterator([more], 20)
    separate.train_from_iterator(more.split(END), 20)
    learned = [separate.id_to_token(i) for i in range(separate.vocab_size)]
    assert len(learned) > special
    assert [encoder.id_to_token(i) for i in range(encoder.vocab_size)] == (
        learned[:special] + [END.encode()] + learned[special:])


def test_the_delimiters_rule_cuts_them_too():
    text = "abcabc<|x|>abcabc"
    assert BytePairEncoder.count_words([text], special_tokens=["<|x|>"]) == [(b"abcabc", 2)]


def test_a_token_the_model_would_refuse_is_refused_before_reading_the_texts():
    consumed = []

    def texts():
        consumed.append(True)
        yield "some text"

    encoder = BytePairEncoder()
    for tokens, message in (([END, "a"], "learned token 97"), ([""], "cannot be empty")):
        with pytest.raises(ValueError, match=message):
            encoder.train_from_iterator(texts(), 5, special_tokens=tokens)
    with pytest.raises(TypeError, match="single str"):
        encoder.train_from_iterator(texts(), 5, special_tokens=END)
    with pytest.raises(ValueError, match="cannot be empty"):
        BytePairEncoder.count_words(texts(), special_tokens=[""])
    assert consumed == [] and encoder.vocab_size == 256


def learned_tokens(encoder):
    special = set(encoder.special_tokens.values())
    return [encoder.id_to_token(i) for i in range(256, encoder.vocab_size) if i not in special]


@pytest.mark.parametrize(
    "counts, apart",
    [
        ([(b"ab", 10)], []),
        ([(b"xaby", 10), ("zz", 1)], [(b"x", 10), (b"y", 10), (b"zz", 1)]),
        # A stretch met again adds its count at its first place.
        ([(f"doc{END}next", 4), ("next", 2), (f"{END}{END}docdoc", 1)],
         [(b"doc", 4), (b"next", 6), (b"docdoc", 1)]),
    ],
)
def test_counted_words_are_cut_at_the_models_special_tokens(counts, apart):
    given = BytePairEncoder()
    given.add_special_tokens(["ab", END])
    expected = copy.deepcopy(given)
    given.train_from_counts(counts, 10)
    expected.train_from_counts(apart, 10)
    assert given.merges == expected.merges
    assert given.token_to_id("ab") == 256
    assert not any(b"ab" in token or b"<|" in token for token in learned_tokens(given))


def test_a_file_is_cut_at_the_models_special_tokens(tmp_path):
    text = f"first doc{END}second doc{END}" * 20 + "ab ab ab"
    path = tmp_path / "corpus.txt"
    path.write_text(text)
    from_file = BytePairEncoder()
    from_file.add_special_tokens([END, "ab"])
    from_texts = copy.deepcopy(from_file)
    from_file.train(str(path), 30, False)
    from_texts.train_from_iterator([text], 30)
    assert from_file.merges == from_texts.merges
    assert not any(b"ab" in token or b"<|" in token for token in learned_tokens(from_file))


def test_tokens_sharing_a_long_prefix_are_found_in_one_pass():
    # Every place of the text starts 2,000 tokens; before, each was tried there.
    encoder = BytePairEncoder()
    encoder.add_special_tokens(["a" * k + "c" for k in range(1, 2001)])
    text = "a" * 40_000 + "c"
    assert encoder.encode_special(text, allowed_special="all") == [97] * 38_000 + [256 + 1999]
    with pytest.raises(ValueError, match="at byte 38000"):
        encoder.encode_special(text)
    assert encoder.encode_batch([text[:-1]] * 2, allowed_special="all") == [[97] * 40_000] * 2
