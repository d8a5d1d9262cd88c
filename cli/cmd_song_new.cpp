// norvane-cli song-new [--measures N]
//
// Makes a new song in memory, as the New command makes it (one voice of N bars of 4/4, each
// holding a whole-bar rest; N defaults to 4, 0..2000), and prints its structure. Lines:
//
//   song: voices V, bars B, layout elements L
//   voice I: id ID, measures N, first measure M, ruler R, layout record X,
//            channel C, program P, volume V, pan P, port P        (- = not set)
//   ruler R: references K, first rulermark F
//   bar I: mark ID, tick T, n/d, tempo BPM, ring ID>ID>...>ID      (down links from the mark)
//     measure ID: voice I, bytes U, events E: TYPE@TIME[/DURATION] ...
//   store: live blocks X, pages P, id capacity C, next unused U, free head F
//   block ID SIZE                                                  (every live block, by id)
//
// Exit status 0, or 2 for bad arguments, 1 when the song cannot be made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

std::string Setting(int value, int notSet) {
  return value == notSet ? std::string("-") : std::to_string(value);
}

void PrintMeasure(uint16_t id, int voiceIndex) {
  auto* m = nv::BLK_As<nv::MeasureHeader>(id);
  std::printf("  measure %u: voice %d, bytes %u, events %u:", id, voiceIndex,
              static_cast<unsigned>(m->bytesUsed), static_cast<unsigned>(m->eventCount));
  for (uint16_t off = nv::kFirstEventOffset; off; off = nv::NextEventOffset(id, off)) {
    const uint8_t* p = nv::BLK_Ptr(id) + off;
    if (off >= m->bytesUsed || p[0] < sizeof(nv::EventHead)) break;
    auto* e = reinterpret_cast<const nv::EventHead*>(p);
    int type = e->type;
    unsigned time = e->time;
    std::printf(" %s@%u", nv::EventShortName(type), time);
    if ((type == nv::kEvRest || type == nv::kEvNote) && p[0] >= 16) {
      uint16_t duration;
      std::memcpy(&duration, p + 14, 2);
      std::printf("/%u", duration);
    }
  }
  std::printf("\n");
}

}  // namespace

int CmdSongNew(int argc, char** argv) {
  int measures = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--measures") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (*end || n < 0 || n > 2000) {
        std::fprintf(stderr, "song-new: --measures takes 0 to 2000\n");
        return 2;
      }
      measures = static_cast<int>(n);
    } else {
      std::fprintf(stderr, "usage: norvane-cli song-new [--measures N]\n");
      return 2;
    }
  }
  if (nv::NewSong(measures) != 0) {
    std::fprintf(stderr, "song-new: out of memory\n");
    return 1;
  }
  const nv::VoiceArea& va = nv::Voices();
  std::printf("song: voices %d, bars %u, layout elements %d\n", nv::VoiceCount(),
              static_cast<unsigned>(va.barCount), nv::LayoutElementCount());
  int index = 0;
  nv::ForEachVoice([&](uint16_t id) {
    auto* v = nv::BLK_As<nv::VoiceBlock>(id);
    std::printf("voice %d: id %u, measures %u, first measure %u, ruler %u, layout record %u, "
                "channel %s, program %s, volume %s, pan %s, port %s\n",
                index, id, static_cast<unsigned>(v->measureCount),
                static_cast<unsigned>(v->firstMeasure), static_cast<unsigned>(v->rulerHeader),
                static_cast<unsigned>(v->layoutRecord), Setting(v->channel, 128).c_str(),
                Setting(v->program, 128).c_str(), Setting(v->volume, -128).c_str(),
                Setting(v->pan, 128).c_str(), Setting(v->port, 128).c_str());
    ++index;
    return true;
  });
  uint16_t rulerId = nv::HeaderB().rulerHeader;
  if (auto* ruler = nv::BLK_As<nv::RulerHeader>(rulerId))
    std::printf("ruler %u: references %u, first rulermark %u\n", rulerId,
                static_cast<unsigned>(ruler->refCount),
                static_cast<unsigned>(ruler->firstRulermark));
  int bar = 0;
  nv::ForEachRulermark(rulerId, [&](uint16_t markId) {
    auto* mark = nv::BLK_As<nv::RulermarkHeader>(markId);
    int tempo = mark->tempo;
    std::printf("bar %d: mark %u, tick %u, %u/%d, tempo %d.%d, ring", bar, markId,
                static_cast<unsigned>(mark->startTick), static_cast<unsigned>(mark->numerator),
                nv::RulermarkDenominator(mark), tempo / 10, tempo % 10);
    std::string ring;
    nv::ForEachInBar(markId, [&](uint16_t id) {
      ring += ring.empty() ? ' ' : '>';
      ring += std::to_string(id);
      return true;
    });
    std::printf("%s>%u\n", ring.c_str(), markId);
    int voice = 0;
    nv::ForEachInBar(markId, [&](uint16_t id) {
      if (id != markId) PrintMeasure(id, voice++);
      return true;
    });
    ++bar;
    return true;
  });
  nv::BlockStoreStats s = nv::BLK_Stats();
  std::printf("store: live blocks %u, pages %d, id capacity %u, next unused %u, free head %u\n",
              static_cast<unsigned>(s.liveBlocks), s.pageCount, s.capacity, s.nextUnused,
              s.freeHead);
  for (uint16_t id = nv::BLK_First(); id != nv::kEndMark; id = nv::BLK_Next(id))
    std::printf("block %u %u\n", id, nv::BLK_Size(id));
  nv::ResetSongGlobals();  // also gives back the emergency reserve
  return 0;
}
