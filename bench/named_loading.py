"""How long loading an encoding by name takes: Tokfen's from_pretrained
(SHA-256 checked, from a plain rank file and from bpe-openai's gzipped copy)
beside tiktoken.get_encoding reading the same file from its cache. Prints wall and CPU time, the
best of --repeats runs, each in a fresh interpreter so that no cache of a
previous load is reused. Nothing is downloaded: the rank files come from the
bpe-openai package.

    .venv/bin/python bench/named_loading.py [--repeats 5] [--names cl100k_base,o200k_base]
"""

import argparse
import gzip
import hashlib
import pathlib
import subprocess
import sys
import tempfile

URL = "https://openaipublic.blob.core.windows.net/encodings/{}.tiktoken"

# Each case: a program run in a fresh interpreter, printing its own wall and
# CPU time for the one call measured.
PROGRAM = """
import os, sys, time
name, case, place = sys.argv[1:4]
if case == "tokfen":
    from Tokfen import BytePairEncoder
else:
    import tiktoken
wall, cpu = time.perf_counter(), time.process_time()
if case == "tokfen":
    model = BytePairEncoder.from_pretrained(name, place)
else:
    os.environ["TIKTOKEN_CACHE_DIR"] = place
    model = tiktoken.get_encoding(name)
print(time.perf_counter() - wall, time.process_time() - cpu)
"""


def timed(arguments, repeats):
    runs = []
    for _ in range(repeats):
        out = subprocess.run([sys.executable, "-c", PROGRAM, *map(str, arguments)], check=True,
                             capture_output=True, text=True).stdout.split()
        runs.append((float(out[-2]), float(out[-1])))
    return min(runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--names", default="cl100k_base,o200k_base")
    options = parser.parse_args()
    import bpe_openai.data
    shipped = pathlib.Path(bpe_openai.data.__file__).parent
    print(f"{'encoding':<12} {'how':<44} {'wall s':>8} {'CPU s':>8}")
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        for name in options.names.split(","):
            packed = shipped / f"{name}.tiktoken.gz"
            plain = scratch / "plain" / f"{name}.tiktoken"
            plain.parent.mkdir(exist_ok=True)
            plain.write_bytes(gzip.decompress(packed.read_bytes()))
            cache = scratch / "cache"
            cache.mkdir(exist_ok=True)
            (cache / hashlib.sha1(URL.format(name).encode()).hexdigest()).write_bytes(plain.read_bytes())
            rows = [
                ("Tokfen from_pretrained, plain file", ("tokfen", plain)),
                ("Tokfen from_pretrained, gzipped (bpe-openai)", ("tokfen", packed)),
                ("tiktoken.get_encoding, from its cache", ("tiktoken", cache)),
            ]
            for label, (case, *rest) in rows:
                wall, cpu = timed([name, case, *rest], options.repeats)
                print(f"{name:<12} {label:<44} {wall:>8.3f} {cpu:>8.3f}")


if __name__ == "__main__":
    main()
