"""Tokfen's words written as a regular expression, for the peers' pre-tokenizers.

An optional leading space or NUL followed by a run of ordinary ASCII bytes; a
lone space or NUL; one of the 30 delimiter bytes; one non-ASCII character.
The one case it does not follow: right after a delimiter, Tokfen lets a
non-ASCII character continue into the ASCII bytes that follow it (as in
"__doc__’s"), and since Tokfen encodes the whole text as one sequence, a rule
learned from such a word applies wherever its pair occurs ("’s" anywhere).
"""

DELIMITERS = "\n!\"#%&'()*+,-./:;<=>?[\\]^_`{}~"
_delims_class = "".join("\\" + c if c in "\\]^-[" else c for c in DELIMITERS).replace("\n", "\\n")
WORD_PATTERN = (
    r"[ \x00]?[^ \x00" + _delims_class + r"\x{80}-\x{10FFFF}]+"
    r"|[ \x00]"
    r"|[" + _delims_class + r"]"
    r"|[^\x00-\x7F]"
)
