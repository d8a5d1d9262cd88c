// How the notes of one voice pair up across a bar line: which notes of the measure before it
// sound on into the measure behind it, and which downbeat notes behind it continue them
// rather than strike their key anew. Playback and transcription both ask here, so that a
// note is struck once and ended once whichever of them reads the measures.
//
// A note is held over when it carries the tie-out mark and reaches its bar's end. A downbeat
// note of its key and channel continues it when it carries the tie-in mark; after notation
// has moved a note played just before the bar line into the next measure (the held note then
// carries the late mark and sounds past the bar line), the downbeat note that carries its
// sound has lost its tie-in mark, and it continues such a late note all the same. Pieces pair with
// held notes in stored order; a downbeat note left over is struck, and a held note left over ends
// where its key is next struck behind the bar line (or at its own end, whichever comes first).
#pragma once

#include <cstdint>
#include <vector>

namespace nv {

class BarLineTies {
 public:
  enum Held : uint8_t { kNotHeld, kContinued, kEnds };

  // Reads the measure before the bar line and the one behind it (0 for none; a loop measure
  // reads as its template). Keeps its storage from one call to the next.
  void Read(uint16_t before, uint16_t after);
  uint16_t before() const { return before_; }
  uint16_t after() const { return after_; }

  // A note of the measure before, by its byte offset there.
  Held HeldAt(uint16_t offset) const;
  // Where the key of that held note is struck anew behind the bar line (ticks from the
  // measure's start), -1 when it is not.
  int RestrikeAt(uint16_t offset) const;
  // Whether the note at this byte offset of the measure behind continues a held note.
  bool ContinuesAt(uint16_t offset) const;

 private:
  struct Note {
    uint16_t offset;
    uint16_t key;    // pitch and channel
    uint16_t order;  // stored order within its measure
    uint8_t kind;  // before: 1 held, 2 held and late; behind: 1 tie-in downbeat, 2 other downbeat,
                   // 3 later
    uint8_t result;  // before: Held; behind: 1 continues a held note
    int16_t time;    // behind: start; before, once read: where the key is struck anew (-1 not)
  };
  void Collect(uint16_t id, bool behind, std::vector<Note>* out);
  const Note* Find(const std::vector<Note>& v, uint16_t offset) const;

  uint16_t before_ = 0, after_ = 0;
  std::vector<Note> held_, behind_;
};

}  // namespace nv
