// Menu bar 1 and the accelerator table "KELVARO" of halvik.dll.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "shell/win/resource_library.h"

namespace {

// One expected menu item: the title of its pop-up, its command id and its full text, including any
// tab and shortcut.
struct MenuRow {
  const char* menu;
  UINT id;
  const char* text;
};

// Every item of the menu bar, in menu order.
const MenuRow kMenu[] = {
    {"&File", 100, "&New\tCtrl+N"},
    {"&File", 101, "&Open...\tCtrl+O"},
    {"&File", 102, "&Save\tCtrl+S"},
    {"&File", 103, "Save &As..."},
    {"&File", 193, "Song &List..."},
    {"&File", 105, "&Print...\tCtrl+P"},
    {"&File", 99, "P&rint Setup..."},
    {"&File", 98, "Sen&d..."},
    {"&File", 106, "E&xit\tAlt+F4"},
    {"&Edit", 116, "&Undo\tCtrl+Z"},
    {"&Edit", 160, "Select &All\tCtrl+A"},
    {"&Edit", 162, "Select &Measures..."},
    {"&Edit", 163, "Select &Tracks..."},
    {"&Edit", 110, "&Cut\tCtrl+X"},
    {"&Edit", 111, "C&opy\tCtrl+C"},
    {"&Edit", 112, "&Paste\tCtrl+V"},
    {"&Options", 126, "Auto Re&wind"},
    {"&Options", 129, "&Metronome Enable"},
    {"&Options", 138, "Split &Input At Middle C"},
    {"&Options", 213, "Sound On Note &Entry"},
    {"&Options", 130, "Filter System E&xclusive"},
    {"&Options", 196, "Hide Wave &Tracks"},
    {"&Options", 134, "&Show Step Entry Parameters"},
    {"&Options", 119, "&Lead-In Measures"},
    {"&Options", 125, "&Punch In/Out..."},
    {"&Options", 128, "Memory &Available: xxxxxK"},
    {"&Options", 135, "&Follow Score View Notes"},
    {"&Options", 137, "Display &VU Meter"},
    {"&Setup", 121, "M&IDI Drivers..."},
    {"&Setup", 122, "&Metronome..."},
    {"&Setup", 123, "&Transcription..."},
    {"&Setup", 194, "&Wave Audio..."},
    {"&Setup", 133, "&Save Options and Setup"},
    {"&Track", 185, "&Insert New..."},
    {"&Track", 186, "&Delete..."},
    {"&Track", 187, "&Move..."},
    {"&Track", 191, "C&opy..."},
    {"&Track", 188, "&Combine..."},
    {"&Track", 189, "&Rechannel..."},
    {"&Track", 190, "&Split by Pitch..."},
    {"&Music", 182, "&Insert Measure..."},
    {"&Music", 183, "&Delete Measure..."},
    {"&Music", 184, "&Clef..."},
    {"&Music", 175, "Time Si&gnature..."},
    {"&Music", 176, "&Key Signature..."},
    {"&Music", 177, "T&empo..."},
    {"&Music", 173, "Scale &Velocity..."},
    {"&Music", 178, "&Transpose..."},
    {"&Music", 179, "&Quantize..."},
    {"&Music", 192, "&Lyrics..."},
    {"&Window", 140, "&Score View\tCtrl+1"},
    {"&Window", 157, "Mi&xer View\tCtrl+2"},
    {"&Window", 150, "&MIDI List View\tCtrl+3"},
    {"&Window", 141, "S&core View Settings..."},
    {"&Window", 205, "Mixer &View Settings..."},
    {"&Help", 200, "&Norvane"},
    {"&Help", 210, "&Introduction to MIDI and Musical Notation"},
    {"&Help", 203, "&MIDI Reset...\tCtrl+F1"},
    {"&Help", 107, "&About Norvane..."},
};

// The buffer is zeroed first, so an item that is not found reads as an empty string. flags choose
// lookup by position or by command id.
std::string ItemText(HMENU menu, UINT pos, UINT flags) {
  char text[256] = {};
  GetMenuStringA(menu, pos, text, sizeof text, flags);
  return text;
}

TEST(HalvikMenu, HasEveryItemWithItsTextUnderItsMenuInOrder) {
  ASSERT_TRUE(nv::LoadHalvik());
  HMENU bar = LoadMenuA(nv::HalvikModule(), MAKEINTRESOURCEA(1));
  ASSERT_NE(bar, nullptr);
  // row walks kMenu in step with the menu's own order across all pop-ups, so a missing, moved or
  // extra item shows as a mismatch.
  size_t row = 0;
  for (int top = 0; top < GetMenuItemCount(bar); ++top) {
    std::string title = ItemText(bar, top, MF_BYPOSITION);
    // Every top-level entry must open a pop-up; the bar itself holds no commands.
    HMENU popup = GetSubMenu(bar, top);
    ASSERT_NE(popup, nullptr) << title;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
      UINT id = GetMenuItemID(popup, i);
      // Separators have no row in kMenu; their placement is checked by the next test.
      if (GetMenuState(popup, i, MF_BYPOSITION) & MF_SEPARATOR) continue;
      // Stops before indexing past the end of kMenu when the menu has more items than the table.
      ASSERT_LT(row, std::size(kMenu)) << "extra item " << id;
      EXPECT_EQ(title, kMenu[row].menu) << kMenu[row].text;
      EXPECT_EQ(id, kMenu[row].id) << kMenu[row].text;
      EXPECT_EQ(ItemText(popup, i, MF_BYPOSITION), kMenu[row].text);
      ++row;
    }
  }
  // Catches items of kMenu that the menu lacks at the end.
  EXPECT_EQ(row, std::size(kMenu));
  // MF_BYCOMMAND searches the bar's pop-ups, so each id must lead to its own text from the bar.
  for (const MenuRow& r : kMenu)  // reachable by command id as the dispatcher uses them
    EXPECT_EQ(ItemText(bar, r.id, MF_BYCOMMAND), r.text);
  // A menu loaded with LoadMenuA and not attached to a window must be destroyed by its loader.
  DestroyMenu(bar);
}

