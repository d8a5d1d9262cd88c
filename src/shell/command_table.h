// The command route list: one table that maps every menu command, accelerator, typed
// character and score-tool mouse message to the operation that carries it out.
//
//   CommandRoute         one 38-byte node of the list (values and masks of four keys)
//   RouteList            the nodes, linked through their first word, built once
//   BuildCommandRoutes   the 91 rows in their order of precedence
//   RouteMessage         first matching node -> its handler; 0 when one ran, 1 when none
//   SetCommandHandler    the Win32 face (or a test) supplies the operation of a row
//   InputMode            the current score tool 0..4; routing uses InputMode + 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nv {

// Window messages the table routes (the system's numbers).
enum RoutedMessage : uint32_t {
  kMsgCommand = 0x0111,
  kMsgChar = 0x0102,
  kMsgMouseMove = 0x0200,
  kMsgLeftDown = 0x0201,
  kMsgLeftUp = 0x0202,
  kMsgLeftDoubleClick = 0x0203,
};

#pragma pack(push, 1)
struct CommandRoute {
  uint32_t next;  // handle of the next node, 0 at the end
  uint32_t message;
  uint32_t command;
  uint32_t lParam;
  uint16_t mode;
  uint32_t messageMask, commandMask, lParamMask;
  uint16_t modeMask;
  uint32_t handler;  // operation number (a 32-bit handle, never a pointer)
  uint16_t handlerParam;
};
#pragma pack(pop)
static_assert(sizeof(CommandRoute) == 38, "route node is 38 bytes");
static_assert(offsetof(CommandRoute, mode) == 16);
static_assert(offsetof(CommandRoute, modeMask) == 30);
static_assert(offsetof(CommandRoute, handler) == 32);
static_assert(offsetof(CommandRoute, handlerParam) == 36);

// The operations of the rows. A row's handlerParam carries its dialog string id or a value.
enum CommandOp : uint32_t {
  kOpNone = 0,
  kOpCharacter,
  kOpArrowTool,
  kOpThirdTool,
  kOpSecondTool,
  kOpFourthTool,
  kOpWaveInsert,
  kOpWaveTrack,
  kOpExit,
  kOpReturnToEditor,
  kOpOpen,
  kOpSave,
  kOpSaveAs,
  kOpNew,
  kOpPrint,
  kOpPrintSetup,
  kOpSend,
  kOpDialog,          // runs the dialog named by string handlerParam
  kOpHideWaveTracks,
  kOpRecheckWaves,
  kOpToggleOption,    // handlerParam: the command id whose option flips
  kOpSaveOptions,
  kOpStepEntryWindow,
  kOpSelectAll,
  kOpUndo,
  kOpCut,
  kOpCopy,
  kOpPaste,
  kOpShowView,        // handlerParam: 140, 150 or 157
  kOpAbout,
  kOpHelpContents,
  kOpHelpContext,
  kOpHelpIntroduction,
  kOpTransport,       // handlerParam: the transport command id 401..421
  kOpDeleteEvents,
  kOpCount
};

using CommandHandler = int (*)(void* window, uint32_t message, uint32_t command, uint32_t lParam,
                               uint16_t handlerParam, int mode);

class RouteList {
 public:
  // Appends a node; a zero value is a wildcard for its key.
  void Add(uint32_t message, uint32_t command, uint16_t mode, CommandOp op, uint16_t param = 0);
  const CommandRoute* First() const { return Node(head_); }
  const CommandRoute* Next(const CommandRoute* node) const { return Node(node->next); }
  size_t Size() const { return nodes_.size(); }
  void Clear();

 private:
  const CommandRoute* Node(uint32_t handle) const {
    return handle ? &nodes_[handle - 1] : nullptr;
  }
  std::vector<CommandRoute> nodes_;  // handle = index + 1
  uint32_t head_ = 0;
};

// Builds the program's 91 rows.
void BuildCommandRoutes(RouteList* list);

// The current score tool, 0..4 (owned here; the palette sets it).
int InputMode();
void SetInputMode(int mode);

void SetCommandHandler(CommandOp op, CommandHandler handler);
void ClearCommandHandlers();
// An operation exists when a handler was supplied; menu items of missing ones are greyed.
bool CommandAvailable(CommandOp op);
// Dialog rows (kOpDialog) exist only once their dialog (by template string id) was built.
void SetDialogAvailable(uint16_t templateStringId, bool available);
// Whether a row's operation exists (its handler, and for a dialog row its dialog).
bool RowAvailable(const CommandRoute& row);

// Finds the first node matching (message, command, lParam, InputMode() + 1) and calls its
// handler. Returns 0 when a handler ran, 1 when no node matched or its operation is missing.
// Called after every handler that RouteMessage ran (the wave tracks follow the song's edits).
void SetAfterCommandHook(void (*hook)());
int RouteMessage(const RouteList& list, void* window, uint32_t message, uint32_t command,
                 uint32_t lParam);
// The matching node itself, or nullptr (for menus and tests).
const CommandRoute* FindRoute(const RouteList& list, uint32_t message, uint32_t command,
                              uint32_t lParam, int mode);

}  // namespace nv
