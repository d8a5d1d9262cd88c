// Any notes and settings through both engines, and any TcNoteRecord bytes and spelling
// context into hobrin: the calls fail or succeed, never read or write out of bounds, the
// answer stays inside the measure, and every visible note that time correction handed on is
// written with a length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hobrin/hobrin.h"
#include "prenta/prenta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  auto u16 = [&](size_t i) { return static_cast<uint32_t>(data[i] | data[i + 1] << 8); };
  TC_InitHeap();
  TC_InitRulerResolution(data[0], data[1] & 1);
  TC_InitTuningVariables(data[2], data[3], data[4], data[5], data[6] & 1);
  TcMeterParams meter{static_cast<uint16_t>(data[7] & 31), static_cast<uint16_t>(1u << (data[7] >> 5)), 5, 1};
  bool raw = data[7] == 0xFF;
  std::vector<TcNoteRecord> recs;
  if (raw) {
    for (size_t i = 8; i + 25 <= size; i += 25) {
      TcNoteRecord r;
      for (int k = 0; k < 25; ++k) r.bytes[k] = data[i + k];
      recs.push_back(r);
    }
    meter = TcMeterParams{4, 4, 5, 1};
  } else {
    if (TC_StartMeasure(&meter, 0, 0, 0) != 0) return 0;
    for (size_t i = 8; i + 7 <= size; i += 7)
      TC_PutNote(u16(i), u16(i + 2), data[i + 4], 0, data[i + 5] & 1, u16(i + 5), 0, 0, 0, 0,
                 data[i + 6] & 1, 0, 0, 0);
    // Where the next measure starts: unknown, or any 16-bit tick count.
    TC_PutNextOnset(data[6] & 2 ? u16(size - 2) : 0xFFFFFFFFu);
    uint16_t n = 0, t = 0;
    if (TC_ComputeTimeCorrections() != 0 || TC_QueryNoteAndTieCount(&n, &t) != 0) return 0;
    recs.resize(n);
    if (n && TC_GetTimeCorrectedNotes(n, recs.data()) != n) abort();
  }
  NtMeasureParams p = hobrin::MakeMeasureParams(data[2], meter.numerator, meter.denominator,
                                                data[3], false, 0);
  if (NT_StartMeasure(&p, 0) != 0) return 0;
  if (NT_PutNoteList(recs.data(), static_cast<uint32_t>(recs.size()), 24) != 0) return 0;
  // Any spelling context: weights from the input, a count and pitches out of range.
  if (data[6] & 4) {
    NtSpellingContext context{};
    for (int pc = 0; pc < 12; ++pc)
      context.pitchClassWeight[pc] = u16(pc % 4) * data[(pc * 3) % size] * 65537u;
    context.nextCount = data[size - 1];
    for (int k = 0; k < 8; ++k) context.nextPitches[k] = data[(k * 7 + 5) % size];
    if (NT_PutSpellingContext(&context) != 0) abort();
  }
  if (NT_NotateMeasure() != 0) abort();
  uint16_t c = 0, n = 0, t = 0;
  if (NT_QueryChordNoteAndTieCount(&c, &n, &t) != 0) abort();
  std::vector<NtChordRecord> chords(c);
  std::vector<NtNoteRecord> notes(n);
  if (NT_GetNotatedChordList(chords.data(), notes.data(), n, c, &c, &n) != 0) abort();
  uint32_t end = meter.numerator * 256u;
  bool zeroIn = false;
  for (const TcNoteRecord& r : recs) zeroIn |= prenta::RecU16(r, prenta::kTcLength) == 0;
  for (const NtNoteRecord& r : notes) {
    uint32_t s = hobrin::NtU16(r, hobrin::kNtNotatedStart), l = hobrin::NtU16(r, hobrin::kNtNotatedLength);
    if (s > end || s + l > end) abort();
    // What time correction hands on lies on the grid: every visible note of it is written
    // with some length, unless it came without. (Damaged raw records only stay in bounds.)
    bool hidden = r.bytes[hobrin::kNtEventBits] & 0x02;
    if (!raw && !hidden && !(r.bytes[hobrin::kNtIsRest] & 1) && l == 0 && !zeroIn) abort();
  }
  // Splitting never runs away: a measure holds at most 16 x 64 pieces of a 64th per voice.
  if (!raw && n > 1024 * (recs.size() + 1)) abort();
  return 0;
}
