// The sustain pedal edited after notation: the measures whose written lengths depend on it are
// notated again by the pass that follows an edit, whatever the edit (a pedal message inserted,
// deleted, moved or given another value, by the MIDI List View's functions here).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/platform.h"
#include "listview/list_edit.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

constexpr int kBars = 5;

// Two short notes a bar, on beats 1 and 3 (let go after 30 ticks): under the pedal they sound on
// and are written as halves, without it as shorter notes and rests. Too few notes for the
// passage's touch to be read, so the pedal alone decides.
class PedalEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    ASSERT_EQ(NewSong(kBars), 0);
    HeaderA().rulerResolution = 16;
    TC_InitHeap();
    InstallTranscriptionHooks();
    ApplyTranscriptionSettings();
    for (int b = 0; b < kBars; ++b)
      for (int k = 0; k < 2; ++k) {
        uint8_t rec[40] = {};
        MakeNote(reinterpret_cast<NoteEvent*>(rec), 60 + 2 * k, 0, static_cast<uint16_t>(192 * k),
                 30, 80, 64);
        ASSERT_NE(InsertEvent(Bar(b), static_cast<uint16_t>(192 * k), rec, false, kLayerOrdinary),
                  kInsertFailed);
      }
  }
  void TearDown() override {
    SetEventHooks(EventHooks{});
    SetCloseSongHook(nullptr);
    ResetTranscription();
    ResetSongGlobals();
  }

 public:
  uint16_t Bar(int b) {
    uint16_t id = 0;
    MeasureByVoiceBar(0, b, &id);
    return id;
  }
  void Pedal(int bar, int tick, int value) {
    ASSERT_EQ(MakeController(Bar(bar), static_cast<uint16_t>(tick), 0, 64, value), 0);
  }
  // The offset of a bar's pedal message, 0 when it has none.
  uint16_t PedalAt(int bar) {
    uint16_t id = Bar(bar);
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
         off = NextEventOffset(id, off)) {
      auto* c = reinterpret_cast<ChannelEvent*>(BLK_Ptr(id) + off);
      if (c->h.type == kEvController && c->data1 == 64) return off;
    }
    return 0;
  }
  // The written notes and rests of every bar: "start+length" a note, "r..." a rest.
  std::vector<std::string> Written() {
    std::vector<std::string> bars;
    for (int b = 0; b < kBars; ++b) {
      uint16_t id = Bar(b);
      std::vector<std::string> items;
      for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
           off = NextEventOffset(id, off)) {
        const uint8_t* e = BLK_Ptr(id) + off;
        auto* h = reinterpret_cast<const EventHead*>(e);
        if (h->type == kEvNote) {
          auto* n = reinterpret_cast<const NoteEvent*>(e);
          items.push_back(std::to_string(n->notatedStart) + "+" + std::to_string(n->notatedDuration));
        } else if (h->type == kEvRest) {
          auto* r = reinterpret_cast<const RestEvent*>(e);
          items.push_back("r" + std::to_string(r->duration10) + "+" + std::to_string(r->duration12));
        }
      }
      std::sort(items.begin(), items.end());
      std::string s;
      for (const std::string& i : items) s += i + " ";
      bars.push_back(s);
    }
    return bars;
  }
  ScopedFakePlatform platform;
};

TEST_F(PedalEdit, LaterMeasuresAreNotatedAgain) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> pedal;  // bar, value: each at the bar's first tick
    void (*edit)(PedalEdit*);
  };
  const Case cases[] = {
      {"DownDeleted", {{0, 127}, {3, 0}},
       [](PedalEdit* t) {
         ASSERT_EQ(DeleteEvent(EventRef{0, 0, t->Bar(0), t->PedalAt(0)}), 0);
       }},
      {"DownInserted", {{3, 0}},
       [](PedalEdit* t) {
         t->Pedal(0, 0, 127);
         MarkEdited(t->Bar(0));
       }},
      {"DownLifted", {{0, 127}, {3, 0}},
       [](PedalEdit* t) {
         reinterpret_cast<ChannelEvent*>(BLK_Ptr(t->Bar(0)) + t->PedalAt(0))->data2 = 0;
         MarkEdited(t->Bar(0));
       }},
      {"UpMovedEarlier", {{0, 127}, {3, 0}},
       [](PedalEdit* t) {
         ASSERT_EQ(DeleteEvent(EventRef{0, 3, t->Bar(3), t->PedalAt(3)}), 0);
         t->Pedal(1, 0, 0);
         MarkEdited(t->Bar(1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (auto [bar, value] : c.pedal) Pedal(bar, 0, value);
    ASSERT_EQ(RenotateSong(), 0);
    const std::vector<std::string> before = Written();
    c.edit(this);
    ASSERT_EQ(RenotateTrack(0, true), 0);
    const std::vector<std::string> after = Written();
    // What notating the whole song gives.
    ASSERT_EQ(RenotateSong(), 0);
    const std::vector<std::string> whole = Written();
    EXPECT_EQ(after, whole);
    EXPECT_NE(before[2], whole[2]) << "the edit changes nothing two bars on";
    TearDown();
  }
}

}  // namespace
}  // namespace nv
