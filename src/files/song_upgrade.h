// Bringing a song loaded from an older song file version up to date.
//
//   UpgradeLoadedSong     the cumulative steps below 1020, 1030 and 1040, and the settings
//                         exchange of version 1040; says whether the whole song needs
//                         transcribing again
//   SongRulermarks        the rulermarks of every ruler of the song, bar order (bounded walk)
#pragma once

#include <cstdint>
#include <vector>

namespace nv {

// From this version on a song carries its own transcription settings; before it the program's
// are taken and the time-correction engine gets 1 as its fourth tuning value.
constexpr uint32_t kSongVersionOwnTuning = 1040;

bool UpgradeLoadedSong(uint32_t version, bool screenSizeChanged);
std::vector<uint16_t> SongRulermarks();

}  // namespace nv
