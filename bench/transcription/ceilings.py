#!/usr/bin/env python3
"""Ceilings of the corpus figures: what no transcriber can beat on this corpus.

  bench/transcription/ceilings.py [CORPUS_DIR]

1. Conventions (exact files). The true notation was engraved by many editors, and the same
   musical situation is written in different ways: a rest of two eighths at the start of a 3/8
   bar as a quarter rest or as two eighth rests, a dotted quarter on the downbeat of 3/4 or a
   quarter tied to an eighth. A deterministic writer gives one answer per situation, so at best
   it writes the majority answer of each. Situations are keyed generously (metre, place in the
   bar, length, and for rests the whole silence between two notes), which can only raise the
   ceiling.

2. Detached notes (humanised files). Each note sounds for its written length times U(0.5, 1),
   so where a note ends its sound and a rest begins is not in the file: a quarter followed by an
   eighth rest and a dotted quarter both fit a sound of 0.36 to 0.48 of a half. Given the metre,
   the place in the bar and the time to the next onset, the best any decision can do is the
   Bayes decision with the true frequencies of lengths in that situation. Those are taken from
   the scored pieces themselves (a ceiling no honest transcriber reaches: it has learned the
   answers) and from the other half of the corpus (a transcriber that knows songs like these,
   but not these). Each wrong decision costs at least one rest of rest F1; onsets are taken as
   found, so the real figures lie below these.
"""
import bisect
import collections
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "shared", "corpus")


def pieces():
    with open(os.path.join(CORPUS, "index.tsv"), encoding="utf-8") as f:
        rows = f.read().splitlines()[1:]
    for row in rows:
        name = row.split("\t")[0]
        with open(os.path.join(CORPUS, name + ".truth.json"), encoding="utf-8") as f:
            yield name, json.load(f)


def majority(groups):
    """groups: key -> {answer: (times, cost)}. The answer a writer gives per key (the most
    costly one to miss)."""
    return {key: max(answers, key=lambda a: answers[a][1]) for key, answers in groups.items()}


def conventions(data):
    """Rest runs and note heads as written, keyed by situation, with the majority answers.
    Returns (runs, chains): runs = [(piece, tick, key, answer, rests)], chains likewise."""
    rest_groups = collections.defaultdict(dict)
    head_groups = collections.defaultdict(dict)
    runs, chains = [], []
    for name, t in data:
        for bar, tb in zip(t["bars"], t["tracks"][0]["bars"]):
            ts = "%d/%d" % tuple(bar["ts"])
            for v in tb["voices"]:
                items = [i for i in v["items"] if not i["hidden"]]
                k = 0
                while k < len(items):
                    it = items[k]
                    if it["rest"]:
                        # The whole silence: a run of rests.
                        run = []
                        while k < len(items) and items[k]["rest"]:
                            run.append(items[k])
                            k += 1
                        start = run[0]["t"] - bar["t"]
                        key = (ts, start, sum(r["d"] for r in run))
                        answer = tuple((r["t"] - bar["t"], r["d"]) for r in run)
                        times, cost = rest_groups[key].get(answer, (0, 0))
                        rest_groups[key][answer] = (times + 1, cost + len(run))
                        runs.append((name, run[0]["t"], key, answer, len(run)))
                        continue
                    # A note and its tie chain: how its heads are written.
                    chain = [it]
                    while (any(n["tie_start"] for n in chain[-1]["notes"]) and
                           k + len(chain) < len(items) and not items[k + len(chain)]["rest"]):
                        chain.append(items[k + len(chain)])
                    key = (ts, it["t"] - bar["t"], sum(c["d"] for c in chain))
                    answer = tuple((c["type"], c["dots"], c["tuplet"]) for c in chain)
                    heads = len(it["notes"]) * len(chain)
                    times, cost = head_groups[key].get(answer, (0, 0))
                    head_groups[key][answer] = (times + 1, cost + heads)
                    chains.append((name, it["t"], key, answer, heads))
                    k += len(chain)
    return runs, majority(rest_groups), chains, majority(head_groups)


def sounding_notes(data):
    """(piece, situation, time to the next onset, written length, end) of every sounding note
    followed by an onset; the situation is metre and place in the bar."""
    out = []
    for name, t in data:
        bars = t["bars"]
        starts = [b["t"] for b in bars]
        notes = sorted(t["tracks"][0]["sounding"], key=lambda s: (s["t"], s["p"]))
        onsets = sorted(set(s["t"] for s in notes))
        for s in notes:
            k = bisect.bisect_right(onsets, s["t"])
            if k >= len(onsets):
                continue
            gap = onsets[k] - s["t"]
            if s["d"] > gap:
                continue  # overlapping voices
            b = bisect.bisect_right(starts, s["t"]) - 1
            where = ("%d/%d" % tuple(bars[b]["ts"]), s["t"] - starts[b])
            out.append((name, where, gap, s["d"], s["t"] + s["d"]))
    return out


