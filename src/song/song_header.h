// Global song records: headers A and B, the defaults copy, the voice area, the four song
// contexts.
//
//   SongHeader      346-byte song header record (packed; named fields the store knows,
//                   the rest opaque bytes reached with HdrU8/HdrU16/HdrU32 by offset)
//   VoiceArea       230-byte voice area
//   HeaderA(), HeaderB(), HeaderDefaults(), Voices()   the live global records
//   SelectSongContext / CurrentSongContext             0 open song, 1 clipboard, 2-3 undo
//   ResetSongGlobals                                   tests and start-up: all contexts gone
//
// Header A holds the cursors (current ids) and the live block store state; header B holds
// the first objects of the song. Both are saved in the song file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nv {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

constexpr int kSongHeaderSize = 346;
constexpr int kVoiceAreaSize = 230;
constexpr int kSongContexts = 4;
constexpr uint16_t kFormatMark = 99;

#pragma pack(push, 1)
struct SongHeader {
  uint32_t displayContext;     // 0: run time only
  uint32_t runtimeKept;        // 4
  uint8_t r8[2];
  uint16_t formatMark;         // 10: 99 in every valid song
  uint8_t r12[4];
  uint16_t layoutElement;      // 16: A current / B first layout-list element
  uint16_t voice;              // 18: A current / B first voice
  uint16_t rulerHeader;        // 20: ruler header of that voice
  uint16_t rulermark;          // 22: A current rulermark
  uint8_t transcriptionFlags;  // 24: bit 0 handed to the time-correction engine
  uint16_t measure;            // 25: A current / B first measure
  uint8_t r27[6];
  uint8_t rulerResolution;     // 33: ruler divisions per whole note
  uint32_t portSignature;      // 34
  uint8_t r38[70];
  uint32_t modified;           // 108: non-zero = unsaved changes
  uint32_t idTableHandle;      // 112
  uint32_t idTableAddress;     // 116
  uint16_t idCapacity;         // 120
  uint16_t idFreeHead;         // 122
  uint16_t idNextUnused;       // 124
  uint8_t r126[34];
  uint16_t tuningPosition;     // 160
  uint16_t tuningRestRemoval;  // 162
  uint16_t tuningDuration;     // 164
  uint8_t tuningFurther;       // 166
  uint16_t tempoScale;         // 167: percent, 100 = as written
  uint8_t r169[30];
  uint8_t secondaryContext;    // 199: 1 in contexts 1..3
  uint8_t r200[15];
  uint8_t volumeScale;         // 215
  uint8_t reverbScale;         // 216
  uint8_t chorusScale;         // 217
  uint32_t curPageHandle;      // 218
  uint32_t curPageAddress;     // 222
  uint16_t curPageFree;        // 226
  uint32_t pageTableHandle;    // 228
  int16_t pageCount;           // 232
  uint16_t pageTableCapacity;  // 234
  uint32_t pageTableAddress;   // 236
  uint8_t r240[106];
};

struct VoiceArea {
  int16_t voiceCount;          // 0
  uint32_t measureCount;       // 2: of the current voice, -1 = none
  uint32_t barCount;           // 6: rulermarks
  int16_t layoutCount;         // 10
  int16_t deleteCountdown;     // 12: decremented with each deleted voice
  uint8_t r14[6];
  uint32_t value20;            // 20: -1 = none
  uint16_t currentVoiceIndex;  // 24: 65535 = none
  uint32_t value26;            // 26: -1 = none
  uint8_t r30[200];
};
#pragma pack(pop)

