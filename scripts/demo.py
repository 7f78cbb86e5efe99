"""Encodes and decodes a sample sentence with a fresh tokenizer."""

import Tokfen

sentence = "Tokfen turns text into tokens: héllo, wörld! 日本語 🙂"
tokenizer = Tokfen.BytePairEncoder()
ids = tokenizer.encode(sentence)
text = bytes(tokenizer.decode(ids)).decode()
print(f"text:    {sentence}")
print(f"ids:     {ids}")
print(f"decoded: {text}")
print(f"round trip exact: {text == sentence}")