// Uses the library already loaded for the test program.
TEST(HalvikMenu, SeparatorsNeverStartEndOrDoubleUp) {
  HMENU bar = LoadMenuA(nv::HalvikModule(), MAKEINTRESOURCEA(1));
  ASSERT_NE(bar, nullptr);
  for (int top = 0; top < GetMenuItemCount(bar); ++top) {
    HMENU popup = GetSubMenu(bar, top);
    int n = GetMenuItemCount(popup);
    // Starting as true makes a separator at position 0 fail the same check as two separators in a
    // row.
    bool previousSeparator = true;  // treats the start like a separator
    for (int i = 0; i < n; ++i) {
      bool separator = GetMenuState(popup, i, MF_BYPOSITION) & MF_SEPARATOR;
      EXPECT_FALSE(separator && previousSeparator) << "menu " << top << " item " << i;
      previousSeparator = separator;
    }
    // After the loop this holds the last item's state. An empty pop-up keeps the initial true and
    // fails here as well.
    EXPECT_FALSE(previousSeparator) << "menu " << top << " ends with a separator";
  }
  DestroyMenu(bar);
}

// The accelerator table as the keys are written in the menu and manual.
struct AccelRow {
  // The key combination as text, for example "Shift+Insert", turned into modifier flags and a key
  // by Parse.
  const char* keys;
  WORD command;
};
// 43 rows, the size the first accelerator test requires. Several commands have two keys, for
// example 116 from both Alt+Backspace and Ctrl+Z.
const AccelRow kAccelerators[] = {
    {"Alt+Backspace", 116},
    {"Ctrl+Z", 116},
    {"Ctrl+N", 100},
    {"Ctrl+O", 101},
    {"Ctrl+S", 102},
    {"Ctrl+A", 160},
    {"Shift+Insert", 112},
    {"Ctrl+V", 112},
    {"Shift+Delete", 110},
    {"Ctrl+X", 110},
    {"Ctrl+Insert", 111},
    {"Ctrl+C", 111},
    {"Ctrl+1", 140},
    {"Ctrl+2", 157},
    {"Ctrl+3", 150},
    {"F1", 206},
    {"Shift+F1", 206},
    {"Alt+F4", 106},
    {"Ctrl+F12", 108},
    {"Ctrl+T", 178},
    {"Ctrl+Q", 179},
    {"Ctrl+P", 105},
    {"Ctrl+W", 126},
    {"Ctrl+M", 129},
    {"Ctrl+B", 138},
    {"Ctrl+G", 175},
    {"Ctrl+K", 176},
    {"Ctrl+E", 177},
    {"Ctrl+I", 185},
    {"Ctrl+D", 186},
    {"F2", 402},
    {"F3", 403},
    {"F4", 404},
    {"F5", 405},
    {"F6", 406},
    {"F8", 407},
    {"F7", 401},
    {"F9", 408},
    {"Ctrl+F1", 419},
    {"Numeric keypad +", 420},
    {"Numeric keypad -", 421},
    {"Delete", 410},
    {"Insert", 411},
};

