"""Shared by the memory programs beside it (not a program itself): caps on the
process's address space (RLIMIT_AS) set relative to what is mapped already,
and a snapshot of everything a tokenizer holds, to compare before and after a
call that ran out of memory."""

import resource

MiB = 1 << 20
_, HARD_LIMIT = resource.getrlimit(resource.RLIMIT_AS)


def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize in /proc/self/status")


def cap(headroom):
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + headroom, HARD_LIMIT))


def uncap():
    resource.setrlimit(resource.RLIMIT_AS, (HARD_LIMIT, HARD_LIMIT))


def snapshot(tokenizer):
    return tokenizer.encode(PROBE), [bytes(tokenizer.decode([token])) for token in range(256, 1024)]


PROBE = "the quick brown fox, 1.5 \u00e9t\u00e9 aaaa aaaaaaaa \u65e5\u672c\n"
