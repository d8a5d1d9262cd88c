#!/usr/bin/env python3
"""Corpus figures for the songs we tune on and, apart, for the held-out songs.

    score_sets.py --cli PATH/norvane-cli [--subset voice|full|all] [--modes dead,human,...]
                  [--half odd|even] [--opts "..."] [--held-out FILE] [--piece NAME]

Scores norvane-cli's notation with the shared scorer (../shared/scorer: norvane_json.py and
compare.py, the way score_corpus.py does it, so the figures are the ones our checks measure)
and prints the pooled table three times: all chosen songs (score_corpus.py's figures for the
same options), the tuning songs (the chosen ones less the held-out list) and the held-out
songs. --half chooses every other song of the index as score_corpus.py does. The held-out
list (default scripts/held-out-songs.txt) names one song a line; '#' starts a comment.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCORER = os.path.join(HERE, "..", "..", "shared", "scorer")


def read_list(path):
    names = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.append(line)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--scorer", default=SCORER)
    ap.add_argument("--corpus")
    ap.add_argument("--subset", default="voice", choices=["voice", "full", "all"])
    ap.add_argument("--modes", default="dead,human")
    ap.add_argument("--half", choices=["odd", "even"])
    ap.add_argument("--opts", default="--ruler 96 --note-position 16 --rest-removal 25 --note-duration 65")
    ap.add_argument("--held-out", default=os.path.join(HERE, "held-out-songs.txt"))
    ap.add_argument("--piece")
    a = ap.parse_args()
    sys.path.insert(0, a.scorer)
    import compare  # noqa: E402  (the shared scorer's modules)
    import notation  # noqa: E402
    corpus = a.corpus or os.path.join(a.scorer, "..", "corpus")
    held = set(read_list(a.held_out))
    lines = open(os.path.join(corpus, "index.tsv")).read().splitlines()
    head = lines[0].split("\t")
    pieces = [dict(zip(head, ln.split("\t"))) for ln in lines[1:]]
    unknown = held - {p["name"] for p in pieces}
    if unknown:
        sys.exit("held-out songs not in the corpus: " + ", ".join(sorted(unknown)))
    modes = a.modes.split(",")
    rows = []
    tmp = tempfile.mkdtemp()
    for i, p in enumerate(pieces):
        full = p["parts"] != "first"
        if (a.subset == "voice" and full) or (a.subset == "full" and not full):
            continue
        if a.half and (i % 2 == 1) != (a.half == "odd"):
            continue
        if a.piece and p["name"] != a.piece:
            continue
        for mode in modes:
            mid = os.path.join(corpus, "%s.%s.mid" % (p["name"], mode)) if mode in ("dead", "human") \
                else os.path.join(corpus, "sweep", "%s.%s.mid" % (p["name"], mode))
            if not os.path.exists(mid):
                continue
            out = os.path.join(tmp, "%s.%s.json" % (p["name"], mode))
            r = subprocess.run([sys.executable, os.path.join(a.scorer, "norvane_json.py"), "--cli", a.cli,
                                "--in", mid, "--out", out, "--opts", a.opts], capture_output=True, text=True)
            row = {"piece": p["name"], "mode": mode, "rc": r.returncode}
            if r.returncode == 0:
                row.update(compare.compare(os.path.join(corpus, p["name"] + ".truth.json"),
                                           notation.read_notation_json(out)))
            rows.append(row)
    fmt = lambda v: "n/a" if v != v else "%.3f" % v
    for title, keep in (("all chosen songs", lambda r: True),
                        ("tuning songs (held-out ones left out)", lambda r: r["piece"] not in held),
                        ("held-out songs", lambda r: r["piece"] in held)):
        print(title)
        print("| mode | songs | note F1 | tied length | written value | rest F1 | tuplets R / P | spelling |")
        print("|---|---|---|---|---|---|---|---|")
        for mode in modes:
            ok = [r for r in rows if r["mode"] == mode and "matched" in r and keep(r)]
            if not ok:
                continue
            q = compare.pooled(ok)
            print("| %s | %d | %s | %s | %s | %s | %s / %s | %s |" % (
                mode, len(ok), fmt(q["note_F1"]), fmt(q["dur_acc"]), fmt(q["value_acc"]),
                fmt(q["rest_F1"]), fmt(q["tup_R"]), fmt(q["tup_P"]), fmt(q["spell_acc"])))
        failed = [r["piece"] + "." + r["mode"] for r in rows if "matched" not in r and keep(r)]
        if failed:
            print("failed: " + " ".join(failed))
        print()


if __name__ == "__main__":
    main()
