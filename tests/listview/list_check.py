#!/usr/bin/env python3
"""Checks `norvane-cli list` against the MIDI files themselves: every note-on of a file is
listed once, at its measure:beat:tick (each counted from 1), on its channel and key, and
nothing else is listed as a note.

    list_check.py CLI FILE_OR_DIR... [--jobs N]

The file side comes from `norvane-cli midi-dump` (absolute file ticks): bars follow the
file's time signatures (4/4 until the first), a tick falls into its bar and is cut to 96 ticks
per beat of the bar's denominator, as the import places it. Prints one line per file that
differs and exits 1 when any does.
"""
import collections
import concurrent.futures
import os
import re
import subprocess
import sys

NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch_number(text):
    m = re.fullmatch(r"([A-G])(bb|b|##|#)?(-?\d+)", text)
    if not m:
        raise ValueError("pitch " + text)
    alter = {"bb": -2, "b": -1, "#": 1, "##": 2}.get(m.group(2), 0)
    return (int(m.group(3)) + 1) * 12 + NAMES[m.group(1)] + alter


def file_notes(cli, path):
    out = subprocess.run([cli, "midi-dump", path], capture_output=True, text=True, check=True).stdout
    division = None
    events = []
    for line in out.splitlines():
        if line.startswith("#"):
            m = re.search(r"division (\d+)", line)
            if m and division is None:
                division = int(m.group(1))
            continue
        parts = line.split()
        if len(parts) < 3:
            continue
        events.append((int(parts[0]), [int(x, 16) for x in parts[2:]]))
    if not division or division & 0x8000:
        return None  # SMPTE time: the import maps it otherwise
    sigs = {}
    ons = []
    for tick, b in events:
        if b[0] == 0xFF and len(b) >= 4 and b[1] == 0x58 and b[2] > 0 and b[3] <= 4:
            sigs[tick] = (b[2], 1 << b[3])  # midi-dump shows a meta's type, then its data
        elif b[0] & 0xF0 == 0x90 and len(b) >= 3 and b[2] > 0:
            ons.append((tick, b[0] & 15, b[1]))
    notes = collections.Counter()
    points = sorted(sigs.items())
    for tick, channel, key in ons:
        start, num, den, i, bar = 0, 4, 4, 0, 0
        while True:
            while i < len(points) and points[i][0] <= start:
                num, den = points[i][1]
                i += 1
            length = num * 4 * division // den
            if tick < start + length:
                break
            start += length
            bar += 1
        inside = (den * (tick - start) * 96 // division) // 4
        notes[(bar + 1, inside // 96 + 1, inside % 96 + 1, channel + 1, key)] += 1
    return notes


def listed_notes(cli, path):
    out = subprocess.run([cli, "list", path, "--show", "notes"], capture_output=True, text=True,
                         check=True).stdout
    notes = collections.Counter()
    for line in out.splitlines():
        if not line.startswith("Note\t"):
            continue
        cols = line.split("\t")
        channel = int(cols[1].strip(" []"))
        measure, beat, tick = (int(c.strip(" :")) for c in cols[2:5])
        notes[(measure, beat, tick, channel, pitch_number(cols[8].strip()))] += 1
    return notes


def check(cli, path):
    want = file_notes(cli, path)
    if want is None:
        return None
    got = listed_notes(cli, path)
    if want == got:
        return None
    missing = list((want - got).elements())[:5]
    extra = list((got - want).elements())[:5]
    return f"{path}: {sum(want.values())} notes in the file, {sum(got.values())} listed; " \
           f"missing {missing} extra {extra}"


def main():
    args = sys.argv[1:]
    jobs = 2
    if "--jobs" in args:
        k = args.index("--jobs")
        jobs = int(args[k + 1])
        del args[k:k + 2]
    cli, targets = args[0], args[1:]
    files = []
    for t in targets:
        if os.path.isdir(t):
            files += sorted(os.path.join(t, f) for f in os.listdir(t) if f.lower().endswith(".mid"))
        else:
            files.append(t)
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for result in pool.map(lambda f: check(cli, f), files):
            if result:
                bad += 1
                print(result)
    print(f"{len(files)} files, {bad} differ")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
