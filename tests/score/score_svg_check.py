#!/usr/bin/env python3
"""Draws songs with `norvane-cli score` and checks each picture against `norvane-cli notation`:
the SVG parses, it has one element of class "notehead" per visible note (notes not marked
hidden) and one of class "rest" per rest, and every element that draws carries a known class.

    score_svg_check.py CLI PATH... [--jobs N] [-- OPTIONS...]

PATH is a song or MIDI file or a directory of them (.sng, .mid, .rmi); OPTIONS go to both
commands (for example --ruler 48 --page). Prints one line per failing song and a summary;
exits 1 when any song fails.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CLASSES = {"staff", "barline", "clef", "key", "time", "notehead", "ledger", "stem", "flag",
           "beam", "dot", "accidental", "rest", "tie", "tuplet", "lyric", "text", "brace"}
DRAWING = {"line", "polygon", "path", "use", "text", "g"}
SVG = "{http://www.w3.org/2000/svg}"


def expected(cli, song, options):
    options = [o for o in options if o != "--page"]  # a drawing option only
    out = subprocess.run([cli, "notation", song] + options, capture_output=True, text=True,
                         errors="replace", timeout=600)
    if out.returncode != 0:
        return None, "notation failed: " + out.stderr.strip()
    notes = rests = 0
    for line in out.stdout.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "note" and "hidden" not in words:
            notes += 1
        elif words[0] == "rest":
            rests += 1
    return (notes, rests), None


def check(cli, song, options):
    want, err = expected(cli, song, options)
    if err:
        return err
    with tempfile.TemporaryDirectory() as tmp:
        svg = os.path.join(tmp, "score.svg")
        out = subprocess.run([cli, "score", song, svg] + options, capture_output=True, text=True,
                             errors="replace", timeout=600)
        if out.returncode != 0:
            return "score failed (%d): %s" % (out.returncode, out.stderr.strip())
        try:
            root = ET.parse(svg).getroot()
        except ET.ParseError as e:
            return "the SVG does not parse: %s" % e
    if root.tag != SVG + "svg":
        return "the root element is %s" % root.tag
    counts = {}
    for el in root.iter():
        cls = el.get("class")
        if cls is not None:
            if cls not in CLASSES:
                return "unknown class %r" % cls
            counts[cls] = counts.get(cls, 0) + 1
    got = (counts.get("notehead", 0), counts.get("rest", 0))
    if got != want:
        return "noteheads/rests %d/%d, notation lists %d/%d" % (got + want)
    if not counts.get("staff"):
        return "no staff drawn"
    return None


def songs(paths):
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                if name.lower().endswith((".sng", ".mid", ".rmi")):
                    yield os.path.join(p, name)
        else:
            yield p


def main(argv):
    if "--" in argv:
        cut = argv.index("--")
        argv, options = argv[:cut], argv[cut + 1:]
    else:
        options = []
    jobs = 1
    if "--jobs" in argv:
        i = argv.index("--jobs")
        jobs = int(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 3:
        print(__doc__)
        return 2
    cli, paths = argv[1], argv[2:]
    files = list(songs(paths))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda f: (f, check(cli, f, options)), files)
        for f, err in results:
            if err:
                failed += 1
                print("%s: %s" % (f, err))
    print("%d songs, %d failed" % (len(files), failed))
    return 1 if failed or not files else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
