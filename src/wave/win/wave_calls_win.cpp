/*
 * Resolves the recording-side exports of an already loaded ostrel32.dll into one process-wide
 * table. The table is rebuilt whenever the module handle seen by GetModuleHandleA changes, so it
 * follows the library being loaded or freed. If any export is missing, every pointer is reset to
 * null and the library counts as absent. WaveAudioPresent also requires getProperties to return a
 * positive value.
 */
#include "wave/win/wave_calls_win.h"

namespace nv {
namespace {

// GetProcAddress returns a FARPROC, so the cast goes through void* into the slot's own pointer
// type; a missing export stores null.
template <class F>
void Find(HMODULE library, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

struct Loaded {
  HMODULE module = nullptr;
  WaveCallTable calls;
  bool complete = false;
};

// Every public call looks up the module handle again and compares it with the cached one, so only
// a handle change causes the lookups to run.
Loaded& Current() {
  static Loaded loaded;
  HMODULE module = GetModuleHandleA("ostrel32.dll");
  if (module != loaded.module) {
    // Loaded anew (or freed at the program's end): look every export up again.
    loaded = Loaded();
    loaded.module = module;
    if (module) {
      WaveCallTable& c = loaded.calls;
      Find(module, "WV_GetProperties", &c.getProperties);
      Find(module, "WV_GetInputCaps", &c.getInputCaps);
      Find(module, "WV_GetTrackCount", &c.getTrackCount);
      Find(module, "WV_GetWaveCount", &c.getWaveCount);
      Find(module, "WV_Stop", &c.stop);
      Find(module, "WV_IsState", &c.isState);
      Find(module, "WV_GetRecordFilename", &c.getRecordFilename);
      Find(module, "WV_SetRecordFilename", &c.setRecordFilename);
      Find(module, "WV_SetRecordFormat", &c.setRecordFormat);
      Find(module, "WV_GetRecordStartTime", &c.getRecordStartTime);
      Find(module, "WV_SetRecordStartTime", &c.setRecordStartTime);
      Find(module, "WV_Track_SetMute", &c.trackSetMute);
      Find(module, "WV_Track_SetGain", &c.trackSetGain);
      Find(module, "WV_Track_SetPan", &c.trackSetPan);
      // complete holds only when every member of the table was found.
      loaded.complete = c.getProperties && c.getInputCaps && c.getTrackCount && c.getWaveCount &&
                        c.stop && c.isState && c.getRecordFilename && c.setRecordFilename &&
                        c.setRecordFormat && c.getRecordStartTime && c.setRecordStartTime &&
                        c.trackSetMute && c.trackSetGain && c.trackSetPan;
      // A library without every call is treated as missing.
      if (!loaded.complete) loaded.calls = WaveCallTable();
    }
  }
  return loaded;
}

}  // namespace

const WaveCallTable& WaveCalls() { return Current().calls; }

bool WaveLibraryLoaded() { return Current().complete; }

// The && ensures getProperties is only called once the table is complete, which is the only time
// its pointer is non-null.
bool WaveAudioPresent() { return WaveLibraryLoaded() && WaveCalls().getProperties() > 0; }

}  // namespace nv
