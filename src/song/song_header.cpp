// The global song records and the four song contexts.
#include "song/song_header.h"

#include "song/block_store.h"

namespace nv {
namespace songdetail {
// The selected context's live records; the other contexts wait in g_contexts until
// SelectSongContext swaps them in.
SongHeader g_headerA, g_headerB, g_headerDefaults;
VoiceArea g_voiceArea;
}  // namespace songdetail

namespace {
using songdetail::g_headerA;
using songdetail::g_headerB;
using songdetail::g_headerDefaults;
using songdetail::g_voiceArea;

// Saved records of a context while another is selected; the selected context's own slot is out of
// date until it is left. used says whether entering restores the slot or starts an empty song.
struct ContextSlot {
  SongHeader a, b;
  VoiceArea voices;
  bool used;
};
ContextSlot g_contexts[kSongContexts];
int g_current = 0;
uint32_t g_epoch = 1;

void BuiltInDefaults(SongHeader& h) {
  // Zeroing first leaves every opaque byte not set below at 0.
  std::memset(&h, 0, sizeof h);
  h.formatMark = kFormatMark;
  h.rulerResolution = 16;
  SetHdrU8(h, kHdrRulerLevel, 4);  // the level of 16ths
  // Transcription tuning: Note Position 16 %, Rest Removal 25 % (stored x 96 / 100), Note
  // Duration 65 %, the Transcription Parameters dialog's "Default" presets.
  h.tuningPosition = 15;
  h.tuningRestRemoval = 24;
  h.tuningDuration = 65;
  h.portSignature = 0xFFFFFFFFu;
  h.tempoScale = 100;
  h.volumeScale = h.reverbScale = h.chorusScale = 100;
  h.idNextUnused = 1;
  SetHdrU8(h, 29, 50);
  SetHdrU16(h, 169, 3);
  SetHdrU16(h, 171, 3);
}

void EmptyVoiceArea(VoiceArea& v) {
  std::memset(&v, 0, sizeof v);
  v.measureCount = 0xFFFFFFFFu;
  v.value20 = 0xFFFFFFFFu;
  v.value26 = 0xFFFFFFFFu;
  v.currentVoiceIndex = 0xFFFF;
}

// Sets the flag in both live headers after each switch, so context 0 always has 0 and contexts
// 1..3 have 1, whatever a restored slot held.
void MarkSecondary(int n) {
  g_headerA.secondaryContext = n > 0 ? 1 : 0;
  g_headerB.secondaryContext = n > 0 ? 1 : 0;
}
}  // namespace

uint32_t SongEpoch() { return g_epoch; }
void BumpSongEpoch() { ++g_epoch; }

void SetHeaderFromDefaults(SongHeader& h) {
  h = g_headerDefaults;
  h.idTableHandle = h.idTableAddress = 0;
  h.idCapacity = 0;
  h.idFreeHead = 0;
  h.idNextUnused = 1;
  h.curPageHandle = h.curPageAddress = 0;
  h.curPageFree = 0;
  h.pageTableHandle = h.pageTableAddress = 0;
  h.pageCount = 0;
  h.pageTableCapacity = 0;
}

int CurrentSongContext() { return g_current; }

void SelectSongContext(int n) {
  // Selecting the current context changes nothing and does not bump the epoch.
  if (n < 0 || n >= kSongContexts || n == g_current) return;
  // The id table needs no unlocking here: its address is a handle that stays valid.
  ContextSlot& left = g_contexts[g_current];
  // The left context is saved before the entered slot is loaded; the other order would overwrite
  // the live song before it was kept.
  left.a = g_headerA;
  left.b = g_headerB;
  left.voices = g_voiceArea;
  left.used = true;
  ContextSlot& entered = g_contexts[n];
  if (entered.used) {
    g_headerA = entered.a;
    g_headerB = entered.b;
    g_voiceArea = entered.voices;
  } else {
    // A first entry builds from the defaults copy with an empty store, so the new context shares
    // no id table or pages with another.
    SetHeaderFromDefaults(g_headerA);
    SetHeaderFromDefaults(g_headerB);
    EmptyVoiceArea(g_voiceArea);
    entered.used = true;
  }
  g_current = n;
  MarkSecondary(n);
  BumpSongEpoch();
}

void ResetSongGlobals() {
  // Visits context 0 and each used context, resetting each store while its headers are live; with
  // contexts 0 and 2 used, it resets 0 then 2.
  for (int n = 0; n < kSongContexts; ++n) {
    if (n != 0 && !g_contexts[n].used) continue;
    SelectSongContext(n);
    BLK_Reset();
  }
  SelectSongContext(0);
  BLK_Reset();
  // The defaults copy is rebuilt only after every store is freed, and before the headers are set
  // from it.
  BuiltInDefaults(g_headerDefaults);
  // Unused slots make a later selection of 1..3 start an empty song instead of restoring records
  // whose store was freed.
  for (ContextSlot& c : g_contexts) c.used = false;
  SetHeaderFromDefaults(g_headerA);
  SetHeaderFromDefaults(g_headerB);
  EmptyVoiceArea(g_voiceArea);
  g_contexts[0].used = true;
  g_current = 0;
  MarkSecondary(0);
  BLK_ResetShared();
  BumpSongEpoch();
}

namespace {
// Start-up state: built-in defaults, context 0 an empty song.
struct InitialState {
  // Runs during static initialisation and gives the same start as ResetSongGlobals, without
  // freeing stores, since none exist yet.
  InitialState() {
    BuiltInDefaults(g_headerDefaults);
    SetHeaderFromDefaults(g_headerA);
    SetHeaderFromDefaults(g_headerB);
    EmptyVoiceArea(g_voiceArea);
    g_contexts[0].used = true;
  }
} g_initialState;
}  // namespace

}  // namespace nv
