// Staff positions and accidentals: every key signature, chromatic notes, accidentals that hold
// to the end of the measure, tied notes, and the clefs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hobrin/nt_model.h"
#include "notation/measure_driver.h"

namespace nvtest {
namespace {

constexpr int kNone = 15, kFlat = 1, kNatural = 2, kSharp = 3;

int KeyCode(int fifths) { return 13 - fifths; }

// One quarter per pitch, four to the bar.
std::vector<NotatedItem> Quarters(int keyCode, int clef, const std::vector<int>& pitches) {
  MeasureSetup setup;
  setup.keyCode = keyCode;
  setup.clef = clef;
  setup.numerator = static_cast<int>(pitches.size());
  std::vector<PlayedNote> notes;
  for (size_t i = 0; i < pitches.size(); ++i)
    notes.push_back(PlayedNote{static_cast<int>(i) * 96, 96, pitches[i]});
  std::vector<NotatedItem> items;
  EXPECT_TRUE(NotateMeasure(setup, notes, &items));
  return items;
}

TEST(Spelling, ScaleOfEveryKeyNeedsNoAccidental) {
  // The major scale from each of the 15 key signatures' tonics.
  static const int tonicOfFifths[15] = {59, 66, 61, 68, 63, 70, 65, 60, 67, 62, 69, 64, 71, 66, 61};
  static const int steps[7] = {0, 2, 4, 5, 7, 9, 11};
  for (int fifths = -7; fifths <= 7; ++fifths) {
    int tonic = tonicOfFifths[fifths + 7];
    std::vector<int> scale;
    for (int s : steps) scale.push_back(tonic + s);
    std::vector<NotatedItem> items = Quarters(KeyCode(fifths), 0, scale);
    ASSERT_EQ(items.size(), 7u);
    for (size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(items[k].accidental, kNone) << "fifths " << fifths << " note " << k;
      if (k > 0) {
        EXPECT_EQ(items[k].vertical - items[k - 1].vertical, 5) << "fifths " << fifths;
      }
    }
  }
}

TEST(Spelling, ChromaticNotesBySharpsInSharpKeysAndFlatsInFlatKeys) {
  struct Case {
    int fifths, pitch, accidental, vertical;  // vertical: treble clef
  };
  const Case cases[] = {
      {0, 61, kSharp, -50},    // C: C#4 on the C line
      {0, 70, kFlat, -20},     // C: Bb4, the lowered seventh
      {2, 65, kNatural, -35},  // D major: F4 natural
      {2, 68, kSharp, -30},    // D major: G#4
      {-1, 71, kNatural, -20}, // F major: B4 natural
      {-1, 63, kFlat, -40},    // F major: Eb4 on the E line
      {-3, 64, kNatural, -40}, // Eb major: E natural
      {-3, 66, kFlat, -30},    // Eb major: Gb4
      {6, 65, kNone, -40},     // F# major: E#4 is in the scale
      {-6, 71, kNone, -15},    // Gb major: Cb5, in the C space
      {7, 72, kNone, -20},     // C# major: B#4 belongs to the scale
      {-7, 71, kNone, -15},    // Cb major: Cb5
  };
  for (const Case& c : cases) {
    std::vector<NotatedItem> items = Quarters(KeyCode(c.fifths), 0, {c.pitch});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].accidental, c.accidental) << "fifths " << c.fifths << " pitch " << c.pitch;
    EXPECT_EQ(items[0].vertical, c.vertical) << "fifths " << c.fifths << " pitch " << c.pitch;
  }
}

TEST(Spelling, AccidentalHoldsToTheEndOfTheMeasure) {
  // C# E C# G C C#: no C# moves to its neighbours by a semitone but the last, which comes up
  // from C, so all are sharps.
  std::vector<NotatedItem> items = Quarters(KeyCode(0), 0, {61, 64, 61, 67, 60, 61});
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].accidental, kSharp);
  EXPECT_EQ(items[2].accidental, kNone);     // still sharp
  EXPECT_EQ(items[4].accidental, kNatural);  // cancelled
  EXPECT_EQ(items[5].accidental, kSharp);    // and raised again
  // Another octave is another line: it needs its own sign.
  items = Quarters(KeyCode(0), 0, {61, 73});
  EXPECT_EQ(items[1].accidental, kSharp);
}

TEST(Spelling, MinorKeyCodesUseTheirRelativeMajor) {
  // 31 - sharps: E minor (one sharp) is code 30; F natural then needs a natural.
  std::vector<NotatedItem> items = Quarters(30, 0, {66, 65});
  EXPECT_EQ(items[0].accidental, kNone);
  EXPECT_EQ(items[1].accidental, kNatural);
}

