#!/usr/bin/env python3
"""norvane-cli's notation listing stays in the form the shared scorer reads.

    listing_format_check.py CLI SCORER_DIR WORK_DIR

Writes a small MIDI song (B flat major: a chromatic line with a sharp and a flat, triplet
eighths, a note tied over the bar line, a rest; and a bass line), lists its notation with
norvane-cli and reads the listing with the scorer's own adapter (norvane_json.py): every line
must be one the adapter parses, every played note must come back once with its pitch and a
spelled name, and the names must be the ones the staff positions stand for. Exit 77 (skipped)
when the scorer is not there.
"""
import os
import struct
import subprocess
import sys


def var_len(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) in any order; note-offs sort before note-ons at one tick."""
    events = sorted(events, key=lambda e: (e[0], 0 if (e[1][0] & 0xF0) == 0x80 else 1))
    data, now = b"", 0
    for tick, msg in events:
        data += var_len(tick - now) + msg
        now = tick
    data += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def notes(channel, items):
    ev = []
    for start, length, pitch in items:
        ev.append((start, bytes([0x90 | channel, pitch, 80])))
        ev.append((start + length, bytes([0x80 | channel, pitch, 0])))
    return ev


Q = 480  # ticks a quarter
# Bar 1: Bb4 D5 F#4 G4 (F# a sharp against two flats); bar 2: triplet eighths C5 Db5 C5, A4
# quarter, Bb4 held over the bar line; bar 3: the tie's end, a quarter rest, Eb5 and Ab4.
MELODY = [(0, Q, 70), (Q, Q, 74), (2 * Q, Q, 66), (3 * Q, Q, 67),
          (4 * Q, Q // 3, 72), (4 * Q + Q // 3, Q // 3, 73), (4 * Q + 2 * Q // 3, Q // 3, 72),
          (5 * Q, Q, 69), (6 * Q, 3 * Q, 70),
          (10 * Q, Q, 75), (11 * Q, Q, 68)]
MELODY_NAMES = ["Bb4", "D5", "F#4", "G4", "C5", "Db5", "C5", "A4", "Bb4", "Eb5", "Ab4"]
BASS = [(0, 2 * Q, 46), (2 * Q, 2 * Q, 41), (4 * Q, 4 * Q, 39), (8 * Q, 4 * Q, 46)]
BASS_NAMES = ["Bb2", "F2", "Eb2", "Bb2"]


def write_song(path):
    conductor = track([(0, b"\xff\x51\x03\x07\xa1\x20"),          # 120 beats a minute
                       (0, b"\xff\x58\x04\x04\x02\x18\x08"),      # 4/4
                       (0, b"\xff\x59\x02\xfe\x00")])             # two flats, major
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 3, Q))
        f.write(conductor + track(notes(0, MELODY)) + track(notes(1, BASS)))


def main():
    cli, scorer, work = sys.argv[1:4]
    if not os.path.exists(os.path.join(scorer, "norvane_json.py")):
        print("no scorer at " + scorer)
        return 77
    sys.path.insert(0, scorer)
    import norvane_json  # noqa: E402  (the scorer's adapter)
    import notation  # noqa: E402
    os.makedirs(work, exist_ok=True)
    mid = os.path.join(work, "listing_format.mid")
    write_song(mid)
    # The scorer's fixed setting.
    opts = ["--ruler", "96", "--note-position", "16", "--rest-removal", "25", "--note-duration", "65"]
    text = subprocess.run([cli, "notation", mid] + opts, capture_output=True, text=True, check=True).stdout
    failures = []
    for line in text.splitlines():
        if line.strip() and not (norvane_json.BAR.match(line) or norvane_json.NOTE.match(line)
                                 or norvane_json.REST.match(line)):
            failures.append("line the scorer does not read: %r" % line)
    doc = norvane_json.to_json(norvane_json.parse(text))
    score = notation.read_notation_json(doc)
    got = {}
    for part in doc["parts"]:
        names = [p.get("name") for b in part["bars"] for it in b["items"] for p in it.get("pitches", [])
                 if not p.get("tie_stop")]
        got[len(got)] = names
    if len(score.notes) != len(MELODY) + len(BASS):
        failures.append("%d notes read back, %d played" % (len(score.notes), len(MELODY) + len(BASS)))
    for k, want in enumerate([MELODY_NAMES, BASS_NAMES]):
        if got.get(k) != want:
            failures.append("part %d spelled %s, expected %s" % (k, got.get(k), want))
    for f in failures:
        print(f)
    if failures:
        print(text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
