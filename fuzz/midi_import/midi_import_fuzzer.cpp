// The MIDI file reader and importer on any bytes: the event dump, then a whole import into
// the song store, transcribed when the first byte is odd. A song the import accepts must be
// sound (tests/midi/song_oracle.h): the song check passes, text and wave records match their
// blocks, before transcription every tie is continued, and before and after transcription the
// feed ends every note it starts. Any fault aborts the run with its text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/platform.h"
#include "files/midi_dump.h"
#include "files/midi_import.h"
#include "prenta/prenta.h"
#include "song/block_store.h"
#include "song/song_structure.h"
#include "tests/midi/song_oracle.h"

namespace {
void Require(const std::string& fault, const char* what) {
  if (fault.empty()) return;
  std::fprintf(stderr, "imported song unsound (%s): %s\n", what, fault.c_str());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nv::ScopedFakePlatform platform;
  nv::MidiDump dump = nv::ReadMidiDump(data, size);
  (void)nv::FormatMidiDump(dump);
  nv::MidiImportOptions options;
  bool transcribe = size > 0 && (data[0] & 1);
  options.transcribe = false;
  options.sysexFilter = size > 0 && (data[size - 1] & 1);
  if (nv::ImportMidiBytes(data, size, options) == nv::kMidiOk) {
    Require(nv::oracle::ImportedSongFaults(true), "import");
    if (transcribe) {
      TC_InitHeap();
      TC_InitRulerResolution(4, 1);
      TC_InitTuningVariables(15, 24, 65, 0, 0);
      nv::TranscribeImportedSong();
      Require(nv::oracle::ImportedSongFaults(false), "transcription");
    }
    Require(nv::oracle::FeedPairingFaults(), transcribe ? "feed after transcription" : "feed");
  }
  nv::CloseSong();
  nv::BLK_ResetShared();  // the emergency reserve too: nothing outlives the run
  return 0;
}
