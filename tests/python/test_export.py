"""Export to tiktoken and Hugging Face, checked with the peers themselves:
each loads what Tokfen exports and must give Tokfen's ids for every text,
and the same text back; what a peer cannot reproduce is refused."""

import json
import os
import pathlib
import random
import shutil
import subprocess
import sys

import pytest
import tiktoken
import tokenizers
import transformers
from tiktoken.load import load_tiktoken_bpe

from Tokfen import BytePairEncoder
from model_files import model_bytes

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or shutil.which("tokfen")

SPECIAL = ["<|endoftext|>", "<|fim|>", "[PAD]", "<|end of 日本|>"]


@pytest.fixture(autouse=True)
def no_tiktoken_cache(monkeypatch):
    # tiktoken caches files by name; every export here is read afresh.
    monkeypatch.setenv("TIKTOKEN_CACHE_DIR", "")


def real_texts():
    paths = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))[:4], pathlib.Path(__file__),
             ROOT / "tests" / "python" / "conftest.py"]
    return [path.read_text(encoding="utf-8") for path in paths]


def random_text(rng, length):
    pool = (list("abcdefghijklmnopqrstuvwxyzABCXYZ0123456789")
            + [" ", " ", "  ", "\n", "\r\n", "\t", "\x0b", "\x0c"]
            + list(".,;:'\"!?-_()[]{}<>/\\|#$%&*+=@^`~")
            + ["'s", "'ll", "\x85", "\xa0", "é", "e\u0301", "ß", "ﬁ", "\u0663", "½", "日本", "語", "\u2003",
               "\u3000", "😀", "👍🏽", "α", "Ω", "\x00", "\x01", "\u200b", "<|", "|>", "<|endoftext|>", "[PAD]"])
    return "".join(rng.choice(pool) for _ in range(length))


@pytest.fixture(scope="module")
def texts():
    rng = random.Random(1216)
    # Long digit runs meet cl100k's and o200k's \p{N}{1,3}, long whitespace
    # runs the patterns' lookaheads, upper-case contractions their (?i:...).
    crafted = ["", " ", "\n\n", "   x  ", "1234567890123 4567\n\n\n   \t  99", "IT'S WE'LL They'Re   \n  end  "]
    return real_texts() + [random_text(rng, n) for n in (1, 2, 5, 50, 400, 3000)] + crafted


def trained(rule=None, pattern=None, special=None, cycles=300, **superwords):
    encoder = BytePairEncoder()
    training = real_texts()[:3] + [random_text(random.Random(5), 3000)]
    encoder.train_from_iterator(training, cycles, word_rule=rule, pattern=pattern, special_tokens=special,
                                **superwords)
    return encoder


def trained_from_file(tmp_path):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text("\n".join(real_texts()[:3]), encoding="utf-8")
    encoder = BytePairEncoder()
    encoder.train(str(corpus), 300, False)
    return encoder


# The custom pattern leaves some characters uncovered (each a piece of its
# own) and ends an alternative with a possessive repetition.
MODELS = {
    "train": None,
    "delimiters": dict(),
    "unicode": dict(rule="unicode"),
    "gpt2": dict(rule="gpt2"),
    "cl100k": dict(rule="cl100k"),
    "o200k": dict(rule="o200k"),
    "pattern": dict(pattern=r"\p{L}+| ?\p{N}{1,2}+| ?[^\s\p{L}\p{N}]++|\s+(?!\S)"),
    # Superword models: the second stage's pieces span words.
    "superwords": dict(rule="o200k", superwords_after=200),
    "superwords pattern": dict(rule="gpt2", superwords_after=150, superword_pattern=r"\p{N}+|[.,;:!?]+\s*|\n"),
}


@pytest.fixture(scope="module", params=list(MODELS))
def model(request, tmp_path_factory):
    settings = MODELS[request.param]
    if settings is None:
        return trained_from_file(tmp_path_factory.mktemp("train"))
    return trained(**settings)


