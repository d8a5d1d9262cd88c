/*
 * Maps window messages to numbered operations: BuildCommandRoutes appends rows to a RouteList in
 * precedence order, and RouteMessage walks them and calls the first match's handler. Handlers and
 * built dialogs are registered separately, and a matching row whose operation is missing ends
 * routing with 1 rather than falling through to later rows. The current tool (InputMode) takes
 * part in matching as mode InputMode + 1, and an optional hook runs after every handled command.
 */
#include "shell/command_table.h"

#include <set>

namespace nv {
namespace {

// Indexed by CommandOp; a null entry means that operation is unavailable.
CommandHandler g_handlers[kOpCount];
std::set<uint16_t> g_dialogs;
int g_inputMode = 0;

// A nonzero key gets a full mask and must match exactly; zero gets mask 0, and (x & 0) == 0
// matches any x.
uint32_t MaskOf(uint32_t value) { return value ? 0xFFFFFFFFu : 0; }

}  // namespace

void RouteList::Add(uint32_t message, uint32_t command, uint16_t mode, CommandOp op,
                    uint16_t param) {
  CommandRoute node = {};
  node.message = message;
  node.command = command;
  // With lParamMask 0, every lParam matches.
  node.lParam = 0;  // always a wildcard
  node.mode = mode;
  node.messageMask = MaskOf(message);
  node.commandMask = MaskOf(command);
  node.lParamMask = 0;
  // Mode 0 matches any mode, which is why routing passes InputMode + 1 and tool rows use modes
  // 1..5.
  node.modeMask = mode ? 0xFFFF : 0;
  node.handler = op;
  node.handlerParam = param;
  nodes_.push_back(node);
  // Handles are 1-based. For example, the third Add gives handle 3 and sets nodes_[1].next = 3, so
  // the links follow append order.
  const uint32_t handle = static_cast<uint32_t>(nodes_.size());
  if (handle == 1)
    head_ = 1;
  else
    nodes_[handle - 2].next = handle;
}

// head_ must be reset too, or First would index a vector that is now empty.
void RouteList::Clear() {
  nodes_.clear();
  head_ = 0;
}

void BuildCommandRoutes(RouteList* list) {
  // Clearing first lets the table be rebuilt without duplicate rows.
  list->Clear();
  RouteList& l = *list;
  // Typed characters, then the score tools by mode (InputMode + 1).
  l.Add(kMsgChar, 0, 0, kOpCharacter);
  // Mode 1 is InputMode 0; with the message keyed, each (message, mode) pair resolves to one row
  // here.
  for (uint32_t m : {kMsgLeftDoubleClick, kMsgLeftDown, kMsgMouseMove, kMsgLeftUp})
    l.Add(m, 0, 1, kOpArrowTool);
  for (uint32_t m : {kMsgLeftUp, kMsgLeftDown, kMsgMouseMove}) l.Add(m, 0, 3, kOpThirdTool);
  for (uint32_t m : {kMsgMouseMove, kMsgLeftDown}) l.Add(m, 0, 2, kOpSecondTool);
  for (uint32_t m : {kMsgLeftDown, kMsgMouseMove, kMsgLeftUp}) l.Add(m, 0, 4, kOpFourthTool);
  l.Add(kMsgLeftDown, 0, 5, kOpWaveInsert);
  l.Add(kMsgMouseMove, 0, 5, kOpWaveTrack);

  // Commands, any mode, in their order of precedence.
  auto cmd = [&](uint32_t id, CommandOp op, uint16_t param = 0) { l.Add(kMsgCommand, id, 0, op, param); };
  cmd(106, kOpExit);
  cmd(108, kOpExit);
  cmd(109, kOpReturnToEditor);
  cmd(101, kOpOpen);
  cmd(102, kOpSave);
  cmd(103, kOpSaveAs);
  cmd(100, kOpNew);
  cmd(105, kOpPrint, 200);
  cmd(99, kOpPrintSetup);
  cmd(98, kOpSend);
  cmd(193, kOpDialog, 199);
  cmd(123, kOpDialog, 227);
  cmd(122, kOpDialog, 226);
  cmd(194, kOpDialog, 5001);
  cmd(121, kOpDialog, 225);
  cmd(196, kOpHideWaveTracks);
  cmd(199, kOpRecheckWaves);
  cmd(213, kOpToggleOption, 213);
  cmd(130, kOpToggleOption, 130);
  cmd(133, kOpSaveOptions);
  cmd(126, kOpToggleOption, 126);
  cmd(127, kOpToggleOption, 127);
  cmd(134, kOpStepEntryWindow);
  cmd(129, kOpToggleOption, 129);
  cmd(138, kOpToggleOption, 138);
  cmd(139, kOpToggleOption, 139);
  cmd(119, kOpToggleOption, 119);
  cmd(125, kOpDialog, 235);  // Punch In/Out...
  cmd(135, kOpToggleOption, 135);
  cmd(136, kOpToggleOption, 136);
  cmd(137, kOpToggleOption, 137);
  cmd(160, kOpSelectAll);
  cmd(162, kOpDialog, 224);
  cmd(163, kOpDialog, 223);
  cmd(116, kOpUndo);
  cmd(110, kOpCut);
  cmd(111, kOpCopy);
  cmd(112, kOpPaste);
  cmd(141, kOpDialog, 220);
  cmd(152, kOpDialog, 217);
  cmd(205, kOpDialog, 218);
  cmd(140, kOpShowView, 140);
  cmd(150, kOpShowView, 150);
  cmd(157, kOpShowView, 157);
  cmd(182, kOpDialog, 216);
  cmd(183, kOpDialog, 215);
  cmd(184, kOpDialog, 214);
  cmd(176, kOpDialog, 201);
  cmd(175, kOpDialog, 202);
  cmd(178, kOpDialog, 206);
  cmd(173, kOpDialog, 205);
  cmd(179, kOpDialog, 204);
  cmd(177, kOpDialog, 203);
  cmd(192, kOpDialog, 255);
  cmd(185, kOpDialog, 213);
  cmd(186, kOpDialog, 212);
  cmd(191, kOpDialog, 211);
  cmd(188, kOpDialog, 210);
  cmd(187, kOpDialog, 209);
  cmd(189, kOpDialog, 208);
  cmd(190, kOpDialog, 207);
  cmd(107, kOpAbout);
  cmd(200, kOpHelpContents);
  cmd(206, kOpHelpContext);
  cmd(203, kOpDialog, 96);
  cmd(210, kOpHelpIntroduction);
  // The transport operation gets its command id back in handlerParam.
  for (uint16_t id : {405, 402, 403, 401, 408, 406, 407, 419, 420, 421})
    cmd(id, kOpTransport, id);
  cmd(410, kOpDeleteEvents);
}

int InputMode() { return g_inputMode; }
void SetInputMode(int mode) { g_inputMode = mode; }

void SetCommandHandler(CommandOp op, CommandHandler handler) {
  // kOpNone and out-of-range ops are ignored, so g_handlers is never indexed out of bounds.
  if (op > kOpNone && op < kOpCount) g_handlers[op] = handler;
}

void ClearCommandHandlers() {
  for (auto& h : g_handlers) h = nullptr;
  g_dialogs.clear();
}

void SetDialogAvailable(uint16_t templateStringId, bool available) {
  if (available)
    g_dialogs.insert(templateStringId);
  else
    g_dialogs.erase(templateStringId);
}

bool RowAvailable(const CommandRoute& row) {
  const CommandOp op = static_cast<CommandOp>(row.handler);
  if (!CommandAvailable(op)) return false;
  // A dialog row also needs its template string id registered through SetDialogAvailable.
  return op != kOpDialog || g_dialogs.count(row.handlerParam) != 0;
}

static void (*g_afterCommand)() = nullptr;

bool CommandAvailable(CommandOp op) { return op > kOpNone && op < kOpCount && g_handlers[op]; }

const CommandRoute* FindRoute(const RouteList& list, uint32_t message, uint32_t command,
                              uint32_t lParam, int mode) {
  // The first match in link order wins, so a row added earlier shadows later rows with the same
  // keys.
  for (const CommandRoute* n = list.First(); n; n = list.Next(n)) {
    if ((message & n->messageMask) == n->message && (command & n->commandMask) == n->command &&
        (lParam & n->lParamMask) == n->lParam &&
        (static_cast<uint16_t>(mode) & n->modeMask) == n->mode)
      return n;
  }
  return nullptr;
}

int RouteMessage(const RouteList& list, void* window, uint32_t message, uint32_t command,
                 uint32_t lParam) {
  const int mode = InputMode() + 1;
  const CommandRoute* node = FindRoute(list, message, command, lParam, mode);
  // Routing stops at the first match, even when that match's operation is unavailable; later rows
  // are not tried.
  if (!node || !RowAvailable(*node)) return 1;
  g_handlers[node->handler](window, message, command, lParam, node->handlerParam, mode);
  // The hook runs only after a handler actually ran.
  if (g_afterCommand) g_afterCommand();
  return 0;
}

void SetAfterCommandHook(void (*hook)()) { g_afterCommand = hook; }

}  // namespace nv