def chances_right(train, test, backoff):
    """For every test note, the chance that the Bayes decision with the frequencies of the
    training notes gets its length right. The sounding length p has density 1 / (L / 2) on
    [L / 2, L]; the decision takes the length with the largest n(L) x density at p, n counted
    per situation and time to the next onset, plus `backoff` notes spread as by that time
    alone (for situations the training notes hardly know)."""
    exact = collections.defaultdict(collections.Counter)
    by_gap = collections.defaultdict(collections.Counter)
    for _, where, gap, length, _ in train:
        exact[(where, gap)][length] += 1
        by_gap[gap][length] += 1
    decided = {}
    out = []
    for _, where, gap, length, _ in test:
        key = (where, gap)
        if key not in decided:
            c, g = exact.get(key, collections.Counter()), by_gap.get(gap, collections.Counter())
            total = sum(g.values()) or 1
            weight = {L: c[L] + backoff * g[L] / total for L in set(c) | set(g) | {gap}}
            weight[gap] += 1e-6  # legato when nothing is known
            edges = sorted(set(x for L in weight for x in (L / 2, L)))
            won = collections.Counter()
            for lo, hi in zip(edges, edges[1:]):
                mid = (lo + hi) / 2
                dens = {L: w / (L / 2) for L, w in weight.items() if L / 2 <= mid <= L}
                if dens:
                    won[max(dens, key=dens.get)] += hi - lo
            decided[key] = won
        out.append(decided[key][length] / (length / 2))
    return out


def rest_ceiling(runs, rest_answer, notes, chances):
    """Rest F1 at best when each note's length is right with the given chance: a wrong length
    costs at least one rest (missed or extra); a right one still meets the conventions of the
    silence after it."""
    run_at = {(name, tick): (key, answer, n) for name, tick, key, answer, n in runs}
    rests = sum(r[4] for r in runs)
    wrong = missed = extra = 0.0
    used = set()
    for (name, _, _, _, end), right in zip(notes, chances):
        wrong += 1 - right
        run = run_at.get((name, end))
        if run:
            used.add((name, end))
            key, answer, n = run
            if answer != rest_answer[key]:
                missed += right * n
                extra += right
    for where, (key, answer, n) in run_at.items():
        if where not in used and answer != rest_answer[key]:
            missed += n
            extra += 1
    m = rests - missed - wrong
    return wrong, 2 * m / (2 * m + missed + extra + wrong)


def main():
    data = list(pieces())
    runs, rest_answer, chains, head_answer = conventions(data)
    rests = sum(r[4] for r in runs)
    heads = sum(c[4] for c in chains)
    # A run written otherwise misses its rests and writes at least one other.
    lost_rests = sum(n for _, _, key, answer, n in runs if answer != rest_answer[key])
    lost_runs = sum(1 for _, _, key, answer, n in runs if answer != rest_answer[key])
    lost_heads = sum(n for _, _, key, answer, n in chains if answer != head_answer[key])
    m = rests - lost_rests
    print("conventions (exact files, voice parts): %d rests, %d heads" % (rests, heads))
    print("  rest F1 ceiling       %.4f  (%d rests written otherwise)" %
          (2 * m / (2 * m + lost_rests + lost_runs), lost_rests))
    print("  written value ceiling %.4f  (%d heads written otherwise)" %
          (1 - lost_heads / heads, lost_heads))
    notes = sounding_notes(data)
    print("detached notes (humanised files): %d notes followed by an onset" % len(notes))
    wrong, f1 = rest_ceiling(runs, rest_answer, notes, chances_right(notes, notes, 0))
    print("  frequencies of the scored pieces themselves: %5.0f wrong lengths, rest F1 %.4f" %
          (wrong, f1))
    # Learned from the other half of the corpus, as a transcriber meets songs it has not seen.
    names = [name for name, _ in data]
    half = {name: k % 2 for k, name in enumerate(names)}
    chances = {}
    for h in (0, 1):
        train = [n for n in notes if half[n[0]] != h]
        test = [(k, n) for k, n in enumerate(notes) if half[n[0]] == h]
        for (k, _), c in zip(test, chances_right(train, [n for _, n in test], 20)):
            chances[k] = c
    wrong, f1 = rest_ceiling(runs, rest_answer, notes, [chances[k] for k in range(len(notes))])
    print("  frequencies of the other half of the corpus: %5.0f wrong lengths, rest F1 %.4f" %
          (wrong, f1))


if __name__ == "__main__":
    main()