// "Ctrl+Shift+F1" -> modifier flags and virtual key.
ACCEL Parse(const char* keys) {
  // Every entry carries FVIRTKEY because keys are given as virtual-key codes. Key 0 means the text
  // was not understood, which the first accelerator test rejects.
  ACCEL a{FVIRTKEY, 0, 0};
  std::string s = keys;
  // Strips modifier prefixes in any order and number. For example, "Ctrl+Shift+F1" leaves "F1"
  // with FCONTROL | FSHIFT set.
  for (;;) {
    if (s.rfind("Ctrl+", 0) == 0) { a.fVirt |= FCONTROL; s.erase(0, 5); continue; }
    if (s.rfind("Shift+", 0) == 0) { a.fVirt |= FSHIFT; s.erase(0, 6); continue; }
    if (s.rfind("Alt+", 0) == 0) { a.fVirt |= FALT; s.erase(0, 4); continue; }
    break;
  }
  // Named keys are matched whole first. Next, "F" plus a number maps from VK_F1, so "F12" gives
  // VK_F1 + 11. Last, a single character is upper-cased, since virtual-key codes for letters and
  // digits equal their upper-case character codes.
  if (s == "Backspace") a.key = VK_BACK;
  else if (s == "Insert") a.key = VK_INSERT;
  else if (s == "Delete") a.key = VK_DELETE;
  else if (s == "Numeric keypad +") a.key = VK_ADD;
  else if (s == "Numeric keypad -") a.key = VK_SUBTRACT;
  else if (s[0] == 'F' && s.size() > 1) a.key = static_cast<WORD>(VK_F1 + std::stoi(s.substr(1)) - 1);
  else if (s.size() == 1) a.key = static_cast<WORD>(std::toupper(s[0]));
  // Any other text leaves key at 0; an empty remainder also falls through, because s[0] of an
  // empty string is the terminating '\0'.
  return a;
}

TEST(HalvikAccelerators, KelvaroMapsEveryKeyToItsCommand) {
  ASSERT_TRUE(nv::LoadHalvik());
  HACCEL table = LoadAcceleratorsA(nv::HalvikModule(), "Kelvaro");  // names ignore case
  ASSERT_NE(table, nullptr);
  ACCEL entries[64];
  // Returns the number of entries copied, at most 64. The buffer is larger than 43, so an extra
  // entry would show in n.
  int n = CopyAcceleratorTableA(table, entries, 64);
  ASSERT_EQ(n, 43);
  // Collects each expected modifier-and-key pair, so a row listed twice in kAccelerators fails
  // even if it matches the table.
  std::set<std::pair<int, int>> seen;
  for (const AccelRow& row : kAccelerators) {
    ACCEL want = Parse(row.keys);
    // A key Parse could not read would otherwise match nothing and fail less clearly.
    ASSERT_NE(want.key, 0) << row.keys;
    int matches = 0;
    for (int i = 0; i < n; ++i) {
      // Keeps only the four bits Parse can set, so other flags such as FNOINVERT do not prevent a
      // match.
      BYTE mods = entries[i].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT);
      if (mods == want.fVirt && entries[i].key == want.key) {
        EXPECT_EQ(entries[i].cmd, row.command) << row.keys;
        ++matches;
      }
    }
    // Exactly one entry per key: a key present twice fails even when both entries send the right
    // command.
    EXPECT_EQ(matches, 1) << row.keys;
    EXPECT_TRUE(seen.insert({want.fVirt, want.key}).second) << "key listed twice: " << row.keys;
  }
  DestroyAcceleratorTable(table);
}

TEST(HalvikAccelerators, MenuTextsNameTheirAcceleratorKeys) {
  // Every "\t<keys>" of a menu item is a key of the table that sends that item's command.
  HACCEL table = LoadAcceleratorsA(nv::HalvikModule(), "KELVARO");
  ASSERT_NE(table, nullptr);
  ACCEL entries[64];
  // The table's size is not checked here; every copied entry is searched.
  int n = CopyAcceleratorTableA(table, entries, 64);
  for (const MenuRow& r : kMenu) {
    // Only texts with a tab name a shortcut; the others are skipped.
    const char* tab = std::strchr(r.text, '\t');
    if (!tab) continue;
    // Parses the text after the tab, for example "Ctrl+N" from "&New\tCtrl+N".
    ACCEL want = Parse(tab + 1);
    bool found = false;
    // Ors over all entries, so one entry with the right key and command is enough.
    for (int i = 0; i < n; ++i)
      found |= (entries[i].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT)) == want.fVirt &&
               entries[i].key == want.key && entries[i].cmd == r.id;
    // Item 203 is the one exception, because the key shown in its text sends a different command.
    EXPECT_TRUE(found || r.id == 203) << r.text;  // Ctrl+F1 sends 419, which resets too
  }
  DestroyAcceleratorTable(table);
}

}  // namespace
