"""Model files written by hand, for tests that need one the module would not
write: a newer version, a rule that refers to an undefined id, a count no
file could hold."""

import struct
import zlib


def varint(value: int) -> bytes:
    """Unsigned LEB128, as the model file stores ids."""
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def model_bytes(version=1, rules=(), count=None, section=None) -> bytes:
    """A model file with a valid checksum over whatever header and rules it is given."""
    body = b"".join(varint(left) + varint(right) for left, right in rules)
    count = len(rules) if count is None else count
    header = b"\x89TOKFEN\n" + struct.pack("<IIQ", version, count, len(body) if section is None else section)
    content = header + body
    return content + struct.pack("<I", zlib.crc32(content))