@pytest.fixture(scope="module")
def special_model():
    return trained(rule="cl100k", special=SPECIAL)


def peers(encoder, directory):
    """Each peer's encode (text -> ids) and decode (ids -> text), loaded from
    what Tokfen exports."""
    rank_file = directory / "model.tiktoken"
    json_file = directory / "tokenizer.json"
    encoder.export(rank_file, "tiktoken")
    encoder.export(str(json_file), "hf")
    direct = encoder.to_tiktoken()
    from_file = tiktoken.Encoding("from-file", pat_str=direct._pat_str,
                                  mergeable_ranks=load_tiktoken_bpe(str(rank_file)),
                                  special_tokens=direct._special_tokens)
    hf = tokenizers.Tokenizer.from_file(str(json_file))
    fast = transformers.PreTrainedTokenizerFast(tokenizer_file=str(json_file))
    return {
        "to_tiktoken": (lambda t: direct.encode(t, allowed_special="all"), direct.decode),
        "tiktoken file": (lambda t: from_file.encode(t, allowed_special="all"), from_file.decode),
        "tokenizers": (lambda t: hf.encode(t, add_special_tokens=False).ids,
                       lambda ids: hf.decode(ids, skip_special_tokens=False)),
        "transformers": (lambda t: fast.encode(t, add_special_tokens=False),
                         lambda ids: fast.decode(ids, clean_up_tokenization_spaces=False)),
    }


def test_peers_encode_every_text_to_tokfens_ids(model, texts, tmp_path):
    # Exporting to tiktoken at all shows the trained model's tokens are each
    # their own encoding (export refuses it otherwise).
    for name, (encode, decode) in peers(model, tmp_path).items():
        for text in texts:
            ids = model.encode(text)
            assert encode(text) == ids, (name, text[:80])
            assert decode(ids) == text, name


def test_special_tokens_encode_alike(special_model, texts, tmp_path):
    model = special_model
    assert [model.id_to_token(i) for i in sorted(model.special_tokens.values())] == [s.encode() for s in SPECIAL]
    with_specials = [t + "<|endoftext|>" + t[:40] + "[PAD][PAD]<|fim|>" for t in texts[:3]] + texts
    for name, (encode, decode) in peers(model, tmp_path).items():
        for text in with_specials:
            ids = model.encode_special(text, allowed_special="all")
            assert encode(text) == ids, (name, text[:80])
            assert decode(ids) == text, name


def test_ids_after_special_tokens_keep_their_numbers(tmp_path, texts):
    # Special tokens added between rules: later rules' ids come after them.
    model = trained(rule="gpt2", cycles=100)
    model.add_special_tokens(["<|sep|>"])
    model.train_from_iterator(real_texts()[3:], 100, word_rule="gpt2")
    sep = model.special_tokens[b"<|sep|>"]
    assert 256 < sep < model.vocab_size - 1
    model.export(tmp_path / "m.tiktoken", "tiktoken")
    ranks = load_tiktoken_bpe(str(tmp_path / "m.tiktoken"))
    assert sep not in ranks.values() and max(ranks.values()) == model.vocab_size - 1
    for name, (encode, decode) in peers(model, tmp_path).items():
        for text in texts[:3] + ["a<|sep|>b"]:
            assert encode(text) == model.encode_special(text, allowed_special="all"), name


