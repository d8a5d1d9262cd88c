// The program's way into the resource library halvik.dll, and the message routines that
// show its texts.
//
//   LoadHalvik / FreeHalvik     load the library by name at start-up (and keep the
//                               out-of-memory text), free it at exit
//   HalvikModule                the module handle passed to every resource call
//   LoadResString               string by id into one of three rotating 128-byte buffers
//   win::ShowMessageId, win::ShowErrorCode, win::AskErrorCode, win::AskQuestion,
//   win::ShowInternalError      message boxes by string id or error code
//   OutOfMemoryHandler          stop the sequencer, show the kept out-of-memory text
//   RunDialog, RunNamedDialog   modal dialogs from halvik's templates
//   file-progress flag          suppresses the "Loading MIDI File" window (cleared while a
//                               dialog runs)
//   InitProgramNames / ProgramName / FreeProgramNames
//                               the 128 short General MIDI program names
//   InstallResourceMessageHooks the Win32 implementation of the portable MessageHooks
//   SetMessageBoxForTests       replace the message box (tests record instead)
#pragma once

#include <windows.h>

#include <cstdint>

namespace nv {

bool LoadHalvik();
void FreeHalvik();
HMODULE HalvikModule();

// Returns a NUL-terminated copy of string `id`, cut to 127 bytes. Three static buffers are
// used in turn, so up to three results may be used at once; the fourth call overwrites the
// first. A string that does not exist gives "".
const char* LoadResString(uint16_t id);

// The out-of-memory text (string 65507), read when the library is loaded so that it can be
// shown when nothing more can be loaded.
const char* KeptOutOfMemoryText();

// Message boxes. Captions are the product title (string 3). These are the Win32 faces of
// the portable routines of base/platform.h (which reach them through the installed hooks),
// hence their own namespace.
namespace win {
// Task-modal, exclamation icon, OK. A string that cannot be loaded shows the kept
// out-of-memory text instead (system-modal, stop icon).
void ShowMessageId(uint16_t id);
// Error code c < 0 shows string 65536 + c; 1 shows 65509; 0 and other positive codes show
// nothing. Returns 0.
int ShowErrorCode(int code);
// Asking form: for c < 0 shows its message task-modal with OK and Cancel and returns the
// button (IDOK, IDCANCEL); c >= 0 shows nothing and returns 0. A code without a message
// of its own shows "Unknown Error Code" (65467); when no text can be loaded at all the
// out-of-memory text is shown, owned by `owner`, and -29 is returned.
int AskErrorCode(HWND owner, int code);
// Question by text id with caption id (0: the product title); buttons MB_OKCANCEL,
// MB_YESNO or MB_YESNOCANCEL; returns the button.
int AskQuestion(uint16_t textId, uint16_t captionId, unsigned buttons);
// "File %s  Line %d\n%s": the source file's name without directory or extension, the
// line, and string 65493; system-modal, stop icon.
void ShowInternalError(const char* sourceFile, int line);
}  // namespace win

// Stops the sequencer (through the installed stop hook: state code 16 to the engine,
// recording and transport stopped), then shows the kept out-of-memory text system-modal
// with the stop icon. Returns 0.
int OutOfMemoryHandler();
// The sequencer side installs what stopping means; nullptr removes it.
void SetOutOfMemoryStopHook(void (*stop)());

// Runs the modal dialog whose template name is string `templateStringId`, from halvik,
// with `procedure` and `param`; returns its result. While it runs the file-progress flag is
// clear. A missing procedure or a dialog that cannot be created (-1) runs the
// out-of-memory handler and returns -1.
INT_PTR RunDialog(HWND owner, DLGPROC procedure, uint16_t templateStringId, LPARAM param);
// The same with the template named directly.
INT_PTR RunNamedDialog(HWND owner, DLGPROC procedure, const char* templateName, LPARAM param);

// The flag that suppresses the modeless file-progress window (template 250).
void SetFileProgressSuppressed(bool suppressed);
bool FileProgressSuppressed();

// The program-name table: 128 entries of 12 bytes filled from strings 1008 to 1135, each
// cut to 11 characters. InitProgramNames returns false (after running the out-of-memory
// handler) when its memory cannot be had. ProgramName(n) gives "" outside 0..127 or
// before InitProgramNames.
bool InitProgramNames();
void FreeProgramNames();
const char* ProgramName(int program);
// One entry: `source` cut to 11 characters and a NUL.
void CopyProgramName(char (&entry)[12], const char* source);

// Makes the portable message routines (base/platform.h) show these boxes.
void InstallResourceMessageHooks();

// Tests: every box goes to `box` instead of MessageBoxA; nullptr restores the real one.
using MessageBoxFn = int (*)(HWND owner, const char* text, const char* caption, UINT flags);
void SetMessageBoxForTests(MessageBoxFn box);

}  // namespace nv
