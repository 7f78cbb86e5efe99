#include "tokenizer/import/overlapping_texts.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Tokfen {

namespace {

constexpr std::uint32_t none = UINT32_MAX;
// Bytes between two checks of the cancellation.
constexpr std::size_t bytes_per_checkpoint = std::size_t{1} << 16;

// The texts of one side as an Aho-Corasick automaton: a trie of their
// bytes, where each node (a beginning of some text) also links to the
// longest end of it that is another node.
class Automaton {
public:
    Automaton(std::span<const std::string_view> texts, Cancellation& cancel) : nodes_(1) {
        std::size_t read = 0;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            std::uint32_t node = 0;
            for (const char c : texts[k]) {
                if (++read % bytes_per_checkpoint == 0) cancel.checkpoint();
                const auto byte = static_cast<unsigned char>(c);
                std::uint32_t next = child(node, byte);
                if (next == none) {
                    next = static_cast<std::uint32_t>(nodes_.size());
                    nodes_.push_back({});
                    nodes_[next].text = static_cast<std::uint32_t>(k);
                    nodes_[next].byte = byte;
                    nodes_[next].next_sibling = nodes_[node].first_child;
                    nodes_[node].first_child = next;
                    children_.emplace(edge(node, byte), next);
                }
                node = next;
            }
            if (nodes_[node].ends == none) nodes_[node].ends = static_cast<std::uint32_t>(k);
        }
        // Links in breadth-first order, each node's after its parent's.
        std::vector<std::uint32_t> queue;
        queue.reserve(nodes_.size());
        for (std::uint32_t c = nodes_[0].first_child; c != none; c = nodes_[c].next_sibling) queue.push_back(c);
        for (std::size_t at = 0; at < queue.size(); ++at) {
            if (at % bytes_per_checkpoint == 0) cancel.checkpoint();
            const std::uint32_t node = queue[at];
            if (nodes_[node].ends == none) nodes_[node].ends = nodes_[nodes_[node].link].ends;
            for (std::uint32_t c = nodes_[node].first_child; c != none; c = nodes_[c].next_sibling) {
                nodes_[c].link = step(nodes_[node].link, nodes_[c].byte);
                queue.push_back(c);
            }
        }
    }

    // The node after `node` reads `byte`: the longest beginning of a text
    // that the bytes read so far end with.
    std::uint32_t step(std::uint32_t node, unsigned char byte) const {
        for (;;) {
            if (const std::uint32_t next = child(node, byte); next != none) return next;
            if (node == 0) return 0;
            node = nodes_[node].link;
        }
    }

    // A text that ends where `node` does (it is an end of the bytes read), or none.
    std::uint32_t text_ending_at(std::uint32_t node) const { return nodes_[node].ends; }
    // A text that begins with the bytes of `node`.
    std::uint32_t text_through(std::uint32_t node) const { return nodes_[node].text; }

private:
    struct Node {
        std::uint32_t link = 0;
        std::uint32_t ends = none;
        std::uint32_t text = none;
        std::uint32_t first_child = none;
        std::uint32_t next_sibling = none;
        unsigned char byte = 0;
    };
    static std::uint64_t edge(std::uint32_t node, unsigned char byte) { return std::uint64_t{node} << 8 | byte; }
    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        const auto found = children_.find(edge(node, byte));
        return found == children_.end() ? none : found->second;
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::uint64_t, std::uint32_t> children_;
};

// A text of `scanned` that holds a text of `automaton`'s side or ends as one
// begins: (index in `scanned`, index on the automaton's side).
std::optional<std::pair<std::size_t, std::size_t>> first_meeting(const Automaton& automaton,
                                                                 std::span<const std::string_view> scanned,
                                                                 Cancellation& cancel) {
    std::size_t read = 0;
    for (std::size_t k = 0; k < scanned.size(); ++k) {
        std::uint32_t node = 0;
        for (const char c : scanned[k]) {
            if (++read % bytes_per_checkpoint == 0) cancel.checkpoint();
            node = automaton.step(node, static_cast<unsigned char>(c));
            if (const std::uint32_t held = automaton.text_ending_at(node); held != none) return std::pair{k, std::size_t{held}};
        }
        if (node != 0) return std::pair{k, std::size_t{automaton.text_through(node)}};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> overlapping_texts(std::span<const std::string_view> firsts,
                                                                     std::span<const std::string_view> seconds,
                                                                     Cancellation& cancel) {
    if (firsts.empty() || seconds.empty()) return std::nullopt;
    // A first holding a second, or ending as one begins.
    if (const auto found = first_meeting(Automaton(seconds, cancel), firsts, cancel)) return found;
    // A second holding a first, or ending as one begins.
    if (const auto found = first_meeting(Automaton(firsts, cancel), seconds, cancel)) {
        return std::pair{found->second, found->first};
    }
    return std::nullopt;
}

}  // namespace Tokfen
