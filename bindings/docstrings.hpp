#pragma once

// The docstrings of the module, its class and their members.

namespace Tokfen::bindings {

constexpr const char* module_doc = "A fast and simple module to tokenize text data.";

constexpr const char* class_doc =
    "A module that applies BPE algorithm on the given text to generate word/sub-word tokens.";

constexpr const char* train_doc =
    "Trains the tokenizer on text data contained in `filename` file.\n"
    "\n"
    "Args:\n"
    "   filename (str): Path to the training data (taken relative from the directory the "
    "function will be called in).\n"
    "   cycles (int): Number of cycles to train the tokenizer for, total vocab size will be "
    "256 + `cycles`.\n"
    "   verbose (bool): If true, prints log of every merge cycle to standard output.\n"
    "Returns:\n"
    "   None";

constexpr const char* encode_doc =
    "Encoder function to convert text data into tokens.\n"
    "\n"
    "Args:\n"
    "   data (str): Text data to encode.\n"
    "Returns:\n"
    "   list[int]";

constexpr const char* decode_doc =
    "Decoder function to convert tokens into string data.\n"
    "\n"
    "Args:\n"
    "   tokens (list[int]): List of tokens to decode.\n"
    "Returns:\n"
    "   list[int]";

constexpr const char* save_doc =
    "Saves the tokenizer's rules to the file `path`.\n"
    "\n"
    "The file is written whole to a temporary file in the same directory, flushed\n"
    "to disk and then renamed over `path`, so `path` holds either its old contents\n"
    "or the complete new model, never a part of it. A replaced file keeps its\n"
    "permission bits; a symbolic link is followed, even one to a missing file.\n"
    "A new file takes its permission bits from the umask. No temporary file is\n"
    "left behind, whether the write succeeds or fails. The GIL is released for\n"
    "the writing, and other threads may use the tokenizer meanwhile.\n"
    "\n"
    "Args:\n"
    "   path (str | os.PathLike): Where to save the model.\n"
    "Raises:\n"
    "   OSError: The file cannot be written (FileNotFoundError for a missing\n"
    "      directory, IsADirectoryError, PermissionError, ...), or an existing\n"
    "      path is not a regular file (a device, a FIFO).\n"
    "   TypeError: path is neither str nor os.PathLike (bytes included).";

constexpr const char* load_doc =
    "Replaces the tokenizer's rules with those saved in the file `path`.\n"
    "\n"
    "Afterwards encode, decode and a further train behave exactly as on the\n"
    "tokenizer that was saved. On any error, or Ctrl-C, the rules held are kept.\n"
    "The header is checked before the rest of the file is read, so a file that\n"
    "is not a model costs nothing however large it is. The rules then cost time\n"
    "and memory in proportion to their number (about 110 bytes a rule). A\n"
    "further train numbers its rules after the loaded ones. Other threads keep\n"
    "using the old rules until the new ones are complete.\n"
    "\n"
    "Args:\n"
    "   path (str | os.PathLike): A model written by `save`.\n"
    "Raises:\n"
    "   OSError: The file cannot be read (FileNotFoundError, IsADirectoryError,\n"
    "      PermissionError, ...).\n"
    "   ValueError: The file is not a whole, valid model of a format version this\n"
    "      build reads: empty, truncated or damaged (the CRC-32 does not match),\n"
    "      a wrong magic, a newer format version, a rule referring to an id not\n"
    "      defined before it, more rules than 32-bit ids allow, or a rule making\n"
    "      a token of more than 4294967294 bytes.\n"
    "   TypeError: path is neither str nor os.PathLike (bytes included).\n"
    "   KeyboardInterrupt: Ctrl-C, with the rules held kept.";

constexpr const char* merges_doc =
    "The learned rules in order, as (left, right) id pairs: rule k joins left and\n"
    "right into the id 256 + k.\n"
    "\n"
    "Read from a snapshot: a training under way in another thread shows only\n"
    "once it is complete.";

constexpr const char* vocab_size_doc = "The number of token ids: 256 plus the number of rules.";

constexpr const char* getstate_doc =
    "The rules in the saved-model format, for pickling.\n"
    "\n"
    "The same bytes save writes: two tokenizers holding the same rules give\n"
    "identical states.";

constexpr const char* setstate_doc =
    "Restores the rules from a state made by __getstate__, for unpickling and copying.\n"
    "\n"
    "For an instance of a subclass the state may also be (bytes, dict), the dict\n"
    "holding its attributes. Only an instance being restored takes a state: on a\n"
    "constructed one this raises TypeError (use load to replace the rules).\n"
    "\n"
    "Raises:\n"
    "   TypeError: The instance is already constructed, or the state is not the\n"
    "      bytes __getstate__ returns (or, for a subclass, (bytes, dict)).\n"
    "   ValueError: The bytes are not a whole, valid model, as load refuses them.";

constexpr const char* reduce_doc =
    "For pickle and copy, with every protocol: the instance's class, created\n"
    "without __init__, and __getstate__'s state for __setstate__, paired with the\n"
    "instance's attributes when a subclass instance has any.";

constexpr const char* encode_bytes_doc =
    "Encodes the bytes of any bytes-like object (bytes, bytearray, memoryview).\n"
    "\n"
    "A byte-level model encodes any bytes, such as a binary file or text that is\n"
    "not valid UTF-8. For the UTF-8 bytes of a str, the ids are exactly those\n"
    "encode returns.\n"
    "\n"
    "Args:\n"
    "   data (bytes-like): The bytes to encode.\n"
    "Returns:\n"
    "   list[int]\n"
    "Raises:\n"
    "   TypeError: data is a str or anything else that is not bytes-like.";

constexpr const char* encode_batch_doc =
    "Encodes every item of `texts` on its own, spread over `threads` threads.\n"
    "\n"
    "Each result is exactly what encode (for a str) or encode_bytes (for a\n"
    "bytes-like item) returns for that item. The threads are started for the\n"
    "call; the calling thread builds each result list as soon as that text and\n"
    "those before it are encoded. Ctrl-C raises KeyboardInterrupt.\n"
    "\n"
    "Args:\n"
    "   texts (Iterable[str | bytes]): The texts; a single str or bytes is refused.\n"
    "   threads (int): How many threads to use; 0 (the default) is one per core.\n"
    "Returns:\n"
    "   list[list[int]]\n"
    "Raises:\n"
    "   TypeError: texts is a single str or bytes-like object, or an item is\n"
    "      neither str nor bytes-like.\n"
    "   ValueError: threads is negative.";

constexpr const char* decode_batch_doc =
    "Decodes every id sequence of `batch` on its own, spread over `threads` threads.\n"
    "\n"
    "Each result is exactly what decode returns for that sequence. The threads\n"
    "are started for the call. Ctrl-C raises KeyboardInterrupt.\n"
    "\n"
    "Args:\n"
    "   batch (Iterable[Sequence[int]]): The id sequences.\n"
    "   threads (int): How many threads to use; 0 (the default) is one per core.\n"
    "Returns:\n"
    "   list[list[int]]\n"
    "Raises:\n"
    "   TypeError: batch is a single str or bytes-like object, or an item is not\n"
    "      a sequence of ints in the 32-bit signed range.\n"
    "   ValueError: threads is negative.\n"
    "   MemoryError: The bytes of a sequence would not fit in memory.";

constexpr const char* encode_to_numpy_doc =
    "Encodes a str (its UTF-8 bytes) or a bytes-like object into a NumPy array.\n"
    "\n"
    "The same ids as encode or encode_bytes, as uint32 values, without making a\n"
    "Python int per token. NumPy is imported only when this is called.\n"
    "\n"
    "Args:\n"
    "   data (str | bytes-like): The text to encode.\n"
    "Returns:\n"
    "   numpy.ndarray: A one-dimensional uint32 array.\n"
    "Raises:\n"
    "   ImportError: NumPy is not installed.\n"
    "   TypeError: data is neither str nor bytes-like.";

constexpr const char* train_from_iterator_doc =
    "Trains the tokenizer on the texts of an iterable, streamed.\n"
    "\n"
    "Each text is counted as a file holding it alone would be (words never span\n"
    "two texts), and the counts add up in order; the texts themselves are not\n"
    "kept. For a single text equal to a file's contents, exactly the rules of\n"
    "train on that file, with the same log lines and notice.\n"
    "\n"
    "When no pair is left before `cycles` rules are learned, a notice says so on\n"
    "standard error and fewer rules are learned. Training never half-happens: on\n"
    "any error, or Ctrl-C, the rules held are kept, and other threads use them\n"
    "until the new ones are complete. Further rules get the ids after the\n"
    "existing ones.\n"
    "\n"
    "Args:\n"
    "   texts (Iterable[str | bytes]): The texts, consumed once.\n"
    "   cycles (int): Number of rules to learn at most.\n"
    "   verbose (bool): If true, logs every learned rule to standard error.\n"
    "   word_rule (str): How texts are cut into words: 'delimiters' (the default,\n"
    "      the rule of train) or 'unicode' (runs of letters with their marks, of\n"
    "      numbers, of other characters and of whitespace, in any script, a single\n"
    "      leading space joined to the run after it). Keyword-only.\n"
    "Returns:\n"
    "   None\n"
    "Raises:\n"
    "   TypeError: texts is a single str or bytes-like object, or an item is\n"
    "      neither str nor bytes-like.\n"
    "   ValueError: An unknown word_rule, 'unicode' in a build without it, or a\n"
    "      corpus whose distinct words hold more than 4294967294 bytes or number\n"
    "      more than 2147483647.";

constexpr const char* count_words_doc =
    "Counts the words train_from_iterator would count in `texts`.\n"
    "\n"
    "Args:\n"
    "   texts (Iterable[str | bytes]): The texts, consumed once.\n"
    "   word_rule (str): 'delimiters' (the default) or 'unicode', as for\n"
    "      train_from_iterator.\n"
    "Returns:\n"
    "   list[tuple[bytes, int]]: The non-empty words with their counts, in the\n"
    "   order in which each first occurs.\n"
    "Raises:\n"
    "   TypeError: texts is a single str or bytes-like object, or an item is\n"
    "      neither str nor bytes-like.\n"
    "   ValueError: An unknown word_rule, or 'unicode' in a build without it.";

constexpr const char* train_from_counts_doc =
    "Trains the tokenizer on words already counted.\n"
    "\n"
    "The words are taken as given, not split again. The order of the entries\n"
    "settles ties as first occurrence does in a file; a word given twice adds its\n"
    "count at its first place. Counting shards with count_words, merging the\n"
    "lists in shard order (adding counts, the first place winning) and training\n"
    "here learns exactly the rules train_from_iterator learns on all the shards.\n"
    "Log, notice and limits are those of train_from_iterator; on any error, or\n"
    "Ctrl-C, the rules held are kept.\n"
    "\n"
    "Args:\n"
    "   counts (Iterable[tuple[str | bytes, int]]): (word, count) pairs; a str word\n"
    "      is taken as its UTF-8 bytes; counts are positive integers up to 2**63-1.\n"
    "   cycles (int): Number of rules to learn at most.\n"
    "   verbose (bool): If true, logs every learned rule to standard error.\n"
    "Returns:\n"
    "   None\n"
    "Raises:\n"
    "   TypeError: counts is a single str or bytes, an entry is not a (word,\n"
    "      count) pair, a word is neither str nor bytes, or a count is not an int.\n"
    "   ValueError: A count is 0 or less, or the words exceed training's limits\n"
    "      (as for train_from_iterator).\n"
    "   OverflowError: A count does not fit in 64 bits, a word given twice has\n"
    "      counts adding up to 2**63 or more, or the counts times the words'\n"
    "      lengths add up to 2**63 or more.";

}  // namespace Tokfen::bindings