def test_hf_cuts_digit_runs_in_threes_as_tiktoken_does(tmp_path):
    # Oniguruma reads cl100k's possessive \p{N}{1,3}+ as \p{N}{1,3} repeated,
    # one piece for a whole run of digits; the export writes \p{N}{1,3},
    # exact at the end of its alternative.
    rng = random.Random(3)
    model = BytePairEncoder()
    model.train_from_iterator([" ".join(str(rng.randrange(10 ** 9)) for _ in range(300))], 150, word_rule="cl100k")
    model.export(tmp_path / "digits.json", "hf")
    document = json.loads((tmp_path / "digits.json").read_text(encoding="utf-8"))
    split = document["pre_tokenizer"]["pretokenizers"][0]["pattern"]
    assert r"|\p{N}{1,3}|" in split["Regex"]
    runs = ["".join(str(rng.randrange(10)) for _ in range(n)) for n in (4, 9, 20, 40)]
    exported = tokenizers.Tokenizer.from_file(str(tmp_path / "digits.json"))
    assert [exported.encode(run).ids for run in runs] == [model.encode(run) for run in runs]
    split["Regex"] = split["Regex"].replace(r"|\p{N}{1,3}|", r"|\p{N}{1,3}+|")
    (tmp_path / "as-is.json").write_text(json.dumps(document), encoding="utf-8")
    as_is = tokenizers.Tokenizer.from_file(str(tmp_path / "as-is.json"))
    assert [as_is.encode(run).ids for run in runs] != [model.encode(run) for run in runs]


def test_peers_are_given_the_classes_pcre2_reads(tmp_path):
    # PCRE2's \s also holds U+180E (a space before Unicode 6.3), the peers'
    # does not; Oniguruma has no \pL. The export spells out what PCRE2 reads.
    model = BytePairEncoder()
    model.train_from_iterator([" \u180e" * 50 + " word words wordy" * 20], 30, pattern=r"\pL+|\S+|\s+")
    texts = ["x \u180ey", "a\u180eb \u180e\u180e  word", "\u180e", "wordy,words"]
    for name, (encode, decode) in peers(model, tmp_path).items():
        for text in texts:
            assert encode(text) == model.encode(text), (name, text)
            assert decode(model.encode(text)) == text, name


def test_rank_file_format(tmp_path):
    model = trained(cycles=50)
    path = tmp_path / "ranks"
    model.export(path, "tiktoken")
    lines = path.read_bytes().splitlines()
    assert len(lines) == model.vocab_size
    assert lines[:2] == [b"AA== 0", b"AQ== 1"]
    vocab = model.get_vocab()
    assert load_tiktoken_bpe(str(path)) == vocab


def crafted(tmp_path, rules):
    path = tmp_path / "crafted.tok"
    path.write_bytes(model_bytes(version=1, rules=rules))
    encoder = BytePairEncoder()
    encoder.load(str(path))
    return encoder


A, B, C = ord("a"), ord("b"), ord("c")


@pytest.mark.parametrize("rules, fmt, message", [
    ([(B, C), (A, B), (257, C)], "tiktoken",
     "cannot export to tiktoken: the token 258 (b'abc') is not what its own bytes encode to: the rules in order "
     "make them [97, 256], while tiktoken, joining by rank, takes a piece that is a token whole"),
    ([(A, B), (256, C), (B, C), (A, 258)], "tiktoken",
     "cannot export to tiktoken: ids 257 and 259 both stand for the bytes b'abc'"),
    ([(A, B), (256, C), (B, C), (A, 258)], "hf",
     "cannot export to hf: ids 257 and 259 both stand for the bytes b'abc'"),
])
def test_refusals(tmp_path, rules, fmt, message):
    encoder = crafted(tmp_path, rules)
    target = tmp_path / "out"
    with pytest.raises(ValueError) as refused:
        encoder.export(target, fmt)
    assert str(refused.value) == message
    assert not target.exists()
    if fmt == "tiktoken":
        with pytest.raises(ValueError, match="^cannot export to tiktoken: "):
            encoder.to_tiktoken()


def test_rule_order_only_hf_takes_a_token_that_is_not_its_own_encoding(tmp_path):
    # Hugging Face's BPE joins by merge rank, the rules' own order.
    encoder = crafted(tmp_path, [(B, C), (A, B), (257, C)])
    encoder.export(tmp_path / "t.json", "hf")
    hf = tokenizers.Tokenizer.from_file(str(tmp_path / "t.json"))
    for text in ["abc", "abcabc", "aabbcc", "cab", "babc"]:
        assert hf.encode(text).ids == encoder.encode(text), text


