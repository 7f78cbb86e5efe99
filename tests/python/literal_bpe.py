"""The literal algorithm, for tests that check what training learns: each
word as bytes, then each cycle recounts every adjacent pair (weighted by the
word's count), picks the one whose running total first reached the highest,
and rewrites every word. The same in C++ is tests/oracle/literal_bpe."""


def literal_rules(counts, cycles, *, min_frequency=1, max_token_length=None):
    """The rules learned from (word, count) entries, in order, by a model
    with no rules yet. Under the controls: pairs that would make a token
    longer than max_token_length bytes are not counted at all, and training
    stops when the pair picked has a total below min_frequency."""
    words = [[list(word), count] for word, count in counts if word]
    lengths = dict.fromkeys(range(256), 1)
    rules = []
    for cycle in range(cycles):
        totals, best, best_total = {}, None, 0
        for tokens, count in words:
            for pair in zip(tokens, tokens[1:]):
                if max_token_length is not None and lengths[pair[0]] + lengths[pair[1]] > max_token_length:
                    continue
                totals[pair] = totals.get(pair, 0) + count
                if totals[pair] > best_total:
                    best, best_total = pair, totals[pair]
        if best is None or best_total < min_frequency:
            break
        new_id = 256 + cycle
        lengths[new_id] = lengths[best[0]] + lengths[best[1]]
        for word in words:
            tokens, out, k = word[0], [], 0
            while k < len(tokens):
                if k + 1 < len(tokens) and (tokens[k], tokens[k + 1]) == best:
                    out.append(new_id)
                    k += 2
                else:
                    out.append(tokens[k])
                    k += 1
            word[0] = out
        rules.append(best)
    return rules
