// WaveApi over a wave library linked into the same program (tests and native tools): each
// member forwards to the ostrel::WaveLibrary given. Header only, so that the program, which
// reaches the library as a DLL, does not link it twice.
#pragma once

#include "ostrel32/library.h"
#include "wave/wave_api.h"

namespace nv {

// Every override forwards straight to the wrapped library. Handles pass through as the library's
// own Wave pointers, and time records are reinterpreted between the two layouts. Only a reference
// is held, so the library must outlive this object.
class LibraryWaveApi : public WaveApi {
 public:
  explicit LibraryWaveApi(ostrel::WaveLibrary& library) : lib_(library) {}

  int32_t GetProperties() override { return lib_.GetProperties(); }
  int32_t GetTrackCount() override { return lib_.GetTrackCount(); }
  int32_t GetWaveCount(int32_t track) override { return lib_.GetWaveCount(track); }
  int32_t GetLastError() override { return lib_.GetLastError(); }
  // Reads the rate out of the library's play format, and reports 0 when the library gives no
  // format, as the interface requires.
  uint32_t PlayRate() override {
    const ostrel::WaveFormat* f = lib_.GetPlayFormat();
    return f ? f->samplesPerSec : 0;
  }
  void Clear() override { lib_.Clear(); }
  int32_t VerifyWaves(int32_t rederive) override { return lib_.VerifyWaves(rederive); }
  int32_t VerifyWave(WaveHandle wave) override { return lib_.VerifyWave(W(wave)); }
  WaveHandle TrackAddWave(int32_t track, const char* path) override {
    return lib_.TrackAddWave(track, path);
  }
  int32_t TrackRemoveWave(WaveHandle wave) override { return lib_.TrackRemoveWave(W(wave)); }
  void TrackDestroyWave(WaveHandle wave) override { lib_.TrackDestroyWave(W(wave)); }
  void WaveSetStartTime(WaveHandle wave, const WaveTime* t) override {
    lib_.WaveSetStartTime(W(wave), reinterpret_cast<const ostrel::WaveTime*>(t));
  }
  void WaveGetStartTime(WaveHandle wave, WaveTime* t) override {
    lib_.WaveGetStartTime(W(wave), reinterpret_cast<ostrel::WaveTime*>(t));
  }
  void WaveGetStopTime(WaveHandle wave, WaveTime* t) override {
    lib_.WaveGetStopTime(W(wave), reinterpret_cast<ostrel::WaveTime*>(t));
  }
  void WaveSetStopTime(WaveHandle wave, const WaveTime* t) override {
    lib_.WaveSetStopTime(W(wave), reinterpret_cast<const ostrel::WaveTime*>(t));
  }
  int32_t Play() override { return lib_.Play(); }
  int32_t Record() override { return lib_.Record(); }
  int32_t Pause() override { return lib_.Pause(); }
  int32_t Resume() override { return lib_.Resume(); }
  int32_t Stop() override { return lib_.Stop(); }
  uint32_t GetState() override { return lib_.GetState(); }
  uint32_t SetTime(uint32_t clock) override { return lib_.SetTime(clock); }
  uint32_t SetSongTime(uint32_t clock, int32_t songMs) override {
    return lib_.SetSongTime(clock, songMs);
  }

 private:
  // Casts the opaque handle back to a library Wave pointer. This is valid only for handles that
  // came from the library, such as those TrackAddWave returns.
  static ostrel::Wave* W(WaveHandle h) { return static_cast<ostrel::Wave*>(h); }
  ostrel::WaveLibrary& lib_;
};

// The WaveTime reinterpret_casts above depend on the two records having one size; a change in the
// library's record stops the build here.
static_assert(sizeof(ostrel::WaveTime) == sizeof(WaveTime));

}  // namespace nv
