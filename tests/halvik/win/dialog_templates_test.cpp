// Every dialog template of halvik.dll: it is found under its name (the string-table entry
// the program loads), it creates with a trivial procedure, has its caption, and holds every
// control that the dialog's procedure reads or writes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "shell/win/resource_library.h"

namespace {

// One dialog resource with its expected caption and the control ids its procedure uses; ids 1 and
// 2 are IDOK and IDCANCEL.
struct Template {
  uint16_t nameId;  // string id of the template name; 0 when the program names it itself
  const char* name;
  const char* caption;
  std::vector<int> controls;
};

const std::vector<Template>& Templates() {
  // The size is asserted as 53 below, so adding or removing a template means updating that count.
  static const std::vector<Template> t = {
      {216, "ADD_MEASURE_DIALOG", "Insert Measure(s) in All Tracks", {60, 61, 62, 63, 1, 2}},
      {5002, "BROWSE", "Browse", {1, 2, 1152, 1121}},
      {234, "CHANGE_INIT", "MIDI Driver Setup", {1010, 1011}},
      {214, "CLEF_DIALOG", "Change Clef", {171, 176, 177, 179, 180, 173, 1, 2}},
      {210, "COMBINEVOICES_DIALOG", "Combine Tracks", {470, 471, 472, 1, 2, 9024}},
      {211, "COPYVOICE_DIALOG", "Copy Track", {491, 490, 1, 2, 9022}},
      {199, "CREATE_SONG_LIST", "Create Song List", {1110, 1111, 1118, 1113, 1114, 1115, 1, 2, 1116}},
      {212, "DELETEVOICE_DIALOG", "Delete Track", {480, 481, 482, 1, 2, 9021}},
      {215, "DELETE_MEASURE_DIALOG", "Delete Measure from All Tracks", {450, 451, 1, 2}},
      {244, "EVENTINSERTCHANNELAFTERTOUCH", "Insert Channel Aftertouch", {367, 368, 369, 375, 376, 1, 2, 9034}},
      {245, "EVENTINSERTCONTROLLER", "Insert Controller", {367, 368, 369, 377, 375, 376, 1, 2, 9035}},
      {247, "EVENTINSERTKEYAFTERTOUCH", "Insert Key Aftertouch", {367, 368, 369, 366, 375, 376, 1, 2, 9037}},
      {5000, "EVENTINSERTNOODLE", "Insert Dazuzuv MetaEvent", {1202, 1204, 367, 368, 369, 375, 1, 2}},
      {243, "EVENTINSERTNOTE", "Insert New Note", {366, 367, 368, 369, 370, 371, 372, 373, 374, 376, 1, 2, 9033}},
      {248, "EVENTINSERTPITCHBEND", "Insert Pitch Bend", {367, 368, 369, 375, 376, 1, 2, 9038}},
      {246, "EVENTINSERTPROGRAMCHANGE", "Insert Program Change", {367, 368, 369, 375, 376, 1, 2, 9036}},
      {241, "EVENTINSERTTEMPO", "Insert Tempo Change", {367, 368, 369, 378, 379, 1, 2, 9039}},
      {254, "EVENTINSERTWAVE", "Insert Wave File", {367, 368, 369, 776, 779, 1, 2, 778}},
      {242, "EVENT_TYPES", "Insert MIDI Event", {360, 361, 362, 363, 364, 365, 393, 394, 1, 2, 9032}},
      {0, "EVENTINSERTPHRASEBEGIN", "Insert Phrase Start", {367, 368, 369, 376, 1, 2}},
      {0, "EVENTINSERTPHRASEEND", "Insert Phrase End", {367, 368, 369, 376, 1, 2}},
      {217, "EVENTEDIT_OPTIONS", "MIDI List Options",
       {290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 303, 1, 2, 9019}},
      {213, "INSERTVOICE_DIALOG", "Insert New Track",
       {80, 88, 82, 83, 84, 85, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103,
        104, 105, 106, 107, 108, 109, 110, 111, 112, 1, 2, 9020}},
      {201, "KEY_SIGNATURE_DIALOG", "Change Key Signature",
       {193, 194, 223, 224, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212,
        213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 1, 2}},
      {250, "LOAD_STATUS_DIALOG", "Loading MIDI File", {}},
      {255, "LYRICS_DIALOG", "Lyrics", {781, 782, 783, 784, 785, 2}},
      {226, "METRONOME", "Metronome Settings", {44, 45, 46, 33, 34, 32, 36, 37, 38, 39, 40, 41, 1, 2, 9002}},
      {96, "MIDI_RESET", "System Reset", {1, 2}},
      {218, "MIXERSETTINGS", "Mixer View Settings", {807, 808, 850, 1, 2, 9051}},
      {209, "MOVEVOICE_DIALOG", "Move Track", {460, 461, 462, 463, 1, 2, 9023}},
      {231, "MSRESET", "MIDI Drivers Setup", {1, 2}},
      {225, "MULTIMEDIA_SETUP", "MIDI Drivers Setup",
       {1007, 1009, 802, 803, 804, 805, 806, 900, 901, 1101, 1, 2, 9004}},
      {198, "NEW_SONG_LIST", "New Song List", {1, 2, 1152, 1121}},
      {233, "NOTEPAD", "Notepad", {1}},
      {236, "PRINTDIALOGBOX", "Printing Score", {149, 2}},
      {235, "PUNCH_DIALOG", "Punch In/Out", {40, 41, 42, 1, 2}},
      {200, "PRINT_OPTIONS", "Print Options",
       {131, 136, 137, 141, 138, 139, 140, 145, 146, 147, 148, 142, 143, 144, 150, 1, 2}},
      {204, "QUANTIZE_DIALOG", "Quantize", {607, 608, 609, 610, 611, 612, 613, 1, 2}},
      {208, "RECHANNEL_DIALOG", "Rechannel Track", {540, 541, 542, 543, 544, 545, 546, 547, 548, 1, 2, 9025}},
      {220, "SCOREVIEW_SETTINGS_MK", "Score View Settings", {623, 624, 625, 626, 627, 628, 1, 2}},
      {224, "SELECTMEASUREDIALOG", "Select Measures", {530, 531, 532, 533, 1, 2}},
      {223, "SELECTVOICEDIALOG", "Select Track", {520, 521, 522, 1, 2}},
      {207, "SPLITBYPITCH_DIALOG", "Split by Pitch", {560, 561, 562, 563, 564, 565, 566, 567, 1, 2, 9026}},
      {249, "STEPENTRY_DIALOG", "Step Entry Parameters", {310, 311, 312, 314, 315, 316, 317, 319, 320, 321, 710}},
      {203, "TEMPO_DIALOG", "Change Tempo",
       {510, 511, 512, 513, 514, 515, 500, 501, 502, 503, 504, 505, 506, 507, 508, 1, 2}},
      {202, "TIME_SIGNATURE_DIALOG", "Change Time Signature", {230, 231, 232, 233, 234, 235, 1, 2}},
      {229, "TrackInf", "Track Settings", {700, 701, 702, 703, 704, 705, 706, 1, 2}},
      {252, "TRACK_DESCRIPTION", "Track Description", {1, 2}},
      {227, "TRANSCRIPTION_DIALOG", "Transcription Parameters",
       {20, 21, 22, 24, 26, 27, 407, 408, 409, 417, 418, 419, 426, 427, 428, 1, 2}},
      {206, "TRANSPOSE_DIALOG", "Transpose", {388, 389, 390, 391, 392, 1, 2}},
      {205, "VELOCITY_DIALOG", "Scale Velocity",
       {587, 588, 589, 590, 591, 592, 593, 594, 595, 1, 2}},
      {5001, "WAVEAUDIO", "Wave Audio Setup",
       {1211, 1212, 1213, 1214, 1215, 1216, 1217, 1218, 1219, 1220, 1221, 1222, 1230, 1231,
        1232, 1233, 1234, 1, 2, 1210}},
      {230, "WINRESET_DIALOG", "MIDI Drivers Setup", {1, 2}},
  };
  return t;
}

// Returns TRUE only for WM_INITDIALOG, which lets the system set default focus; every other
// message gets default dialog handling.
INT_PTR CALLBACK Trivial(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

// The zeroed 256-byte buffer gives an empty string if the call fails and cuts longer texts short.
std::string Text(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST(HalvikDialogs, EveryTemplateCreatesWithItsCaptionAndControls) {
  // The library must load before HalvikModule and LoadResString can be used.
  ASSERT_TRUE(nv::LoadHalvik());
  ASSERT_EQ(Templates().size(), 53u);
  for (const Template& t : Templates()) {
    // A template the program names itself has no string entry, so only the create and control
    // checks apply to it.
    if (t.nameId) {
      EXPECT_STREQ(nv::LoadResString(t.nameId), t.name);
    }
    // Modeless with no parent, and destroyed at the end of each pass so that no windows pile up.
    HWND dialog = CreateDialogParamA(nv::HalvikModule(), t.name, nullptr, Trivial, 0);
    ASSERT_NE(dialog, nullptr) << t.name;
    EXPECT_EQ(Text(dialog), t.caption) << t.name;
    // Each id the procedure uses must exist as a child of the dialog.
    for (int id : t.controls) EXPECT_NE(GetDlgItem(dialog, id), nullptr) << t.name << " control " << id;
    DestroyWindow(dialog);
  }
}

TEST(HalvikDialogs, ControlsLieInsideTheirDialogAndOkIsTheDefault) {
  for (const Template& t : Templates()) {
    HWND dialog = CreateDialogParamA(nv::HalvikModule(), t.name, nullptr, Trivial, 0);
    ASSERT_NE(dialog, nullptr) << t.name;
    RECT client;
    GetClientRect(dialog, &client);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(c, &r);
      // Screen coordinates are mapped into the dialog's client space; the RECT is passed as its
      // two corner points.
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
      char cls[32] = {};
      GetClassNameA(c, cls, sizeof cls);
      // A combo box's size includes its drop-down list, which may extend past the dialog.
      if (lstrcmpiA(cls, "ComboBox") == 0) continue;  // the drop-down height may reach out
      // Every other control must fit inside the client rectangle, with a left and top of at least
      // 0.
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
          << t.name << " control " << GetDlgCtrlID(c);
    }
    // Checked only where an OK button exists; LYRICS_DIALOG, for one, lists only 2.
    if (HWND ok = GetDlgItem(dialog, IDOK)) {
      EXPECT_TRUE(GetWindowLongA(ok, GWL_STYLE) & BS_DEFPUSHBUTTON) << t.name;
    }
    DestroyWindow(dialog);
  }
}

TEST(HalvikDialogs, NamesWithoutTemplateAreReallyAbsent) {
  // The string table keeps these names; the program never opens them from the library.
  for (uint16_t id : {219, 221, 222, 228, 232, 237, 238, 239, 240, 251, 253}) {
    const char* name = nv::LoadResString(id);
    ASSERT_NE(name[0], '\0') << id;
    EXPECT_EQ(FindResourceA(nv::HalvikModule(), name, RT_DIALOG), nullptr) << name;
  }
}

TEST(HalvikDialogs, KeyButtonsRunFromCbToBSharp) {
  HWND dialog = CreateDialogParamA(nv::HalvikModule(), "INSERTVOICE_DIALOG", nullptr, Trivial, 0);
  ASSERT_NE(dialog, nullptr);
  const char* names[] = {"Cb", "C", "C#", "Db", "D", "D#", "Eb", "E", "E#", "Fb", "F",
                         "F#", "Gb", "G", "G#", "Ab", "A", "A#", "Bb", "B", "B#"};
  // Buttons 90 to 110 run from Cb to B#, so id 92 is C# and id 110 is B#.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(Text(GetDlgItem(dialog, 90 + i)), names[i]);
  DestroyWindow(dialog);
  dialog = CreateDialogParamA(nv::HalvikModule(), "KEY_SIGNATURE_DIALOG", nullptr, Trivial, 0);
  ASSERT_NE(dialog, nullptr);
  // The key signature dialog uses the same order at ids 200 to 220.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(Text(GetDlgItem(dialog, 200 + i)), names[i]);
  DestroyWindow(dialog);
}

}  // namespace
