// The MIDI file reader and importer on any bytes: the event dump, then a whole import into
// the song store, transcribed when the first byte is odd.
#include <cstddef>
#include <cstdint>

#include "base/platform.h"
#include "files/midi_dump.h"
#include "files/midi_import.h"
#include "prenta/prenta.h"
#include "song/block_store.h"
#include "song/song_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nv::ScopedFakePlatform platform;
  nv::MidiDump dump = nv::ReadMidiDump(data, size);
  (void)nv::FormatMidiDump(dump);
  nv::MidiImportOptions options;
  options.transcribe = size > 0 && (data[0] & 1);
  if (options.transcribe) {
    TC_InitHeap();
    TC_InitRulerResolution(4, 1);
    TC_InitTuningVariables(15, 24, 65, 0, 0);
  }
  options.sysexFilter = size > 0 && (data[size - 1] & 1);
  nv::ImportMidiBytes(data, size, options);
  nv::CloseSong();
  nv::BLK_ResetShared();  // the emergency reserve too: nothing outlives the run
  return 0;
}
