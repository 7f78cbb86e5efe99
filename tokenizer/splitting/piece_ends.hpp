#pragma once

#include <cstddef>

namespace Tokfen {

// What every splitter of tokenizer/splitting/ does, in the same shape:
//
//   std::size_t split(std::string_view text, std::size_t from,
//                     std::vector<std::size_t>& ends, std::size_t max_pieces,
//                     bool more_may_follow);
//
// Appends to `ends` the end offset (into `text`) of each piece of `text`
// from offset `from` on, in order, and stops once it has appended
// `max_pieces` ends, or at the end of the text. `from` is the start of a
// piece (0, or an end a call returned). `text` is valid UTF-8. Unless
// `more_may_follow`, the end of `text` is the end of the text; with it, the
// splitter stops before the first piece that bytes appended to `text` could
// change (or whose end they could move). Returns the offset where the next
// piece starts: the last end appended, or `from` when none was.
//
// Pieces cover the text exactly: a character that no match of the rule
// covers is a piece of its own, and no piece is empty.
//
// How many ends a splitter is asked for at a time: enough to amortise a
// call, few enough that the ends stay in cache.
inline constexpr std::size_t piece_batch = 4096;

}  // namespace Tokfen
