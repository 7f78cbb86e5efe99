"""The literal algorithm, for tests that check what training learns: each
word as bytes, then each cycle recounts every adjacent pair (weighted by the
word's count), picks the one whose running total first reached the highest,
and rewrites every word. The same in C++ is tests/oracle/literal_bpe."""


def _merge(tokens, pair, new_id):
    out, k = [], 0
    while k < len(tokens):
        if k + 1 < len(tokens) and (tokens[k], tokens[k + 1]) == pair:
            out.append(new_id)
            k += 2
        else:
            out.append(tokens[k])
            k += 1
    return out


def _lengths_of(rules):
    lengths = dict.fromkeys(range(256), 1)
    for k, (left, right) in enumerate(rules):
        lengths[256 + k] = lengths[left] + lengths[right]
    return lengths


def literal_rules(counts, cycles, *, min_frequency=1, max_token_length=None, rules=()):
    """The rules learned from (word, count) entries, in order, by a model
    holding `rules` already (each word starts as those rules, replayed in
    order, make it). Under the controls: pairs that would make a token
    longer than max_token_length bytes are not counted at all, and training
    stops when the pair picked has a total below min_frequency."""
    rules = list(rules)
    words = []
    for word, count in counts:
        if not word:
            continue
        tokens = list(word)
        for k, pair in enumerate(rules):
            tokens = _merge(tokens, pair, 256 + k)
        words.append([tokens, count])
    lengths = _lengths_of(rules)
    learned = []
    for _ in range(cycles):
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
        new_id = 256 + len(rules)
        lengths[new_id] = lengths[best[0]] + lengths[best[1]]
        for word in words:
            word[0] = _merge(word[0], best, new_id)
        rules.append(best)
        learned.append(best)
    return learned


def isolated_pieces(text, pattern):
    """The pieces a Split with behaviour "isolated" cuts `text` (str) into:
    every match of `pattern` (the `regex` module's syntax, which takes the
    Unicode properties) and every stretch between two, in order."""
    import regex

    pieces, at = [], 0
    for match in regex.finditer(pattern, text):
        if match.start() > at:
            pieces.append(text[at : match.start()])
        if match.end() > match.start():
            pieces.append(match.group())
        at = match.end()
    if at < len(text):
        pieces.append(text[at:])
    return pieces


def count_pieces(texts, pattern, special_tokens=()):
    """(piece as UTF-8 bytes, count) in first-occurrence order, each text cut
    at the special tokens (leftmost, then longest) first."""
    import regex

    cut = None
    if special_tokens:
        ordered = sorted(special_tokens, key=len, reverse=True)
        cut = regex.compile("|".join(regex.escape(token) for token in ordered))
    counts = {}
    for text in texts:
        stretches = cut.split(text) if cut else [text]
        for stretch in stretches:
            for piece in isolated_pieces(stretch, pattern):
                key = piece.encode()
                counts[key] = counts.get(key, 0) + 1
    return list(counts.items())


def literal_superword_rules(first_counts, second_counts, cycles, after, **controls):
    """Two-stage training from a model with no rules: rules 0 to after - 1 from
    `first_counts`, the rest from `second_counts`, whose words start as the
    first stage's rules make them. A first stage that stops early ends it."""
    first = literal_rules(first_counts, min(after, cycles), **controls)
    if len(first) < min(after, cycles):
        return first
    return first + literal_rules(second_counts, cycles - len(first), rules=first, **controls)