TEST(Spelling, TiedPieceCarriesNoAccidental) {
  MeasureSetup setup;
  std::vector<PlayedNote> notes = {{0, 96, 60}, {96 + 48, 144, 61}, {288, 96, 62}};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  // C#4 from 1.5 to 3 beats: eighth tied to a quarter; only the first piece has the sharp.
  EXPECT_EQ(Render(items), "4 r8 8~ 4 4");
  EXPECT_EQ(items[2].accidental, kSharp);
  EXPECT_EQ(items[3].accidental, kNone);
  EXPECT_EQ(items[4].accidental, kNone);
}

TEST(Spelling, VerticalPositionFollowsTheClef) {
  struct Case {
    int clef, pitch, vertical;
  };
  const Case cases[] = {
      {0, 77, 0},     // treble: F5 on the top line
      {0, 64, -40},   // treble: E4 on the bottom line
      {0, 60, -50},   // treble: middle C, one ledger line below
      {9, 60, -50},   // code 9 is drawn as a treble clef
      {1, 57, 0},     // bass: A3 on the top line
      {1, 43, -40},   // bass: G2 on the bottom line
      {1, 60, 10},    // bass: middle C, one ledger line above
      {6, 89, 0},     // treble 8va: F6 on the top line
      {7, 45, 0},     // bass 8vb: A2 on the top line
  };
  for (const Case& c : cases) {
    std::vector<NotatedItem> items = Quarters(13, c.clef, {c.pitch});
    EXPECT_EQ(items[0].vertical, c.vertical) << "clef " << c.clef << " pitch " << c.pitch;
  }
}

// Spelled names ("C#4", "Bb3") of the notated notes, read back from staff position and pitch
// (treble clef), separated by spaces.
std::string Names(const std::vector<NotatedItem>& items) {
  static const char* kLetters = "CDEFGAB";
  static const int kNatural[7] = {0, 2, 4, 5, 7, 9, 11};
  std::string out;
  for (const NotatedItem& it : items) {
    if (it.rest) continue;
    int diatonic = it.vertical / 5 + 38;  // 0 is F5, the top line
    int step = ((diatonic % 7) + 7) % 7, octave = (diatonic - step) / 7;
    int alter = it.pitch - (octave + 1) * 12 - kNatural[step];
    if (!out.empty()) out += ' ';
    out += kLetters[step];
    out += alter == 2 ? "x" : alter == 1 ? "#" : alter == -1 ? "b" : alter == -2 ? "bb" : alter == 0 ? "" : "?";
    out += std::to_string(octave);
  }
  return out;
}

std::string SpellLine(int keyCode, const std::vector<int>& pitches, std::vector<int> next = {},
                      std::vector<unsigned> weight = {}) {
  MeasureSetup setup;
  setup.keyCode = keyCode;
  setup.numerator = static_cast<int>(pitches.size());
  setup.spellingContext = !next.empty() || !weight.empty();
  setup.nextPitches = next;
  if (!weight.empty()) setup.pitchClassWeight = weight;
  std::vector<PlayedNote> notes;
  for (size_t i = 0; i < pitches.size(); ++i)
    notes.push_back(PlayedNote{static_cast<int>(i) * 96, 96, pitches[i]});
  std::vector<NotatedItem> items;
  EXPECT_TRUE(NotateMeasure(setup, notes, &items));
  return Names(items);
}

