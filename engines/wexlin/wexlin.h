// wexlin: the hand-over of the current song to the external wave editor.
//
//   wx_SetEditorCommand   the editor's command line (the "WaveEditor" setting); empty means
//                         the program the system associates with wave files
//   wx_CheckMidiFile      the checks made before anything is started (portable)
//   wx_OpenMidiFile       starts the editor with the song file (Win32 face)
//
// Results: 0 started; 1 no editor found; 2 not a .MID file name; 3 the file does not exist;
// 4 the editor could not be started; 5 access denied; 8 out of memory; 9 bad path.
#pragma once

extern "C" {

enum WxResult {
  kWxStarted = 0,
  kWxNoEditor = 1,
  kWxNotMidiName = 2,
  kWxNoSuchFile = 3,
  kWxStartFailed = 4,
  kWxAccessDenied = 5,
  kWxNoMemory = 8,
  kWxBadPath = 9,
};

void wx_SetEditorCommand(const char* command);
const char* wx_EditorCommand();
int wx_CheckMidiFile(const char* path);
int wx_OpenMidiFile(const char* path);

}  // extern "C"
