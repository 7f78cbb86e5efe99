/*
 * Holds the help texts Python users read, as C strings without any logic. The texts lean on one
 * another instead of repeating themselves: the encoding entries point to encode_special_doc for
 * the two special-token sets, some of them by way of encode_to_numpy_doc, and the counting and
 * training entries point to train_from_iterator_doc for options and limits. Rewording a text that
 * others point to therefore changes what those promise as well. Each string is a run of adjacent
 * literals joined with nothing between them, so the reader sees a line break only where \n is
 * written.
 */
#pragma once

// The docstrings of the module, its class and their members.

namespace Tokfen::bindings {

// constexpr makes the pointer itself const, which gives it internal linkage at namespace scope:
// several source files can include this header without clashing definitions. The same holds for
// the constants below.
constexpr const char* module_doc = "A fast and simple module to tokenize text data.";

constexpr const char* class_doc =
    "A module that applies BPE algorithm on the given text to generate word/sub-word tokens.";

// Two of the argument lines are split in the source only: their first halves end in a space and no
// \n, and dropping that space would run two words together. With cycles = 44 the size named is 256
// + 44 = 300, which by the sum in vocab_size_doc means 44 rules and no special tokens.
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

// encode_bytes_doc, encode_batch_doc and encode_special_doc define their results by encode, so a
// change to what is promised here reaches them too. There are no special-token arguments: as
// encode_bytes_doc puts it, encode takes the text of such a token as ordinary text.
constexpr const char* encode_doc =
    "Encoder function to convert text data into tokens.\n"
    "\n"
    "Args:\n"
    "   data (str): Text data to encode.\n"
    "Returns:\n"
    "   list[int]";

// The ints returned are byte values, not ids: decode_bytes_doc speaks of the same bytes without an
// int per byte, and decode_stream_doc passes this list to bytes(). A token of three bytes thus
// adds three ints.
constexpr const char* decode_doc =
    "Decoder function to convert tokens into string data.\n"
    "\n"
    "Args:\n"
    "   tokens (list[int]): List of tokens to decode.\n"
    "Returns:\n"
    "   list[int]";

// The order of steps is the guarantee itself. Flushing before the rename keeps `path` from naming
// contents not yet on disk, and the temporary file shares the directory because a rename replaces
// a file in one step only within one file system. export_doc refers to this text for how it
// replaces a file.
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

// At about 110 bytes a rule, 100,000 rules take about 11 MB. 4294967294 is 2**32 - 2. Demanding
// that ids be defined before use keeps a rule from referring to itself or to a later one: without
// special tokens, the first rule can join only ids 0 to 255, and the second can use 256 as well.
// setstate_doc relies on this list of refusals.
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

// The position in the list carries the id: rule 0 makes 256, and rule 1 makes 257 and may itself
// use 256. Sorting or filtering the pairs therefore loses their meaning.
constexpr const char* merges_doc =
    "The learned rules in order, as (left, right) id pairs: rule k joins left and\n"
    "right into the id 256 + k.\n"
    "\n"
    "Read from a snapshot: a training under way in another thread shows only\n"
    "once it is complete.";

// With 10 rules and 2 special tokens the number is 256 + 10 + 2 = 268, and the highest id is 267.
// id_to_token_doc takes its range from this count and get_vocab_doc its number of entries, so the
// three have to agree.
constexpr const char* vocab_size_doc =
    "The number of token ids: 256 plus the number of rules plus the number of\n"
    "special tokens. The ids are 0 to vocab_size - 1.";

// Equal bytes for equal rules mean that states can be compared in place of models. As the format
// is that of save, a change to the file format changes pickles as well.
constexpr const char* getstate_doc =
    "The rules in the saved-model format, for pickling.\n"
    "\n"
    "The same bytes save writes: two tokenizers holding the same rules give\n"
    "identical states.";

// The (bytes, dict) form is the pair reduce_doc describes for a subclass instance with attributes.
// Refusing a constructed instance fits that text too, since it has the instance created without
// __init__ before its state is set.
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

// Leaving out __init__ is what makes the new instance one that setstate_doc accepts. A subclass
// instance with the attribute x = 1 travels as its state bytes paired with {"x": 1}; one without
// attributes travels with the bytes alone.
constexpr const char* reduce_doc =
    "For pickle and copy, with every protocol: the instance's class, created\n"
    "without __init__, and __getstate__'s state for __setstate__, paired with the\n"
    "instance's attributes when a subclass instance has any.";

// Refusing a str matches what text_or_bytes does when str_allowed is false. The defaults differ
// from those of encode_special: if "<end>" is a special token, its text is encoded here as
// ordinary text, while encode_special with its own defaults raises ValueError for it.
constexpr const char* encode_bytes_doc =
    "Encodes the bytes of any bytes-like object (bytes, bytearray, memoryview).\n"
    "\n"
    "A byte-level model encodes any bytes, such as a binary file or text that is\n"
    "not valid UTF-8. For the UTF-8 bytes of a str, the ids are exactly those\n"
    "encode returns.\n"
    "\n"
    "Args:\n"
    "   data (bytes-like): The bytes to encode.\n"
    "   allowed_special, disallowed_special: As for encode_special; the defaults\n"
    "      (empty sets) encode special tokens' text as ordinary text, as encode\n"
    "      does. Keyword-only.\n"
    "Returns:\n"
    "   list[int]\n"
    "Raises:\n"
    "   TypeError: data is a str or anything else that is not bytes-like.\n"
    "   ValueError: The bytes hold a disallowed special token.";

// Lists are built in the order of the items: when text 1 is finished before text 0, its list waits
// for that of text 0. The error for a negative `threads` is the one thread_count throws, and the
// refusal of a single str keeps it from being encoded character by character.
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
    "   allowed_special, disallowed_special: As for encode_special; the defaults\n"
    "      (empty sets) encode special tokens' text as ordinary text.\n"
    "      Keyword-only.\n"
    "Returns:\n"
    "   list[list[int]]\n"
    "Raises:\n"
    "   TypeError: texts is a single str or bytes-like object, or an item is\n"
    "      neither str nor bytes-like.\n"
    "   ValueError: threads is negative, or a text holds a disallowed special\n"
    "      token.";

// The range test is about the type of an id, not about the vocabulary. 2**31 is outside the signed
// range and raises TypeError, while an id in range that the model does not have adds nothing, as
// decode_bytes_doc says. id_sequences converts the whole batch or throws, so one bad item leaves
// no sequences to decode.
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

// An id takes four bytes in a uint32 array, so a million ids take 4 MB, where a list needs a
// pointer for each of them besides the int objects. encode_with_offsets_doc takes both its ids and
// its special-token arguments from this text.
constexpr const char* encode_to_numpy_doc =
    "Encodes a str (its UTF-8 bytes) or a bytes-like object into a NumPy array.\n"
    "\n"
    "The same ids as encode or encode_bytes, as uint32 values, without making a\n"
    "Python int per token. NumPy is imported only when this is called.\n"
    "\n"
    "Args:\n"
    "   data (str | bytes-like): The text to encode.\n"
    "   allowed_special, disallowed_special: As for encode_special; the defaults\n"
    "      (empty sets) encode special tokens' text as ordinary text. Keyword-only.\n"
    "Returns:\n"
    "   numpy.ndarray: A one-dimensional uint32 array.\n"
    "Raises:\n"
    "   ImportError: NumPy is not installed.\n"
    "   TypeError: data is neither str nor bytes-like.\n"
    "   ValueError: The text holds a disallowed special token.";

// If "aé" is encoded as one token per byte, its bytes 61 C3 A9 start at 0, 1, 2 as bytes-like
// data, but at 0, 1, 1 as a str, since the last two tokens lie in one character. Slicing a str
// between neighbouring starts can therefore give an empty piece. UnicodeEncodeError is a kind of
// ValueError, so a handler for the latter catches both errors named here.
constexpr const char* encode_with_offsets_doc =
    "Encodes a str or a bytes-like object, giving each id's start in it.\n"
    "\n"
    "The ids are exactly those of encode_to_numpy with the same arguments. Each\n"
    "start is where the id's bytes begin: a byte offset for bytes-like data\n"
    "(strictly increasing), a character offset for a str. A token may begin\n"
    "inside a multi-byte character: its start is then that character's, where\n"
    "the token before it may start too, so a str's starts never decrease but can\n"
    "repeat. An allowed special token starts where its text does.\n"
    "\n"
    "Args:\n"
    "   data (str | bytes-like): The text to encode.\n"
    "   allowed_special, disallowed_special: As for encode_to_numpy. Keyword-only.\n"
    "Returns:\n"
    "   tuple[numpy.ndarray, numpy.ndarray]: The ids (uint32) and their starts\n"
    "   (int64), one-dimensional and of the same length.\n"
    "Raises:\n"
    "   ImportError: NumPy is not installed.\n"
    "   TypeError: data is neither str nor bytes-like.\n"
    "   UnicodeEncodeError: data is a str holding a lone surrogate.\n"
    "   ValueError: The text holds a disallowed special token.";

// With the special tokens "<a>" and "<a>b", the text "x<a>by" is cut at the longer one, and "x"
// and "y" are counted as separate texts. While reading, `total` is 0 because the size is unknown,
// so a callback must not divide by it. If 100 rules are asked for and the pairs run out after 60,
// the last merging call has 60 for both numbers. The backslash in \\p{L} is doubled so that the
// reader sees one. 2147483647 is 2**31 - 1.
constexpr const char* train_from_iterator_doc =
    "Trains the tokenizer on the texts of an iterable, streamed.\n"
    "\n"
    "Each text is counted as a file holding it alone would be (words never span\n"
    "two texts), and the counts add up in order; the texts themselves are not\n"
    "kept. For a single text equal to a file's contents, exactly the rules of\n"
    "train on that file, with the same log lines and notice.\n"
    "\n"
    "The model remembers its split rule (word_rule or pattern), saves it and\n"
    "encodes with it: a model of any rule but 'delimiters' encodes each word of a\n"
    "text on its own, so no token spans two words. Training a model further\n"
    "keeps its rule; naming another is refused.\n"
    "\n"
    "Special tokens' occurrences are cut out of the texts before counting (the\n"
    "stretches between them are counted as texts of their own; the leftmost\n"
    "occurrence wins, then the longest), and the tokens are added to the model\n"
    "after training, as add_special_tokens adds them. Those the model already\n"
    "has are cut out too.\n"
    "\n"
    "When no pair is left before `cycles` rules are learned, a notice says so on\n"
    "standard error and fewer rules are learned. Training never half-happens: on\n"
    "any error, or Ctrl-C, the model is kept as it was, and other threads use it\n"
    "until the new one is complete. Further rules get the ids after the existing\n"
    "ones (special tokens included).\n"
    "\n"
    "Args:\n"
    "   texts (Iterable[str | bytes]): The texts, consumed once.\n"
    "   cycles (int): Number of rules to learn at most.\n"
    "   verbose (bool): If true, logs every learned rule to standard error.\n"
    "   word_rule (str | None): How texts are cut into words: 'delimiters' (the\n"
    "      rule of train), 'unicode' (runs of letters with their marks, of numbers,\n"
    "      of other characters and of whitespace, in any script, a single leading\n"
    "      space joined to the run after it), or 'gpt2', 'cl100k', 'o200k' (the\n"
    "      split patterns of those vocabularies, exactly as tiktoken runs them).\n"
    "      None (the default): the model's own rule, 'delimiters' for a new model.\n"
    "      Keyword-only.\n"
    "   pattern (str | None): A regular expression (PCRE2 syntax, Unicode\n"
    "      properties such as \\p{L} included) whose matches are the words; a\n"
    "      character no match covers is a word of its own. Bytes that are not\n"
    "      valid UTF-8 cut the text and are one-byte words. Not with word_rule.\n"
    "      Keyword-only.\n"
    "   special_tokens (Iterable[str | bytes] | None): Special tokens, each a\n"
    "      non-empty str (its UTF-8) or bytes-like object. Keyword-only.\n"
    "   progress (bool | Callable[[str, int, int], object] | None): True shows\n"
    "      the progress on standard error as `tokfen train --progress bar` does,\n"
    "      when standard error is a terminal. A callable is called as\n"
    "      progress(stage, done, total) on this thread, at most ten times a second\n"
    "      and once at the end of each stage: 'reading' (done: the bytes of the\n"
    "      texts read; total: 0, unknown), then 'merging' (done: the rules learned;\n"
    "      total: the rules asked for). The last call of a stage has done == total\n"
    "      (fewer rules than asked when the pairs ran out). An exception it raises\n"
    "      stops the training and is raised here, the model kept as it was. None or\n"
    "      False (the default): nothing is shown. Anything else is a TypeError.\n"
    "      Keyword-only.\n"
    "Returns:\n"
    "   None\n"
    "Raises:\n"
    "   TypeError: texts is a single str or bytes-like object, or an item is\n"
    "      neither str nor bytes-like; special_tokens likewise.\n"
    "   ValueError: word_rule and pattern both given, an unknown word_rule, a\n"
    "      pattern the engine refuses ('invalid pattern: ...'), a rule other than\n"
    "      the model's when it has rules or special tokens, a rule this build\n"
    "      lacks, an empty special token or one whose bytes are a learned\n"
    "      token's, or a corpus whose distinct words hold more than 4294967294\n"
    "      bytes or number more than 2147483647. Refusals of arguments come\n"
    "      before any text is read.";

// The order of first occurrence is part of the result, because train_from_counts_doc settles ties
// by the order of entries: sorting the list can change which rules are learned. None means
// 'delimiters' outright here, whereas train_from_iterator_doc takes the model's own rule, so
// counting for a model with another rule means naming that rule.
constexpr const char* count_words_doc =
    "Counts the words train_from_iterator would count in `texts`.\n"
    "\n"
    "Args:\n"
    "   texts (Iterable[str | bytes]): The texts, consumed once.\n"
    "   word_rule (str | None): As for train_from_iterator; None (the default)\n"
    "      is 'delimiters'. Keyword-only.\n"
    "   pattern (str | None): As for train_from_iterator. Keyword-only.\n"
    "   special_tokens (Iterable[str | bytes] | None): Cut out of the texts\n"
    "      before counting, as train_from_iterator cuts them. Keyword-only.\n"
    "   progress (bool | Callable[[str, int, int], object] | None): As for\n"
    "      train_from_iterator, the 'reading' stage alone. Keyword-only.\n"
    "Returns:\n"
    "   list[tuple[bytes, int]]: The non-empty words with their counts, in the\n"
    "   order in which each first occurs.\n"
    "Raises:\n"
    "   TypeError: texts is a single str or bytes-like object, or an item is\n"
    "      neither str nor bytes-like; special_tokens likewise.\n"
    "   ValueError: word_rule and pattern both given, an unknown word_rule, a\n"
    "      pattern the engine refuses, a rule this build lacks, or an empty\n"
    "      special token.";

// The entries ("ab", 2), ("cd", 1), ("ab", 3) stand for "ab" 5 times and then "cd" once. The limit
// on the sum can be reached by a count that fits by itself: a word of 4 bytes counted 2**61 times
// makes 2**63 and raises OverflowError. Errors in the shape of an entry, and in a single count,
// are those add_counted_words throws, where std::overflow_error reaches Python as OverflowError.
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
    "   progress (bool | Callable[[str, int, int], object] | None): As for\n"
    "      train_from_iterator, the 'merging' stage alone. Keyword-only.\n"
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

// The default 'all' leaves out the allowed tokens, so allowing a token is enough to lift its
// refusal. With "<a>" and "<b>" in the model and only "<a>" allowed, the text "<a><b>" is refused
// for "<b>" at byte offset 3; with disallowed_special=() as well, "<b>" is encoded as ordinary
// text.
constexpr const char* encode_special_doc =
    "Encodes a str, its special tokens' text as their ids where allowed.\n"
    "\n"
    "Takes tiktoken's arguments with tiktoken's defaults and meaning. The text of\n"
    "an allowed special token becomes the token's id; the text between is\n"
    "encoded as encode encodes it. The text of a disallowed one is refused. Any\n"
    "other special token's text is ordinary text. Where occurrences overlap,\n"
    "the one starting first wins, then the longer. Tokens the model does not\n"
    "have are ignored in both sets.\n"
    "\n"
    "Args:\n"
    "   text (str): The text to encode.\n"
    "   allowed_special ('all' | Collection[str | bytes]): The special tokens\n"
    "      encoded as their ids; 'all' for every one. Default: none. Keyword-only.\n"
    "   disallowed_special ('all' | Collection[str | bytes]): The special tokens\n"
    "      whose text is refused; 'all' (the default) for every one not allowed.\n"
    "      Keyword-only.\n"
    "Returns:\n"
    "   list[int]\n"
    "Raises:\n"
    "   ValueError: The text holds a disallowed special token (the message\n"
    "      names it and its byte offset), or a choice is a str other than 'all'.\n"
    "   TypeError: A choice is neither 'all' nor a collection of str or bytes.";

// Id 0 and None are both false in a condition, so a caller has to compare the result with None.
// The choice of the lower id is shared with get_vocab_doc, and the two have to stay alike.
constexpr const char* token_to_id_doc =
    "The id of the token (learned, base byte or special) whose bytes are `token`.\n"
    "\n"
    "Args:\n"
    "   token (str | bytes-like): The token's bytes; a str is taken as its UTF-8.\n"
    "Returns:\n"
    "   int | None: The id, or None when no token has exactly those bytes. Of\n"
    "   two learned tokens with the same bytes (crafted models only), the lower id.\n"
    "Raises:\n"
    "   TypeError: token is neither str nor bytes-like.";

// Stricter than decoding: an unknown id raises here, while decode_bytes_doc has it add nothing.
// With a vocab_size of 268, id 267 is accepted and 268 is not.
constexpr const char* id_to_token_doc =
    "The bytes the id stands for.\n"
    "\n"
    "Args:\n"
    "   id (int): An id of the model, 0 to vocab_size - 1.\n"
    "Returns:\n"
    "   bytes\n"
    "Raises:\n"
    "   ValueError: The model has no such id.";

// A dict holds a key once, so equal tokens make it smaller than the vocabulary: 300 ids, two of
// them with the same bytes, give 299 entries, and the higher of the two ids is the one left out.
constexpr const char* get_vocab_doc =
    "Every token of the model by its bytes: {bytes: id}, special tokens included.\n"
    "\n"
    "Holds vocab_size entries, unless two learned tokens have the same bytes\n"
    "(crafted models only): then the lower id, as token_to_id gives it.\n"
    "\n"
    "Returns:\n"
    "   dict[bytes, int]";

// The result need not be valid UTF-8, since the ids can stop in the middle of a character; a plain
// .decode() then raises UnicodeDecodeError. For ids that arrive in parts, decode_stream_doc
// describes the way to get text.
constexpr const char* decode_bytes_doc =
    "Decodes ids into the bytes they stand for, as one bytes object.\n"
    "\n"
    "The same bytes as decode, without a Python int per byte; a special token's\n"
    "id gives its bytes, an id the model does not have adds nothing. Call\n"
    ".decode() on the result for a str.\n"
    "\n"
    "Args:\n"
    "   tokens (Sequence[int]): The ids.\n"
    "Returns:\n"
    "   bytes\n"
    "Raises:\n"
    "   TypeError: tokens is not a sequence of ints in the 32-bit signed range.\n"
    "   MemoryError: The bytes would not fit in memory.";

// Adding ["<a>", "x"] adds neither, because "x" is a single byte and so has the bytes of a learned
// token. In a model with 300 ids, two new tokens get 300 and 301, and the next rule learned gets
// 302. Adding the same two again changes no id.
constexpr const char* add_special_tokens_doc =
    "Adds special tokens to the model, each with the next free id.\n"
    "\n"
    "A special token stands for its bytes: encode_special encodes its text as its\n"
    "id where allowed, decode gives its bytes back, training never learns from\n"
    "it. A token already special keeps its id. Further rules get ids after the\n"
    "special tokens. Saved, loaded, pickled and copied with the model. Nothing is\n"
    "added when any token is refused.\n"
    "\n"
    "Args:\n"
    "   tokens (Iterable[str | bytes]): The tokens; a str is taken as its UTF-8.\n"
    "Returns:\n"
    "   None\n"
    "Raises:\n"
    "   TypeError: tokens is a single str or bytes-like object, or an item is\n"
    "      neither str nor bytes-like.\n"
    "   ValueError: A token is empty, or its bytes are those of a learned token\n"
    "      (a single byte always is).";

// The set expression needs tokens that are valid UTF-8: .decode() raises for a key such as
// b"\xff".
constexpr const char* special_tokens_doc =
    "The model's special tokens: {bytes: id}, in id order.\n"
    "\n"
    "Keys are bytes, as everywhere in the vocabulary (get_vocab, id_to_token): a\n"
    "special token need not be UTF-8. tiktoken's special_tokens_set is\n"
    "{token.decode() for token in special_tokens}.";

// In a rank file the token b"ab" with id 256 is the line "YWI= 256". Ranks are looked up by bytes,
// which is why two ids with the same bytes cannot be carried over. The character range for 'hf'
// concerns special tokens alone: one containing "é", U+00E9, is refused. to_tiktoken_doc points to
// these refusals for its own.
constexpr const char* export_doc =
    "Writes the model in the file format of another tokenizer library.\n"
    "\n"
    "format 'tiktoken' writes a rank file as tiktoken.load.load_tiktoken_bpe reads\n"
    "it: a line per learned token in id order, the base64 of its bytes, a space\n"
    "and its id. The special tokens and the split pattern are not part of that\n"
    "file; to_tiktoken() gives all three. format 'hf' writes a tokenizer.json that\n"
    "tokenizers.Tokenizer.from_file and transformers.PreTrainedTokenizerFast load:\n"
    "the split pattern, byte-level BPE with the rules as merges in order, and the\n"
    "special tokens. Either way the peer encodes every text to the ids encode\n"
    "gives (special tokens where allowed, as encode_special does) and decodes them\n"
    "back; a model it cannot reproduce exactly is refused and nothing is written.\n"
    "The file is replaced whole, as save replaces one.\n"
    "\n"
    "Args:\n"
    "   path (str | os.PathLike): Where to write the file.\n"
    "   format (str): 'tiktoken' or 'hf'.\n"
    "Returns:\n"
    "   None\n"
    "Raises:\n"
    "   ValueError: An unknown format, or a model the format cannot reproduce\n"
    "      (\"cannot export to <format>: <why>\"): two ids with the same bytes, a\n"
    "      special token that is not UTF-8, a split pattern whose engines would\n"
    "      cut differently; for tiktoken also a token its own bytes do not encode\n"
    "      to, or one special token inside another; for hf a special token with\n"
    "      a character of U+00A1-U+0143, which its byte-level decoder reads as a\n"
    "      byte.\n"
    "   OSError: The file cannot be written.";

// Gives in one object what the rank file of export leaves out as well, the split pattern and the
// special tokens. Importing tiktoken on call means that the other members do not depend on it
// being installed.
constexpr const char* to_tiktoken_doc =
    "The model as a tiktoken.Encoding: the split pattern (pat_str), the learned\n"
    "tokens ranked by their ids and the special tokens.\n"
    "\n"
    "Its encode(text, allowed_special=...) gives the ids encode_special gives and\n"
    "its decode the same text back. tiktoken is imported on call.\n"
    "\n"
    "Args:\n"
    "   name (str): The Encoding's name.\n"
    "Returns:\n"
    "   tiktoken.Encoding\n"
    "Raises:\n"
    "   ImportError: tiktoken is not installed.\n"
    "   ValueError: A model tiktoken cannot reproduce, as for export.";

// If the bytes E2 82 AC of "€" come as E2 82 in one step and AC in the next, the first step gives
// "" and the second "€". Decoding each step by itself would give U+FFFD twice, which is why the
// stream has to carry bytes from one step to the next.
constexpr const char* decode_stream_doc =
    "A decoder for ids that arrive a few at a time, as a language model emits\n"
    "them: its step(ids) gives the text those ids complete, holding back a\n"
    "character whose token ended inside it until the next ids finish it.\n"
    "\n"
    "However the ids are cut into steps, the texts of all the steps and of the\n"
    "final flush() together are bytes(decode(ids)).decode(\"utf-8\",\n"
    "errors=\"replace\") exactly. The stream keeps the model as it is now: later\n"
    "training, loading or special tokens added to this instance do not change a\n"
    "stream already made.\n"
    "\n"
    "Returns:\n"
    "   BytePairEncoder.DecodeStream";

// Three bytes are enough because a UTF-8 character has at most four, and the fourth completes it.
// Feeding two sequences to one stream in turn would join the held bytes of one to the ids of the
// other.
constexpr const char* decode_stream_class_doc =
    "Ids decoded to text a step at a time, from BytePairEncoder.decode_stream().\n"
    "\n"
    "It keeps the model it was made with, and at most 3 bytes of a character not\n"
    "yet complete. One stream serves one sequence of ids at a time; make one per\n"
    "sequence.";

// The byte FF can start no character and comes out at once as U+FFFD, while C3 is held, since a
// second byte can still complete it; if 41 follows, the step gives U+FFFD and "A". An empty result
// therefore means that nothing is complete yet, not that the text has ended. Leaving the stream as
// it was on a TypeError lets the caller go on with corrected ids.
constexpr const char* decode_stream_step_doc =
    "Decodes the next ids and gives the text they complete.\n"
    "\n"
    "The ids' bytes are those decode gives (a special token's id its bytes, an\n"
    "id the model does not have nothing) read as UTF-8 after the bytes held from\n"
    "the steps before. The start of a character that later bytes can still\n"
    "complete is held back; bytes that can never be valid UTF-8 come out at once,\n"
    "one U+FFFD for each maximal invalid part as bytes.decode(\"utf-8\",\n"
    "errors=\"replace\") gives it.\n"
    "\n"
    "Args:\n"
    "   ids (int | Sequence[int]): One id or a sequence of them.\n"
    "Returns:\n"
    "   str: Possibly empty.\n"
    "Raises:\n"
    "   TypeError: ids is neither an int nor a sequence of ints, or one is outside\n"
    "      the 32-bit signed range; the stream is left as it was.";

// Held bytes E2 82 give one U+FFFD, not two, as they are a single incomplete part. Without this
// call a text cut off inside a character would lose those bytes without a trace. A second flush
// right after the first gives "", since nothing is held any more.
constexpr const char* decode_stream_flush_doc =
    "Ends the text: gives U+FFFD for the bytes of a character still held back\n"
    "(as at the end of bytes.decode(\"utf-8\", errors=\"replace\")), or \"\" when\n"
    "none are. Steps after it start a new text.\n"
    "\n"
    "Returns:\n"
    "   str";

}  // namespace Tokfen::bindings
