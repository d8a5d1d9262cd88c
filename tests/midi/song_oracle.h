// What every imported song must satisfy, for tests and fuzz targets alike:
//   ImportedSongFaults   the song check passes; every text and wave name record matches its
//                        block; with `ties` (a song as the import leaves it, before
//                        transcription) every note lies inside its bar, and every note that
//                        ties out of a bar is continued by one tied-in note of its key and
//                        channel at the next bar's start, and every tied-in note continues one
//   FeedPairingFaults    the playback feed, from the start to the song's end, ends every
//                        note it starts, once, and ends none it did not start
// Each fault finder returns "" or the first fault found, with voice and bar counted from 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/integrity.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv::oracle {

// Key and channel of a note, as one number.
inline int NoteKey(const NoteEvent* n) { return n->pitch << 5 | (n->channel & 31); }

// Whether the zero-terminated text in a block has exactly `length` characters.
inline bool TextFits(uint16_t block, uint16_t length) {
  const uint8_t* p = BLK_Ptr(block);
  int32_t size = BLK_Size(block);
  return p && length < size && p[length] == 0 && std::memchr(p, 0, length) == nullptr;
}

inline std::string ImportedSongFaults(bool ties = true) {
  std::string fault = CheckDataIntegrity();
  if (!fault.empty()) return "check: " + fault;
  for (int v = 0; v < VoiceCount(); ++v) {
    uint16_t voiceId = 0;
    if (!VoiceByIndex(v, &voiceId)) return "voice " + std::to_string(v) + " unreachable";
    std::map<int, int> tiedOut;  // ties out of the previous bar by key and channel
    int bar = 0;
    ForEachMeasure(voiceId, [&](uint16_t id) {
      const uint8_t* base = BLK_Ptr(id);
      auto* m = reinterpret_cast<const MeasureHeader*>(base);
      std::string where = "voice " + std::to_string(v) + " bar " + std::to_string(bar) + ": ";
      int barLen = m->numerator * kTicksPerBeat;
      std::map<int, int> tiedIn, out;
      for (uint32_t off = kFirstEventOffset; off < m->bytesUsed; off += base[off]) {
        auto* h = reinterpret_cast<const EventHead*>(base + off);
        if (h->cb < sizeof(EventHead) || off + h->cb > m->bytesUsed) {
          fault = where + "record outside the measure";
          return false;
        }
        if (h->type == kEvText) {
          auto* t = reinterpret_cast<const TextEvent*>(h);
          if (!TextFits(t->textBlock, t->length)) fault = where + "text length " + std::to_string(t->length);
        } else if (h->type == kEvWave) {
          auto* w = reinterpret_cast<const WaveEvent*>(h);
          if (!TextFits(w->nameBlock, w->nameLength)) fault = where + "wave name length " + std::to_string(w->nameLength);
        } else if (h->type == kEvNote && ties) {
          auto* n = reinterpret_cast<const NoteEvent*>(h);
          bool in = NoteHasAttr(n, kAttrTiedIn), tiesOut = NoteHasAttr(n, kAttrTiesOut);
          if (n->channel < 1 || n->channel > 16 || n->pitch > 127) fault = where + "note channel or key";
          if (in && h->time != 0) fault = where + "tied-in note not at the bar's start";
          if (in) ++tiedIn[NoteKey(n)];
          if (tiesOut) {
            ++out[NoteKey(n)];
            if (h->time + n->duration != barLen + 1) fault = where + "tied-out note not held to the bar end";
          } else if (h->time + n->duration > barLen) {
            fault = where + "note longer than its bar";
          }
        }
        if (!fault.empty()) return false;
      }
      if (ties && tiedIn != tiedOut) {
        fault = where + "tied-in notes do not continue the previous bar's tied-out notes";
        return false;
      }
      tiedOut = out;
      ++bar;
      return true;
    });
    if (fault.empty() && ties && !tiedOut.empty()) fault = "voice " + std::to_string(v) + ": a note ties out of the last bar";
    if (!fault.empty()) return fault;
  }
  return "";
}

inline std::string FeedPairingFaults() {
  std::map<std::tuple<int, int, int>, int> sounding;  // track, channel, key
  int32_t time = 0;
  for (int guard = 0; guard < 200000; ++guard) {
    uint16_t size = 60000, bytes = 0;
    SqHandle buffer = 0;
    int32_t t = time;
    int32_t next = DM_MidiDataRequest(&size, &t, &bytes, &buffer, kDataAsManyAsFit);
    OwnedFeedReply reply(buffer, bytes, true);
    FeedReader reader = reply.Reader(time);
    FeedRecord r;
    while (reader.Next(&r)) {
      uint8_t kind = r.status & 0xF0;
      if (r.status >= 0xF0 || (kind != 0x80 && kind != 0x90) || r.count < 2) continue;
      auto k = std::make_tuple(static_cast<int>(r.track), r.status & 15, static_cast<int>(r.data[0]));
      if (kind == 0x90 && r.data[1] > 0) {
        ++sounding[k];
      } else if (sounding[k]-- <= 0) {
        return "note-off without a note-on: tick " + std::to_string(r.time) + " track " +
               std::to_string(r.track) + " key " + std::to_string(r.data[0]);
      }
    }
    if (!reader.ok()) return "unreadable reply at tick " + std::to_string(time);
    if (next == kFeedSongEnd) break;
    if (next < 0) return "feed failed at tick " + std::to_string(time);
    if (next <= time && bytes == 0) return "feed makes no progress at tick " + std::to_string(time);
    time = next;
  }
  for (const auto& [k, n] : sounding)
    if (n > 0)
      return "note-on never ended: track " + std::to_string(std::get<0>(k)) + " key " +
             std::to_string(std::get<2>(k));
  return "";
}

}  // namespace nv::oracle
