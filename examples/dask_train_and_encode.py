"""Trains a Tokfen tokenizer on a Dask cluster, then encodes on it.

Usage:
  python examples/dask_train_and_encode.py [SHARD ...] [--scheduler ADDRESS]
                                           [--workers N] [--merges N] [--check]

1. The workers count the words of the shards in parallel
   (BytePairEncoder.count_words), one shard per task.
2. The driver merges the counts in shard order (counts add, a word keeps the
   place where it first occurred) and trains (train_from_counts): exactly the
   rules that training on all shards in one process learns.
3. The trained tokenizer is shipped to the workers (pickled) and encodes the
   shards there.

Without --scheduler it starts a LocalCluster of N worker processes on this
machine; given the address of a running scheduler (tcp://host:8786), the same
code runs on a multi-machine cluster, where every worker can read the shard
paths and has Tokfen installed. Without SHARD files it writes four shards of
the English help texts bundled with Python. With --check it trains and
encodes in this process too and checks that rules and ids are identical.
"""

from __future__ import annotations

import argparse
import pathlib
import tempfile

from dask.distributed import Client, LocalCluster

import Tokfen


def count_shard(path: str) -> list[tuple[bytes, int]]:
    # A shard is one text: words never span two shards.
    with open(path, "rb") as shard:
        return Tokfen.BytePairEncoder.count_words([shard.read()])


def encode_shard(tokenizer: Tokfen.BytePairEncoder, path: str) -> list[int]:
    with open(path, "rb") as shard:
        return tokenizer.encode_bytes(shard.read())


def merge_in_order(shard_counts: list[list[tuple[bytes, int]]]) -> list[tuple[bytes, int]]:
    merged: dict[bytes, int] = {}  # dicts keep first insertion order
    for counts in shard_counts:
        for word, count in counts:
            merged[word] = merged.get(word, 0) + count
    return list(merged.items())


def default_shards(directory: pathlib.Path, count: int = 4) -> list[str]:
    from pydoc_data.topics import topics

    names = sorted(topics)
    paths = []
    for k in range(count):
        path = directory / f"shard-{k}.txt"
        path.write_text("\n".join(topics[name] for name in names[k::count]), encoding="utf-8")
        paths.append(str(path))
    return paths


def run(client: Client, shards: list[str], merges: int, check: bool) -> None:
    shard_counts = client.gather(client.map(count_shard, shards))
    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train_from_counts(merge_in_order(shard_counts), merges)
    print(f"trained {len(tokenizer.merges)} rules from {len(shards)} shards counted on the cluster")

    shipped = client.scatter(tokenizer, broadcast=True)
    encoded = client.gather(client.map(encode_shard, [shipped] * len(shards), shards))
    print(f"encoded {len(shards)} shards on the cluster: {sum(map(len, encoded))} tokens")

    if check:
        local = Tokfen.BytePairEncoder()
        local.train_from_iterator((pathlib.Path(path).read_bytes() for path in shards), merges)
        assert local.merges == tokenizer.merges, "the cluster learned other rules"
        assert encoded == [local.encode_bytes(pathlib.Path(path).read_bytes()) for path in shards]
        print("check: the same rules and ids as in one process")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("shards", nargs="*", help="text files, one shard each")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--merges", type=int, default=2000)
    parser.add_argument("--check", action="store_true", help="compare with training in this process")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        shards = [str(pathlib.Path(s).resolve()) for s in args.shards] or default_shards(pathlib.Path(scratch))
        if args.scheduler:
            with Client(args.scheduler) as client:
                run(client, shards, args.merges, args.check)
        else:
            with LocalCluster(
                n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None
            ) as cluster, Client(cluster) as client:
                run(client, shards, args.merges, args.check)


if __name__ == "__main__":
    main()
