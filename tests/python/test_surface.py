"""What Python sees of the module before any tokenizing: names, docstrings,
signatures, class traits and the construction protocol."""

import weakref

import pytest

import Tokfen
from Tokfen import BytePairEncoder

TRAIN_DOC = (
    "train(self, filename: str, cycles: int, verbose: bool) -> None\n"
    "\n"
    "Trains the tokenizer on text data contained in `filename` file.\n"
    "\n"
    "Args:\n"
    "   filename (str): Path to the training data (taken relative from the directory the "
    "function will be called in).\n"
    "   cycles (int): Number of cycles to train the tokenizer for, total vocab size will be "
    "256 + `cycles`.\n"
    "   verbose (bool): If true, prints log of every merge cycle to standard output.\n"
    "Returns:\n"
    "   None"
)

ENCODE_DOC = (
    "encode(self, data: str) -> list[int]\n"
    "\n"
    "Encoder function to convert text data into tokens.\n"
    "\n"
    "Args:\n"
    "   data (str): Text data to encode.\n"
    "Returns:\n"
    "   list[int]"
)

DECODE_DOC = (
    "decode(self, tokens: collections.abc.Sequence[int]) -> list[int]\n"
    "\n"
    "Decoder function to convert tokens into string data.\n"
    "\n"
    "Args:\n"
    "   tokens (list[int]): List of tokens to decode.\n"
    "Returns:\n"
    "   list[int]"
)


@pytest.fixture
def aaaa_corpus(corpus):
    return corpus("aaaa")


def test_module_docstring_and_attributes():
    assert Tokfen.__doc__ == "A fast and simple module to tokenize text data."
    assert Tokfen.__name__ == "Tokfen"
    assert set(vars(Tokfen)) == {
        "BytePairEncoder",
        "__doc__",
        "__file__",
        "__loader__",
        "__name__",
        "__package__",
        "__spec__",
    }


def test_class_identity_and_docstring():
    assert BytePairEncoder.__name__ == "BytePairEncoder"
    assert BytePairEncoder.__qualname__ == "BytePairEncoder"
    assert BytePairEncoder.__module__ == "Tokfen"
    assert BytePairEncoder.__doc__ == (
        "A module that applies BPE algorithm on the given text to generate word/sub-word tokens."
    )


@pytest.mark.parametrize(
    "name, doc",
    [
        ("__init__", "__init__(self) -> None"),
        ("train", TRAIN_DOC),
        ("encode", ENCODE_DOC),
        ("decode", DECODE_DOC),
    ],
)
def test_method_docstrings(name, doc):
    assert getattr(BytePairEncoder, name).__doc__ == doc


def test_repr_names_module_and_class(encoder):
    assert repr(encoder).startswith("<Tokfen.BytePairEncoder: ")


def test_python_subclass_that_calls_base_init_is_fully_usable(aaaa_corpus):
    class Tokenizer(BytePairEncoder):
        def __init__(self):
            super().__init__()
            self.label = "sub"  # subclasses defined in Python get a __dict__

    tokenizer = Tokenizer()
    assert isinstance(tokenizer, BytePairEncoder)
    assert tokenizer.encode("aaaa") == [97, 97, 97, 97]
    tokenizer.train(aaaa_corpus, 1, False)
    assert tokenizer.encode("aaaa") == [256, 256]
    assert tokenizer.decode([256, 97]) == [97, 97, 97]
    assert tokenizer.label == "sub"


def test_instances_take_no_new_attributes(encoder):
    with pytest.raises(AttributeError):
        encoder.vocabulary = {}
    with pytest.raises(AttributeError):
        encoder.encode = None


def test_instances_cannot_be_weakly_referenced(encoder):
    with pytest.raises(TypeError):
        weakref.ref(encoder)


@pytest.mark.parametrize(
    "args, kwargs",
    [((0,), {}), ((None,), {}), (("corpus.txt",), {}), ((), {"cycles": 3}), ((), {"self": None})],
)
def test_constructor_takes_no_arguments(args, kwargs):
    with pytest.raises(TypeError):
        BytePairEncoder(*args, **kwargs)


@pytest.mark.parametrize(
    "call",
    [
        lambda tokenizer: tokenizer.encode("abc"),
        lambda tokenizer: tokenizer.decode([97]),
        lambda tokenizer: tokenizer.train("no-such-file.txt", 1, False),
    ],
    ids=["encode", "decode", "train"],
)
def test_unconstructed_instance_is_refused_until_init(call):
    tokenizer = BytePairEncoder.__new__(BytePairEncoder)
    with pytest.warns(RuntimeWarning, match="BytePairEncoder"):
        with pytest.raises(TypeError):
            call(tokenizer)

    tokenizer.__init__()
    assert tokenizer.encode("abc") == [97, 98, 99]
    assert tokenizer.decode([97]) == [97]


def test_subclass_that_skips_base_init_is_refused():
    class Forgetful(BytePairEncoder):
        def __init__(self):
            pass

    tokenizer = Forgetful()
    with pytest.warns(RuntimeWarning):
        with pytest.raises(TypeError):
            tokenizer.encode("abc")


def test_second_init_is_refused_and_keeps_learned_rules(encoder, aaaa_corpus):
    encoder.train(aaaa_corpus, 2, False)
    assert encoder.encode("aaaa") == [257]

    with pytest.warns(RuntimeWarning, match="BytePairEncoder"):
        with pytest.raises(TypeError):
            encoder.__init__()

    assert encoder.encode("aaaa") == [257]
    assert encoder.decode([257]) == [97, 97, 97, 97]


@pytest.mark.parametrize("self_value", [None, object(), "aaaa"])
def test_methods_refuse_a_foreign_self(self_value):
    with pytest.raises(TypeError):
        BytePairEncoder.encode(self_value, "a")
    with pytest.raises(TypeError):
        BytePairEncoder.decode(self_value, [97])


def test_repr_tells_models_apart(corpus):
    fresh = BytePairEncoder()
    assert repr(fresh) == "<Tokfen.BytePairEncoder: untrained, 256 ids, word rule 'delimiters'>"
    trained = BytePairEncoder()
    trained.train(corpus("ab ab ab cd cd"), 2, False)
    trained.add_special_tokens(["<|endoftext|>", "<a>", "<b>", "<c>"])
    assert repr(trained) == (
        "<Tokfen.BytePairEncoder: 2 rules, 262 ids, word rule 'delimiters', "
        "special tokens '<|endoftext|>' '<a>' '<b>' and 1 more>"
    )
    imported = BytePairEncoder.from_tiktoken({bytes([b]): b for b in range(256)}, word_rule="o200k")
    assert repr(imported).startswith("<Tokfen.BytePairEncoder: imported from ")
    assert repr(imported).endswith(", 256 ids, word rule 'o200k'>")
