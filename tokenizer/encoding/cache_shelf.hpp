#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tokenizer/encoding/pair_memo.hpp"
#include "tokenizer/encoding/piece_cache.hpp"
#include "tokenizer/encoding/piece_line_cache.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// What an encoding call keeps of the pieces it met, for the calls after it:
// short pieces one to a cache line, the longer ones (or those of many ids)
// in a table of their own, and the pair table's last answers. All hold ids
// as the tables they were filled with gave them, so they are kept under
// those tables' identity.
struct EncodingCaches {
    // 32768 lines: 2 MiB, a third of the pieces of a 20 MB mixed text.
    static constexpr std::size_t line_count = std::size_t{1} << 15;
    // Pieces that fit no line are rare; this bounds them all the same, and
    // their bytes and ids (a piece of up to 128 bytes has at most 128 ids).
    static constexpr std::size_t long_piece_capacity = std::size_t{1} << 14;
    static constexpr std::size_t long_piece_data = std::size_t{2} << 20;

    std::uint64_t identity = 0;  // of the MergeRanks they were filled with; none is 0
    const TokenId* model_ids = nullptr;
    PieceLineCache lines{line_count};
    PieceCache long_pieces{long_piece_capacity, long_piece_data, process_hash_key()};
    PairMemo pairs;  // taken when the first piece is joined
    // Those of a superword model's first stage, made on its first piece:
    // they travel with the model's own, so that a model takes one set from
    // the shelf, not two, and models used in turns keep their pieces.
    std::unique_ptr<EncodingCaches> first_stage;

    // Empties them unless they were filled with these tables.
    void keep_for(std::uint64_t ranks_identity, const TokenId* ids) noexcept {
        if (identity == ranks_identity && model_ids == ids) return;
        lines.clear();
        long_pieces.clear();
        pairs.clear();
        first_stage.reset();
        identity = ranks_identity;
        model_ids = ids;
    }
};

// The caches of one call, taken from a shelf the whole process shares and
// put back when the call ends: the next call, on this thread or on a worker
// of a later batch, finds the pieces this one met. A call takes caches
// filled with its own tables when the shelf has some, and a new set, not
// another's, while the shelf is not full, so two tokenizers used in turns
// do not empty each other's. The shelf keeps at most two sets per core (at
// least four); sets beyond that are freed when put back.
class CacheLease {
public:
    CacheLease(std::uint64_t ranks_identity, const TokenId* model_ids);
    ~CacheLease();
    CacheLease(const CacheLease&) = delete;
    CacheLease& operator=(const CacheLease&) = delete;

    EncodingCaches& caches() { return *caches_; }

    // How many sets the shelf holds now.
    static std::size_t shelved();
    // Frees every set on the shelf (those leased now go back as usual).
    static void empty_shelf() noexcept;
    // The most it keeps.
    static std::size_t shelf_bound();

private:
    std::unique_ptr<EncodingCaches> caches_;
};

}  // namespace Tokfen