TEST(Spelling, ChromaticNotesFollowTheirDirection) {
  struct Case {
    int keyCode;
    std::vector<int> pitches, next;
    const char* names;
  };
  const Case cases[] = {
      {13, {60, 61, 62, 63, 64, 65, 66, 67}, {}, "C4 C#4 D4 D#4 E4 F4 F#4 G4"},
      {13, {72, 71, 70, 69, 68, 67, 66, 65}, {}, "C5 B4 Bb4 A4 Ab4 G4 Gb4 F4"},
      {13, {64, 61}, {62}, "E4 C#4"},  // the next measure goes on up ...
      {13, {64, 61}, {60}, "E4 Db4"},  // ... or down
      {12, {67, 68, 69, 70, 71}, {}, "G4 G#4 A4 A#4 B4"},     // G major
      {14, {65, 64, 63, 62, 61, 60}, {}, "F4 E4 Eb4 D4 Db4 C4"},  // F major
      {13, {62, 61, 62, 64, 63, 64}, {}, "D4 C#4 D4 E4 D#4 E4"},  // lower neighbours
      {13, {61, 61, 60, 62}, {}, "Db4 Db4 C4 D4"},  // a repeated note goes where the last goes
      {13, {67, 68, 67, 69, 70, 69}, {}, "G4 Ab4 G4 A4 Bb4 A4"},  // upper neighbours
      // C# major: the raised F# that leads to G# is a double sharp.
      {6, {66, 67, 68}, {}, "F#4 Fx4 G#4"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpellLine(c.keyCode, c.pitches, c.next), c.names) << c.names;
}

TEST(Spelling, LinesWithoutAKeyMakePlainStepsAndFollowTheirDirection) {
  // Every pitch class sounding alike around the measure: no scale holds it, so the signature
  // (C major) stays and each black key is spelled against the notes before and after it.
  const std::vector<unsigned> chromatic(12, 100);
  struct Case {
    std::vector<int> pitches;
    const char* names;
  } cases[] = {
      {{60, 62, 64, 66, 68, 70, 72}, "C4 D4 E4 F#4 G#4 A#4 C5"},  // whole tones up: sharps
      {{72, 70, 68, 66, 64, 62, 60}, "C5 Bb4 Ab4 Gb4 E4 D4 C4"},  // and down: flats
      // Minor thirds and a fifth, not augmented seconds and a diminished sixth.
      {{61, 64, 66, 63, 70}, "C#4 E4 F#4 D#4 A#4"},
      {{60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, "C4 C#4 D4 D#4 E4 F4 F#4 G4 G#4 A4 A#4 B4"},
      {{71, 70, 69, 68, 67, 66, 65, 64, 63, 62, 61, 60}, "B4 Bb4 A4 Ab4 G4 Gb4 F4 E4 Eb4 D4 Db4 C4"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpellLine(13, c.pitches, {}, chromatic), c.names) << c.names;
}

TEST(Spelling, EnharmonicModulationIsWrittenInTheKeyTheNotesImply) {
  // Db major marked, the music around in E major: sharps, not Fb Ab Cb; and back in Db major
  // music the same pitches are flats again.
  const std::vector<unsigned> eMajor = {0, 200, 0, 200, 400, 0, 300, 0, 300, 200, 0, 300};
  const std::vector<unsigned> dFlatMajor = {200, 400, 0, 300, 0, 300, 200, 0, 400, 0, 200, 0};
  EXPECT_EQ(SpellLine(18, {64, 68, 71, 75}, {}, eMajor), "E4 G#4 B4 D#5");
  EXPECT_EQ(SpellLine(18, {68, 73, 65, 70}, {}, dFlatMajor), "Ab4 Db5 F4 Bb4");
}

TEST(Spelling, DoubleAccidentalsOnlyWhereTheKeyLeadsToThem) {
  // E major: G natural sounding with C# D# A# is G, not F double sharp.
  std::vector<PlayedNote> notes;
  for (int p : {61, 63, 67, 70}) notes.push_back(PlayedNote{0, 384, p});
  MeasureSetup setup;
  setup.keyCode = 9;
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Names(items), "C#4 D#4 G4 A#4");
  // D# minor (six sharps): its leading tone is C double sharp even where it leaps away.
  EXPECT_EQ(SpellLine(25, {63, 62, 58, 63}), "D#4 Cx4 A#3 D#4");
  // F# major: a G that leads nowhere by a semitone keeps its letter.
  EXPECT_EQ(SpellLine(7, {66, 67, 71, 66}), "F#4 G4 B4 F#4");
}

TEST(Spelling, ChromaticNoteInAChordMakesPlainIntervals) {
  // C major, whole-bar chords, nothing moving by a semitone: E G# B (not Ab), F Ab C.
  struct Case {
    std::vector<int> chord;
    const char* names;
  } cases[] = {{{64, 68, 71}, "E4 G#4 B4"}, {{65, 68, 72}, "F4 Ab4 C5"}, {{62, 66, 69}, "D4 F#4 A4"}};
  for (const Case& c : cases) {
    std::vector<PlayedNote> notes;
    for (int p : c.chord) notes.push_back(PlayedNote{0, 384, p});
    std::vector<NotatedItem> items;
    ASSERT_TRUE(NotateMeasure(MeasureSetup{}, notes, &items));
    EXPECT_EQ(Names(items), c.names);
  }
}

TEST(Spelling, LeadingToneOfAMinorKeyIsRaised) {
  // D minor and G minor (codes 13 + flats + 18): the leading tone leaps away and is still
  // written as the raised seventh.
  EXPECT_EQ(SpellLine(32, {69, 73, 76, 69}), "A4 C#5 E5 A4");
  EXPECT_EQ(SpellLine(33, {62, 66, 69, 74}), "D4 F#4 A4 D5");
  // A minor passage in a song marked F major: the notes around it say minor.
  std::vector<unsigned> around(12, 0);
  around[2] = 400, around[9] = 500, around[4] = 200, around[1] = 100, around[5] = 150;
  EXPECT_EQ(SpellLine(14, {69, 73, 76, 69}, {}, around), "A4 C#5 E5 A4");
}

TEST(Spelling, AccidentalsAreDrawnAgainstTheKeySignature) {
  // F major marked, the music in C major around it: B natural takes a natural sign once a
  // measure, C# its sharp.
  std::vector<unsigned> cMajor = {500, 0, 300, 0, 400, 200, 0, 400, 0, 300, 0, 300};
  MeasureSetup setup;
  setup.keyCode = 14;
  setup.spellingContext = true;
  setup.pitchClassWeight = cMajor;
  std::vector<PlayedNote> notes = {{0, 96, 71}, {96, 96, 72}, {192, 96, 71}, {288, 96, 73}};
  std::vector<NotatedItem> items;
  ASSERT_TRUE(NotateMeasure(setup, notes, &items));
  EXPECT_EQ(Names(items), "B4 C5 B4 C#5");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].accidental, kNatural);
  EXPECT_EQ(items[1].accidental, kNone);
  EXPECT_EQ(items[2].accidental, kNone);  // still natural in this measure
  EXPECT_EQ(items[3].accidental, kSharp);
}