def test_special_token_refusals(tmp_path):
    nested = trained(cycles=20)
    nested.add_special_tokens(["<e>", "<e>!"])
    with pytest.raises(ValueError, match=r"^cannot export to tiktoken: the special token \d+ \(b'<e>'\) lies inside"):
        nested.export(tmp_path / "x", "tiktoken")
    nested.export(tmp_path / "ok.json", "hf")  # Hugging Face finds them longest first, as Tokfen does
    hf = tokenizers.Tokenizer.from_file(str(tmp_path / "ok.json"))
    assert hf.encode("a<e>!<e>b").ids == nested.encode_special("a<e>!<e>b", allowed_special="all")

    latin = trained(cycles=20)
    latin.add_special_tokens(["<|café|>"])
    with pytest.raises(ValueError, match=r"^cannot export to hf: the special token \d+ \(b'<\|caf\\xc3\\xa9\|>'\) "
                                         "holds the character U\\+00E9, which Hugging Face's byte-level decoder"):
        latin.export(tmp_path / "x", "hf")
    encoding = latin.to_tiktoken()  # tiktoken holds special tokens as text
    assert encoding.encode("a<|café|>", allowed_special="all") == latin.encode_special("a<|café|>",
                                                                                       allowed_special="all")

    binary = trained(cycles=20)
    binary.add_special_tokens([b"<\xff>"])
    for fmt in ("tiktoken", "hf"):
        with pytest.raises(ValueError, match=rf"^cannot export to {fmt}: the special token \d+ \(b'<\\xff>'\) is not "
                                             "valid UTF-8"):
            binary.export(tmp_path / "x", fmt)


@pytest.mark.parametrize("pattern, fmt, why", [
    (r"\p{N}{1,3}+x|.", "hf", "the possessive repetition \\p{N}{1,3}+ with more of its alternative after it, "
                               "which Oniguruma reads as a repetition repeated"),
    (r"a+$|.", "tiktoken", "'$' at offset 2, which the engines place differently around newlines"),
    (r"^a|.", "hf", "'^' at offset 0, the start of any line to Oniguruma"),
    (r"\w+|.", "tiktoken", "\\w at offset 0: the engines count different characters as word characters"),
    (r"a*|b", "tiktoken", "the pattern may match an empty string, which tiktoken cannot encode"),
    (r"(?=a)|b", "hf", "the pattern may match an empty string, where Hugging Face's Split cuts and Tokfen does not"),
    (r"[[:alpha:]]+|.", "tiktoken", "the POSIX class [:alpha:] at offset 1, which each engine takes from other tables"),
    (r"\v|.", "hf", "\\v at offset 0, a vertical tab to Oniguruma and tiktoken's engine, vertical space to PCRE2"),
    (r"\h|.", "tiktoken", "\\h at offset 0, a hex digit to Oniguruma and tiktoken's engine, horizontal space to PCRE2"),
    (r"[a-z&&b]|.", "tiktoken", "'&&' inside a class at offset 4, an intersection to Oniguruma and tiktoken's engine"),
    (r"\p{Xan}+|.", "hf", "\\p{Xan} at offset 0, which is no general category: the engines' tables for other "
                         "properties differ (PCRE2 takes a script's Script_Extensions, the peers its Script) or the "
                         "peers do not have it"),
    (r"[\p{L&}]|.", "tiktoken", "\\p{L&} at offset 1, which is no general category: the engines' tables for other "
                               "properties differ (PCRE2 takes a script's Script_Extensions, the peers its Script) or "
                               "the peers do not have it"),
    (r"\p{Latin}+|.", "tiktoken", "\\p{Latin} at offset 0, which is no general category: the engines' tables for "
                                 "other properties differ (PCRE2 takes a script's Script_Extensions, the peers its "
                                 "Script) or the peers do not have it"),
    (r"[^\S\n]+|.", "hf", "\\S inside the class at offset 0: PCRE2 leaves U+180E out of it, the peers do not (write "
                         "the class without \\S)"),
])
def test_pattern_refusals(pattern, fmt, why, tmp_path):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(["aab 12 x"], 1, pattern=pattern)
    with pytest.raises(ValueError) as refused:
        encoder.export(tmp_path / "x", fmt)
    assert str(refused.value) == f"cannot export to {fmt}: the split pattern {pattern} has {why}"


@pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")
@pytest.mark.parametrize("stdout", ["full-device", "closed-pipe"])
def test_command_keeps_the_rank_file_when_standard_output_fails(tmp_path, stdout):
    trained(cycles=20).save(str(tmp_path / "m.tok"))
    ranks = tmp_path / "ranks.tiktoken"
    ranks.write_bytes(b"the old ranks\n")
    command = [TOKFEN, "export", str(tmp_path / "m.tok"), "--format", "tiktoken", "--output", str(ranks)]
    if stdout == "full-device":
        with open("/dev/full", "wb") as full:
            result = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, timeout=60)
        returncode, err = result.returncode, result.stderr
        assert err == b"tokfen: cannot write the output (No space left on device): standard output\n"
    else:
        # The reading end is closed before the command starts, so its write
        # fails whenever it comes.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run(command, stdout=write_end, stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(write_end)
        returncode, err = result.returncode, result.stderr
    assert returncode == 1, err
    assert ranks.read_bytes() == b"the old ranks\n"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["m.tok", "ranks.tiktoken"]


def test_argument_errors(tmp_path):
    encoder = trained(cycles=10)
    with pytest.raises(ValueError, match="^format must be 'tiktoken' or 'hf', not 'spm'$"):
        encoder.export(tmp_path / "x", "spm")
    with pytest.raises(FileNotFoundError):
        encoder.export(tmp_path / "missing" / "x", "hf")
    with pytest.raises(TypeError):
        encoder.export(tmp_path / "x")


def test_to_tiktoken_without_tiktoken(monkeypatch):
    monkeypatch.setitem(sys.modules, "tiktoken", None)
    with pytest.raises(ImportError, match="to_tiktoken\\(\\) needs the tiktoken package"):
        BytePairEncoder().to_tiktoken()


def test_to_tiktoken_names_the_encoding():
    encoding = trained(cycles=10).to_tiktoken("mine")
    assert isinstance(encoding, tiktoken.Encoding)
    assert encoding.name == "mine"


@pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")
def test_command_exports_what_the_module_exports(tmp_path):
    model = trained(rule="cl100k", special=SPECIAL, cycles=50)
    model.save(str(tmp_path / "m.tok"))
    for fmt in ("tiktoken", "hf"):
        result = subprocess.run([TOKFEN, "export", str(tmp_path / "m.tok"), "--format", fmt, "--output",
                                 str(tmp_path / f"cli.{fmt}")], capture_output=True, timeout=60)
        assert result.returncode == 0, result.stderr.decode(errors="replace")
        model.export(tmp_path / f"module.{fmt}", fmt)
        assert (tmp_path / f"cli.{fmt}").read_bytes() == (tmp_path / f"module.{fmt}").read_bytes()
        if fmt == "tiktoken":
            # The rank file leaves out the pattern and special tokens: they
            # are printed for tiktoken.Encoding.
            settings = json.loads(result.stdout)
            assert settings == {"pat_str": model.to_tiktoken()._pat_str,
                                "special_tokens": {s: model.special_tokens[s.encode()] for s in SPECIAL}}
    crafted(tmp_path, [(A, B), (256, C), (B, C), (A, 258)]).save(str(tmp_path / "dup.tok"))
    result = subprocess.run([TOKFEN, "export", str(tmp_path / "dup.tok"), "--format", "hf", "--output",
                             str(tmp_path / "dup.json")], capture_output=True, timeout=60)
    assert result.returncode == 1
    assert result.stderr == b"tokfen: cannot export to hf: ids 257 and 259 both stand for the bytes b'abc'\n"
    assert not (tmp_path / "dup.json").exists()
