// The dialogs of the Music and Track menus, without windows: what each shows when it opens,
// what its buttons do, and what OK reads, checks and runs (through RunMusicOperation).
//
//   MusicDialogFace     what the dialogs need of a dialog window (DialogFields plus track
//                       lists, check marks and enabling); the Win32 face: music/win
//   MusicDialogDef     one dialog: template string id, open, command and OK steps
//   FindMusicDialog     the definition of a template string id, nullptr for others
//   MusicDialogMemory   the last choices of every dialog, kept while the program runs
//   KeyButtonCode       the key code of a key button (Cb..B#) in major or minor
#pragma once

#include <cstdint>

#include "music/music_operation.h"
#include "shell/dialog_fields.h"

namespace nv {

class MusicDialogFace : public DialogFields {
 public:
  // Fills a track combo box (flags of shell/track_lists.h) and selects a track.
  virtual void FillTracks(int control, int flags, int selected) = 0;
  // Item data of the selected track entry (track number or kAll...), -100 when none.
  virtual int TrackSelection(int control) = 0;
  virtual void SetCheck(int control, bool on) = 0;
  virtual void Enable(int control, bool on) = 0;
};

// The notification code the Win32 face passes for a right click on a control.
constexpr int kRightClick = 0x100;

// A refusal on a field: an error-code message (ids from 65000 on) through FieldErrorFocus,
// any other message shown by id with the focus on the field.
void RefuseOnField(MusicDialogFace& face, int control, int messageId);

struct MusicDialogDef {
  uint16_t templateId;  // string id of the template name
  uint16_t helpContext;
  void (*open)(MusicDialogFace& face);
  // A button or field notification (control id, notification code); may be null.
  void (*command)(MusicDialogFace& face, int control, int notification);
  // OK: true when the dialog ends.
  bool (*ok)(MusicDialogFace& face);
  // Close (the Cancel button) of a dialog that keeps what was typed: true when it ends.
  bool (*close)(MusicDialogFace& face) = nullptr;
};

const MusicDialogDef* FindMusicDialog(uint16_t templateId);
// Cancel: the dialog's settings go back to what they were when it opened.
void CancelMusicDialog(uint16_t templateId);
// Every dialog of the menus, for registering their commands.
const MusicDialogDef* MusicDialogs(int* count);

// The 21 key buttons Cb, C, C#, Db ... B# (index 0..20).
int KeyButtonCode(int index, bool minor);

struct MusicDialogMemory {
  int insertAt = 1, insertCount = 1, insertNum = 4, insertDen = 4;
  int deleteAt = 1, deleteCount = 1;
  int clefButton = 176, clefAt = 1;
  int keyAt = 1, keyButton = 201;
  bool keyMinor = false;
  int meterAt = 1, meterChoice = 231, meterNum = 4, meterDen = 4;
  int tempoMode = 500, tempoSet = 120, tempoFrom = 60, tempoTo = 120, tempoScale = 100,
      tempoAdd = 0;
  QuantizeSettings quantize;
  int octaves = 0, halfSteps = 0;
  bool down = false, keyTranspose = false;
  int velocityMode = 587, velocitySet = 64, velocityFrom = 0, velocityTo = 127, velocityScale = 100,
      velocityAdd = 0;
  int newStaff = 82, newKey = 91;
  bool newMinor = false;
  int deleteTrack = 0, deleteMode = 481;
  int copyFrom = 0, copyBefore = 0;
  int moveFrom = 0, moveTo = 0, moveMode = 463;
  int combineTrack = 0, combineWith = 1;
  bool combineKeep = false;
  int rechannelMode = 541, channelAll = 1, channelFrom = 1, channelTo = 1, channelExtract = 1;
  int splitMode = 561, pitchFrom = 60, pitchTo = 60, pitchLow = 0, pitchHigh = 59;
};
MusicDialogMemory& MusicDialogState();
void ResetMusicDialogState();

}  // namespace nv
