/*
 * Loads the resource library halvik.dll by name and hands its strings, dialog templates and
 * program names to the shell. Every string read goes through LoadInto, which empties the buffer
 * first, so a missing string or an unloaded library always yields "". The out-of-memory text is
 * copied aside in LoadHalvik, so it can still be shown when later loads fail. Every message box
 * goes through g_box, which tests can replace. ResourceMessages routes the portable MessageHooks
 * to the win:: routines once InstallResourceMessageHooks runs. InitProgramNames allocates the
 * program-name table and keeps it locked until FreeProgramNames releases it.
 */
#include "shell/win/resource_library.h"

#include <cstdio>
#include <cstring>

#include "base/platform.h"

namespace nv {
namespace {

constexpr uint16_t kProductTitle = 3;
constexpr uint16_t kOutOfMemoryText = 65507;
constexpr uint16_t kPlayOrRecordFailed = 65509;
constexpr uint16_t kUnknownErrorCode = 65467;
constexpr uint16_t kUnexpectedError = 65493;
constexpr uint16_t kFirstProgramName = 1008;
constexpr int kProgramCount = 128;
constexpr int kOutOfMemoryCode = -29;

// Used when even the library could not give its out-of-memory text.
constexpr char kFallbackOutOfMemory[] = "Out of memory.";

HMODULE g_halvik = nullptr;
// Backing store for LoadResString, 128 bytes each. A result stays valid only until the third call
// after it.
char g_stringBuffers[3][128];
int g_nextBuffer = 2;  // advanced before each load: the first load uses buffer 0
// Filled by LoadHalvik. It stays empty before that, and KeptOutOfMemoryText then falls back to the
// built-in text.
char g_keptOutOfMemory[160];
void (*g_outOfMemoryStop)() = nullptr;
bool g_fileProgressSuppressed = false;
HGLOBAL g_programNames = nullptr;
char (*g_programTable)[12] = nullptr;  // locked view of g_programNames

int RealMessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  return MessageBoxA(owner, text, caption, flags);
}
MessageBoxFn g_box = RealMessageBox;

// Loads string `id` into `buffer`; false when the library has no such string.
bool LoadInto(uint16_t id, char* buffer, int size) {
  // Emptied first, so a failed load or a null module leaves "" rather than old bytes.
  buffer[0] = '\0';
  // LoadStringA returns the number of characters copied, which is 0 when the id has no string.
  // Longer strings are cut to size - 1 characters and a NUL.
  return g_halvik && LoadStringA(g_halvik, id, buffer, size) > 0;
}

void ShowKeptOutOfMemory(HWND owner) {
  // No caption is given, so MessageBoxA uses its default caption.
  g_box(owner, KeptOutOfMemoryText(), nullptr, MB_SYSTEMMODAL | MB_ICONSTOP | MB_OK);
}

// The product title for captions; "" when it cannot be loaded (the system then uses
// its default caption).
struct Title {
  char text[128];
  Title() { LoadInto(kProductTitle, text, sizeof text); }
  // Returning nullptr instead of "" makes MessageBoxA fall back to its default caption.
  const char* get() const { return text[0] ? text : nullptr; }
};

// The source file's name without directory and extension.
void BaseName(const char* path, char* out, size_t size) {
  // The start moves past each '/', '\\' or ':' in turn. For example, "C:\\src\\mixer.cpp" gives
  // "mixer", and "a.b.cpp" gives "a.b" because only the last dot is cut.
  const char* start = path ? path : "";
  for (const char* p = start; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') start = p + 1;
  size_t n = std::strlen(start);
  if (const char* dot = std::strrchr(start, '.')) n = static_cast<size_t>(dot - start);
  // The name is cut to fit `out`, keeping room for the NUL.
  if (n >= size) n = size - 1;
  std::memcpy(out, start, n);
  out[n] = '\0';
}

class ResourceMessages : public MessageHooks {
 public:
  void ShowMessageId(uint16_t id) override { win::ShowMessageId(id); }
  void ShowErrorCode(int code) override { win::ShowErrorCode(code); }
  int AskErrorCode(void* owner, int code) override {
    return win::AskErrorCode(static_cast<HWND>(owner), code);
  }
  int AskQuestion(uint16_t textId, uint16_t captionId, int buttons) override {
    return win::AskQuestion(textId, captionId, static_cast<unsigned>(buttons));
  }
  void ShowInternalError(const char* sourceName, int line) override {
    win::ShowInternalError(sourceName, line);
  }
  void OutOfMemory() override { OutOfMemoryHandler(); }
  void ShowText(const char* caption, const char* text) override {
    Title title;
    // A null or empty caption gives the product title, and a null text shows as an empty box.
    g_box(nullptr, text ? text : "", caption && *caption ? caption : title.get(),
          MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OK);
  }
  int AskText(const char* caption, const char* text, int buttons) override {
    Title title;
    return g_box(nullptr, text ? text : "", caption && *caption ? caption : title.get(),
                 MB_TASKMODAL | MB_ICONQUESTION | (static_cast<UINT>(buttons) & MB_TYPEMASK));
  }
};
ResourceMessages g_resourceMessages;

}  // namespace

bool LoadHalvik() {
  // The library is loaded once; later calls reuse the handle and only refresh the kept text.
  if (!g_halvik) g_halvik = LoadLibraryA("halvik.dll");
  if (!g_halvik) return false;
  // The built-in text is used when the library lacks the string.
  if (!LoadInto(kOutOfMemoryText, g_keptOutOfMemory, sizeof g_keptOutOfMemory))
    std::snprintf(g_keptOutOfMemory, sizeof g_keptOutOfMemory, "%s", kFallbackOutOfMemory);
  return true;
}

void FreeHalvik() {
  // After this call every string load yields "" until LoadHalvik runs again.
  if (g_halvik) FreeLibrary(g_halvik);
  g_halvik = nullptr;
}

HMODULE HalvikModule() { return g_halvik; }

const char* LoadResString(uint16_t id) {
  // The index cycles 0, 1, 2, 0. Because it starts at 2, the first call after start-up uses buffer
  // 0.
  g_nextBuffer = g_nextBuffer == 2 ? 0 : g_nextBuffer + 1;
  char* buffer = g_stringBuffers[g_nextBuffer];
  LoadInto(id, buffer, sizeof g_stringBuffers[0]);
  return buffer;
}

const char* KeptOutOfMemoryText() {
  return g_keptOutOfMemory[0] ? g_keptOutOfMemory : kFallbackOutOfMemory;
}

namespace win {

void ShowMessageId(uint16_t id) {
  char text[512];
  // A string that cannot be loaded, including the case where the library is absent, shows the kept
  // out-of-memory box instead.
  if (!LoadInto(id, text, sizeof text)) {
    ShowKeptOutOfMemory(nullptr);
    return;
  }
  Title title;
  g_box(nullptr, text, title.get(), MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OK);
}

int ShowErrorCode(int code) {
  if (code < 0) {
    // Codes beyond 16 bits have no message; they are shown as unknown.
    ShowMessageId(code < -65535 ? kUnknownErrorCode : static_cast<uint16_t>(code));
  } else if (code == 1) {
    ShowMessageId(kPlayOrRecordFailed);
  }
  return 0;
}

int AskErrorCode(HWND owner, int code) {
  if (code >= 0) return 0;
  char text[512];
  uint16_t id = code < -65535 ? kUnknownErrorCode : static_cast<uint16_t>(code);
  // First the code's own text is tried, then the unknown-code text. Only when both fail is the
  // out-of-memory text shown and -29 returned.
  if (!LoadInto(id, text, sizeof text) && !LoadInto(kUnknownErrorCode, text, sizeof text)) {
    ShowKeptOutOfMemory(owner);
    return kOutOfMemoryCode;
  }
  Title title;
  return g_box(nullptr, text, title.get(), MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OKCANCEL);
}

int AskQuestion(uint16_t textId, uint16_t captionId, unsigned buttons) {
  char text[512], caption[128];
  if (!LoadInto(textId, text, sizeof text)) {
    ShowKeptOutOfMemory(nullptr);
    return IDCANCEL;
  }
  // A caption id of 0, or one that fails to load, uses the product title. If that also fails, the
  // caption is nullptr.
  if (!LoadInto(captionId ? captionId : kProductTitle, caption, sizeof caption))
    LoadInto(kProductTitle, caption, sizeof caption);
  return g_box(nullptr, text, caption[0] ? caption : nullptr,
               MB_TASKMODAL | MB_ICONQUESTION | (buttons & MB_TYPEMASK));
}

void ShowInternalError(const char* sourceFile, int line) {
  char name[64], detail[512], text[640];
  BaseName(sourceFile, name, sizeof name);
  // The detail may be "", but the file name and line are still shown.
  LoadInto(kUnexpectedError, detail, sizeof detail);
  // The buffer is large enough: the name is at most 63 characters and the detail at most 511, plus
  // the fixed words and an int of up to 11 characters, which comes to under 640.
  std::snprintf(text, sizeof text, "File %s  Line %d\n%s", name, line, detail);
  Title title;
  g_box(nullptr, text, title.get(), MB_SYSTEMMODAL | MB_ICONSTOP | MB_OK);
}

}  // namespace win

int OutOfMemoryHandler() {
  // The stop hook runs before the box, which blocks, so the sequencer halts first.
  if (g_outOfMemoryStop) g_outOfMemoryStop();
  ShowKeptOutOfMemory(nullptr);
  return 0;
}

void SetOutOfMemoryStopHook(void (*stop)()) { g_outOfMemoryStop = stop; }

INT_PTR RunNamedDialog(HWND owner, DLGPROC procedure, const char* templateName, LPARAM param) {
  if (!procedure) {
    OutOfMemoryHandler();
    return -1;
  }
  // The file-progress window must not hide a dialog: the flag is clear while it runs.
  bool suppressed = g_fileProgressSuppressed;
  g_fileProgressSuppressed = false;
  INT_PTR result = DialogBoxParamA(g_halvik, templateName, owner, procedure, param);
  // The caller's earlier setting is restored once the dialog closes.
  g_fileProgressSuppressed = suppressed;
  // -1 is DialogBoxParamA's failure value, so a procedure that ends its dialog with -1 takes this
  // path too.
  if (result == -1) {
    OutOfMemoryHandler();
    return -1;
  }
  return result;
}

INT_PTR RunDialog(HWND owner, DLGPROC procedure, uint16_t templateStringId, LPARAM param) {
  // The template name comes from a rotating buffer.
  return RunNamedDialog(owner, procedure, LoadResString(templateStringId), param);
}

void SetFileProgressSuppressed(bool suppressed) { g_fileProgressSuppressed = suppressed; }
bool FileProgressSuppressed() { return g_fileProgressSuppressed; }

void CopyProgramName(char (&entry)[12], const char* source) {
  size_t n = source ? std::strlen(source) : 0;
  // The name is cut to 11 bytes, leaving room for the NUL; a null source gives "".
  if (n > 11) n = 11;
  if (n) std::memcpy(entry, source, n);
  entry[n] = '\0';
}

bool InitProgramNames() {
  // Calling this again frees the previous table first.
  FreeProgramNames();
  // 128 entries of 12 bytes, zero-filled, in movable memory that stays locked through
  // g_programTable.
  g_programNames = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kProgramCount * 12);
  if (g_programNames)
    g_programTable = static_cast<char(*)[12]>(GlobalLock(g_programNames));
  // This one check covers both a failed allocation and a failed lock.
  if (!g_programTable) {
    if (g_programNames) GlobalFree(g_programNames);
    g_programNames = nullptr;
    OutOfMemoryHandler();
    return false;
  }
  for (int i = 0; i < kProgramCount; ++i)
    CopyProgramName(g_programTable[i], LoadResString(static_cast<uint16_t>(kFirstProgramName + i)));
  return true;
}

void FreeProgramNames() {
  if (!g_programNames) return;
  // The block is unlocked before it is freed. The table pointer is cleared so that ProgramName
  // returns "" afterwards.
  GlobalUnlock(g_programNames);
  GlobalFree(g_programNames);
  g_programNames = nullptr;
  g_programTable = nullptr;
}

const char* ProgramName(int program) {
  // Requests made before InitProgramNames, and any out-of-range index, return "".
  if (!g_programTable || program < 0 || program >= kProgramCount) return "";
  return g_programTable[program];
}

void InstallResourceMessageHooks() { SetMessageHooks(&g_resourceMessages); }

// Passing nullptr restores MessageBoxA.
void SetMessageBoxForTests(MessageBoxFn box) { g_box = box ? box : RealMessageBox; }

}  // namespace nv