TEST(LocalKey, SignatureUnlessTheNotesPlainlyLeaveIt) {
  // Pitch-class weights, C first.
  using W = std::vector<double>;
  const W cMajor = {4, 0, 3, 0, 3, 2, 0, 4, 0, 2, 0, 2};
  const W gMajor = {3, 0, 3, 0, 2, 0, 3, 4, 0, 2, 0, 3};
  const W cWithOneFSharp = {4, 0, 3, 0, 3, 2, 1, 4, 0, 2, 0, 2};
  const W dFlatMajor = {2, 4, 0, 3, 0, 3, 2, 0, 4, 0, 2, 0};
  const W aHarmonicMinor = {2, 0, 2, 0, 3, 2, 0, 0, 2, 4, 0, 2};
  const W wholeTone = {3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0};
  const W eMajor = {0, 2, 0, 2, 4, 0, 3, 0, 3, 2, 0, 3};
  struct Case {
    int keyCode;
    W weight;
    int fifths;
    bool minor;
    bool clear = true;
  } cases[] = {
      {14, W(12, 0), -1, false},      // nothing to judge by: the signature (F major)
      {32, W(12, 0), -1, true},       // D minor
      {13, cMajor, 0, false},
      {13, gMajor, 1, false},         // modulated to the dominant with no key change
      {13, cWithOneFSharp, 0, false}, // one chromatic note moves no key
      {0, dFlatMajor, -5, false},     // no signature: five flats rather than seven sharps
      {19, W{0, 3, 0, 3, 0, 2, 3, 0, 3, 0, 3, 2}, -6, false},  // Gb major stays Gb, not F#
      {13, aHarmonicMinor, 0, true},
      {18, eMajor, 4, false},            // Db major marked, E major heard: sharps, not Fb major
      {13, W{2, 4, 0, 3, 0, 3, 2, 0, 4, 0, 2, 0}, -5, false},  // from C to Db, not C#
      {13, W{0, 3, 0, 3, 0, 2, 3, 0, 3, 0, 3, 2}, 6, false},   // F# or Gb from C: F#
      {13, wholeTone, 0, false, false},  // no scale holds a whole-tone line: the signature
      {14, W(12, 2), -1, false, false},  // nor a chromatic one
  };
  for (const Case& c : cases) {
    hobrin::LocalKey k = hobrin::FindLocalKey(c.keyCode, c.weight.data());
    EXPECT_EQ(k.fifths, c.fifths) << "code " << c.keyCode;
    EXPECT_EQ(k.minor, c.minor) << "code " << c.keyCode;
    EXPECT_EQ(k.clear, c.clear) << "code " << c.keyCode;
  }
}

TEST(Spelling, StemDirectionFromTheMiddleLine) {
  // Treble: B4 is the middle line (stem down), A4 below it (up), a chord spanning both by
  // its farther note.
  std::vector<NotatedItem> items = Quarters(13, 0, {71, 69, 84, 62});
  EXPECT_LT(items[0].stem, 0);
  EXPECT_GT(items[1].stem, 0);
  EXPECT_LT(items[2].stem, 0);
  EXPECT_GT(items[3].stem, 0);
}

}  // namespace
}  // namespace nvtest
