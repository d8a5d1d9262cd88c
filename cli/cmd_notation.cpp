// norvane-cli notation FILE [--track N] [--measures A-B] [--ruler N] [--note-position P]
//                           [--rest-removal P] [--note-duration P]
// Opens a song file (.sng) or imports a MIDI file (.mid, .rmi), transcribes the whole song with
// the given Score View ruler resolution and tuning (percent, as the Transcription Parameters
// dialog shows them; the song's own values otherwise) and prints every notated item.
//
// Output, measure by measure (bars counted from 1):
//   track T bar B NUM/DEN key K clef C
//     note START+LEN PITCH v=V acc=A dots=D tie=FT trip=P stem=S beams=L/R played=T+D [hidden]
//          voice=V staff=S
//     rest START+LEN symbol=0xSS v=V voice=V staff=S
// START and LEN are the notated start and length in ticks (96 per beat of the denominator);
// PITCH is the MIDI name (C4 = 60); V the staff position (0 top line, 5 per step, up
// positive); A the accidental code (0 bb, 1 b, 2 natural, 3 #, 4 x, - none); D the dots;
// FT two characters, "<" tied from the previous note and ">" tied to the next ("-" none);
// P the tuplet mark (packed bits 4-7: 3 triplet, 2 duplet, "-" none); S the stem length
// (sign = direction, + up); L/R the beam or flag counts to the left and right; T+D the
// performed start and duration; "hidden" marks attribute 21 (a note notated in the next
// measure). Every note and rest line ends in "voice=V staff=S": the voice on its staff (1
// upper, 2 lower) and the staff (1, or 2 the lower staff of a grand staff).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "score/grand_staff.h"
#include "score/notation_fields.h"
#include "score/transcription.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "notated_song.h"
#include "song_messages.h"

namespace {

std::string PitchName(int p) {
  static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(names[p % 12]) + std::to_string(p / 12 - 1);
}

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

void PrintMeasure(int track, int bar, uint16_t id) {
  auto* m = nv::BLK_As<nv::MeasureHeader>(id);
  uint16_t markId = 0;
  nv::RulermarkHeader* mark = nv::RulermarkByBar(bar, &markId);
  int den = mark ? nv::RulermarkDenominator(mark) : 4;
  std::printf("track %d bar %d %d/%d key %d clef %d%s\n", track, bar + 1, m->numerator, den, m->key,
              m->clef, m->kind == nv::kKindLoopMeasure ? " loop" : "");
  if (m->kind != nv::kKindMeasure) return;
  for (uint16_t off = nv::kFirstEventOffset; off && off < m->bytesUsed;
       off = nv::NextEventOffset(id, off)) {
    uint8_t* e = nv::BLK_Ptr(id) + off;
    auto* h = reinterpret_cast<nv::EventHead*>(e);
    if (h->type == nv::kEvRest) {
      auto* r = reinterpret_cast<nv::RestEvent*>(e);
      nv::VoiceStaff vs = nv::EventVoiceStaff(e);
      std::printf("  rest %d+%d symbol=0x%02X v=%d voice=%d staff=%d\n",
                  static_cast<int16_t>(r->duration10), static_cast<int16_t>(r->duration12),
                  e[nv::kFldRestSymbol], I16(e + nv::kFldVertical), vs.voice, vs.staff);
    } else if (h->type == nv::kEvNote) {
      auto* n = reinterpret_cast<nv::NoteEvent*>(e);
      int acc = (n->notation >> 8) & 15;
      int dots = (n->attrBits & nv::kDwDoubleDot) ? 2 : (n->attrBits & nv::kDwDot) ? 1 : 0;
      int trip = (n->notation >> 4) & 15;
      char tie[3] = {nv::NoteHasAttr(n, nv::kAttrTiedIn) ? '<' : '-',
                     nv::NoteHasAttr(n, nv::kAttrTiesOut) ? '>' : '-', 0};
      std::printf("  note %d+%d %s v=%d acc=%s dots=%d tie=%s trip=%s stem=%d beams=%d/%d "
                  "played=%d+%d%s voice=%d staff=%d\n",
                  static_cast<int16_t>(n->notatedStart), static_cast<int16_t>(n->notatedDuration),
                  PitchName(n->pitch).c_str(), I16(e + nv::kFldVertical),
                  acc <= 4 ? std::to_string(acc).c_str() : "-", dots, tie,
                  trip ? std::to_string(trip).c_str() : "-",
                  static_cast<int8_t>(e[nv::kFldStem]), n->attrBits & 15, (n->attrBits >> 4) & 15,
                  n->h.time, n->duration, nv::NoteHasAttr(n, nv::kAttrLate) ? " hidden" : "",
                  nv::EventVoiceStaff(e).voice, nv::EventVoiceStaff(e).staff);
    }
  }
}

}  // namespace

int CmdNotation(int argc, char** argv) {
  const char* file = nullptr;
  nvcli::NotationOptions o;
  bool bad = false;
  for (int i = 1; i < argc && !bad; ++i) {
    if (nvcli::ParseNotationOption(argc, argv, &i, &o, &bad)) continue;
    if (!file) {
      file = argv[i];
    } else {
      bad = true;
    }
  }
  if (bad || !file) {
    std::fprintf(stderr,
                 "usage: norvane-cli notation FILE [--track N] [--measures A-B] [--ruler N] "
                 "[--note-position P] [--rest-removal P] [--note-duration P] [--voices 1|2] "
                 "[--grand-staff on|off]\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  if (int r = nvcli::OpenNotatedSong("notation", file, o)) return r;
  const long track = o.track, first = o.first, last = o.last;
  int tracks = nv::VoiceCount();
  for (int t = 0; t < tracks; ++t) {
    if (track >= 0 && t != track) continue;
    if (nv::SelectVoiceByIndex(t) != 0) return 1;
    int bar = 0;
    nv::ForEachMeasure(nv::HeaderA().voice, [&](uint16_t id) {
      if (bar + 1 >= first && bar + 1 <= last) PrintMeasure(t, bar, id);
      ++bar;
      return bar < last;
    });
  }
  return 0;
}