static_assert(sizeof(SongHeader) == kSongHeaderSize);
static_assert(offsetof(SongHeader, formatMark) == 10);
static_assert(offsetof(SongHeader, layoutElement) == 16);
static_assert(offsetof(SongHeader, voice) == 18);
static_assert(offsetof(SongHeader, rulerHeader) == 20);
static_assert(offsetof(SongHeader, rulermark) == 22);
static_assert(offsetof(SongHeader, transcriptionFlags) == 24);
static_assert(offsetof(SongHeader, measure) == 25);
static_assert(offsetof(SongHeader, rulerResolution) == 33);
static_assert(offsetof(SongHeader, portSignature) == 34);
static_assert(offsetof(SongHeader, modified) == 108);
static_assert(offsetof(SongHeader, idTableHandle) == 112);
static_assert(offsetof(SongHeader, idTableAddress) == 116);
static_assert(offsetof(SongHeader, idCapacity) == 120);
static_assert(offsetof(SongHeader, idFreeHead) == 122);
static_assert(offsetof(SongHeader, idNextUnused) == 124);
static_assert(offsetof(SongHeader, tuningPosition) == 160);
static_assert(offsetof(SongHeader, tuningRestRemoval) == 162);
static_assert(offsetof(SongHeader, tuningDuration) == 164);
static_assert(offsetof(SongHeader, tuningFurther) == 166);
static_assert(offsetof(SongHeader, tempoScale) == 167);
static_assert(offsetof(SongHeader, secondaryContext) == 199);
static_assert(offsetof(SongHeader, volumeScale) == 215);
static_assert(offsetof(SongHeader, reverbScale) == 216);
static_assert(offsetof(SongHeader, chorusScale) == 217);
static_assert(offsetof(SongHeader, curPageHandle) == 218);
static_assert(offsetof(SongHeader, curPageAddress) == 222);
static_assert(offsetof(SongHeader, curPageFree) == 226);
static_assert(offsetof(SongHeader, pageTableHandle) == 228);
static_assert(offsetof(SongHeader, pageCount) == 232);
static_assert(offsetof(SongHeader, pageTableCapacity) == 234);
static_assert(offsetof(SongHeader, pageTableAddress) == 236);
static_assert(sizeof(VoiceArea) == kVoiceAreaSize);
static_assert(offsetof(VoiceArea, measureCount) == 2);
static_assert(offsetof(VoiceArea, barCount) == 6);
static_assert(offsetof(VoiceArea, layoutCount) == 10);
static_assert(offsetof(VoiceArea, deleteCountdown) == 12);
static_assert(offsetof(VoiceArea, value20) == 20);
static_assert(offsetof(VoiceArea, currentVoiceIndex) == 24);
static_assert(offsetof(VoiceArea, value26) == 26);

// The block-store fields of a header (offsets 112..125 and 218..239): the song file loader
// keeps header A's live values of these when it copies a loaded header over it.
constexpr int kStoreFieldsLow = 112, kStoreFieldsLowEnd = 126;
constexpr int kStoreFieldsHigh = 218, kStoreFieldsHighEnd = 240;

namespace songdetail {
extern SongHeader g_headerA, g_headerB, g_headerDefaults;
extern VoiceArea g_voiceArea;
}  // namespace songdetail
inline SongHeader& HeaderA() { return songdetail::g_headerA; }
inline SongHeader& HeaderB() { return songdetail::g_headerB; }
// What a new or closed song starts from.
inline SongHeader& HeaderDefaults() { return songdetail::g_headerDefaults; }
inline VoiceArea& Voices() { return songdetail::g_voiceArea; }

// Counts changes of the voice list, the selected context and the store (cached lookups
// compare it). BumpSongEpoch is called by whatever edits those.
uint32_t SongEpoch();
void BumpSongEpoch();

// The ruler level byte beside the ruler resolution (Score View Settings).
constexpr int kHdrRulerLevel = 32;

// Opaque fields by offset (for the Parts that own them). Little-endian, unaligned.
inline uint8_t* HdrBytes(SongHeader& h) { return reinterpret_cast<uint8_t*>(&h); }
inline uint8_t HdrU8(const SongHeader& h, int off) {
  return reinterpret_cast<const uint8_t*>(&h)[off];
}
inline uint16_t HdrU16(const SongHeader& h, int off) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&h) + off, 2);
  return v;
}
inline uint32_t HdrU32(const SongHeader& h, int off) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&h) + off, 4);
  return v;
}
inline void SetHdrU8(SongHeader& h, int off, uint8_t v) { HdrBytes(h)[off] = v; }
inline void SetHdrU16(SongHeader& h, int off, uint16_t v) { std::memcpy(HdrBytes(h) + off, &v, 2); }
inline void SetHdrU32(SongHeader& h, int off, uint32_t v) { std::memcpy(HdrBytes(h) + off, &v, 4); }

// Makes context n (0..3) the selected one: the id table of the context left is unlocked,
// its records stored; context n's records are loaded (an empty song on first use).
// Out-of-range n is ignored.
void SelectSongContext(int n);
int CurrentSongContext();

// Selects a context for a scope and selects the previous one again at its end.
class ScopedSongContext {
 public:
  explicit ScopedSongContext(int n) : previous_(CurrentSongContext()) { SelectSongContext(n); }
  ~ScopedSongContext() { SelectSongContext(previous_); }
  ScopedSongContext(const ScopedSongContext&) = delete;
  ScopedSongContext& operator=(const ScopedSongContext&) = delete;

 private:
  int previous_;
};

// Frees the block store of every context, sets the defaults copy to the built-in defaults
// and every context back to an empty song, context 0 selected.
void ResetSongGlobals();

// Sets header h to the defaults copy with an empty block store (no id table, capacity 0,
// free-list head 0, next unused id 1, no pages).
void SetHeaderFromDefaults(SongHeader& h);

}  // namespace nv
