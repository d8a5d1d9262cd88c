/*
 * Tests the shell's startup helpers: command-line parsing into a CommandLine record, the startup
 * memory check, view-title building, and the command route table with its handlers and menu
 * states. The Routing fixture builds the route list for each test. It clears the installed
 * handlers and resets the input mode both before and after each test, so a handler set in one test
 * never reaches the next. Count stands in as a handler and keeps the parameter of its last call in
 * g_lastParam, which shows what a routed message carried.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include "shell/command_table.h"

namespace nv {
namespace {

TEST(CommandLineOptions, Table) {
  CommandLine c = ParseCommandLine("-u");
  EXPECT_TRUE(c.uninstall);
  EXPECT_EQ(c.document, "");

  // An unknown option is counted in invalidOptions but does not stop parsing, so the word after it
  // still becomes the document.
  c = ParseCommandLine("-x song.sng");
  EXPECT_EQ(c.invalidOptions, 1);
  EXPECT_EQ(c.document, "song.sng");

  // The quoted value of -R is split at its first blank into program path and parameters, and
  // "2/10" gives the first and last channel.
  c = ParseCommandLine("-R \"C:\\ED\\ED.EXE /b x\" -N \"Back to editor\" -m 0 -C 2/10 my-song.mid");
  EXPECT_TRUE(c.hasReturnProgram);
  EXPECT_EQ(c.returnProgram, "C:\\ED\\ED.EXE");
  EXPECT_EQ(c.returnParameters, "/b x");
  EXPECT_TRUE(c.hasExtraMenuItem);
  EXPECT_EQ(c.extraMenuText, "Back to editor");
  EXPECT_EQ(c.mapperSwitch, 0);
  EXPECT_TRUE(c.hasChannelRange);
  EXPECT_EQ(c.firstChannel, 2);
  EXPECT_EQ(c.lastChannel, 10);
  EXPECT_EQ(c.document, "my-song.mid");
  EXPECT_EQ(c.invalidOptions, 0);

  c = ParseCommandLine("- C 5/3 \"C:\\My Songs\\a.sng\"");  // blanks after "-"; bad range
  EXPECT_FALSE(c.hasChannelRange);
  EXPECT_EQ(c.document, "C:\\My Songs\\a.sng");

  // A range starting at channel 0 is refused, and -M sets no mapper switch, which then reads -1.
  c = ParseCommandLine("-C 0/16 -M 7");
  EXPECT_FALSE(c.hasChannelRange);
  EXPECT_EQ(c.mapperSwitch, -1);
  c = ParseCommandLine("");
  EXPECT_FALSE(c.uninstall);
  EXPECT_EQ(c.document, "");
}

TEST(StartupMemory, Thresholds) {
  // The second argument decides the warning band: 300000 warns only when it is true, while 249999
  // is too low and 350000 passes.
  EXPECT_EQ(CheckStartupMemory(249999, false), kMemoryTooLow);
  EXPECT_EQ(CheckStartupMemory(300000, false), kMemoryOk);  // a file argument: no warning
  EXPECT_EQ(CheckStartupMemory(300000, true), kMemoryLowWarn);
  EXPECT_EQ(CheckStartupMemory(350000, true), kMemoryOk);
}

TEST(ViewTitles, SuffixDroppedPast79Characters) {
  EXPECT_EQ(ViewTitle("Score View", " - SONG.SNG"), "Score View - SONG.SNG");
  // The 10 characters of "Score View" plus 69 make 79; one more character drops the whole suffix
  // rather than cutting it.
  std::string suffix(69, 'x');
  EXPECT_EQ(ViewTitle("Score View", suffix), "Score View" + suffix);  // 79 characters
  EXPECT_EQ(ViewTitle("Score View", suffix + "y"), "Score View");     // 80
}

uint16_t g_lastParam;
// The comma operator stores the parameter and returns 0, the result the routing tests expect once
// a handler runs.
int Count(void*, uint32_t, uint32_t, uint32_t, uint16_t param, int) {
  return g_lastParam = param, 0;
}

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildCommandRoutes(&routes);
    ClearCommandHandlers();
    SetInputMode(0);
  }
  void TearDown() override {
    ClearCommandHandlers();
    SetInputMode(0);
  }
  RouteList routes;
};

// Command 179 must reach the dialog operation with parameter 204 in each of modes 1 to 5.
TEST_F(Routing, TableHas92RowsAndCommandsMatchInEveryMode) {
  EXPECT_EQ(routes.Size(), 92u);  // with Punch In/Out... (125)
  for (int mode = 1; mode <= 5; ++mode) {
    const CommandRoute* r = FindRoute(routes, kMsgCommand, 179, 0, mode);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(+r->handler, kOpDialog);
    EXPECT_EQ(+r->handlerParam, 204);
  }
  EXPECT_EQ(FindRoute(routes, kMsgCommand, 404, 0, 1), nullptr);  // F4 has no row
  const CommandRoute* punch = FindRoute(routes, kMsgCommand, 125, 0, 1);
  ASSERT_NE(punch, nullptr);
  EXPECT_EQ(+punch->handler, kOpDialog);
  EXPECT_EQ(+punch->handlerParam, 235);
}

TEST_F(Routing, ToolRowsMatchOnlyTheirMode) {
  // Mode 2 (InputMode 1): a mouse-down reaches the second tool, never the arrow tool.
  const CommandRoute* r = FindRoute(routes, kMsgLeftDown, 0, 0, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(+r->handler, kOpSecondTool);
  EXPECT_EQ(FindRoute(routes, kMsgLeftUp, 0, 0, 2), nullptr);  // the second tool has no left-up
  // Double-click has no row in mode 3, but in mode 1 it reaches the arrow tool.
  EXPECT_EQ(FindRoute(routes, kMsgLeftDoubleClick, 0, 0, 3), nullptr);
  EXPECT_EQ(FindRoute(routes, kMsgLeftDoubleClick, 0, 0, 1)->handler + 0u, kOpArrowTool);
  EXPECT_EQ(FindRoute(routes, kMsgMouseMove, 0, 0, 5)->handler + 0u, kOpWaveTrack);
  EXPECT_EQ(FindRoute(routes, kMsgChar, 'a', 0, 4)->handler + 0u, kOpCharacter);
}

// RouteMessage returns 1 both when no row matches and when the matching row's handler is not
// installed.
TEST_F(Routing, RouteMessageCallsOnlyExistingOperations) {
  SetInputMode(1);
  EXPECT_EQ(RouteMessage(routes, nullptr, kMsgLeftDown, 0, 0), 1);  // no handler yet
  SetCommandHandler(kOpSecondTool, Count);
  SetCommandHandler(kOpArrowTool, Count);
  SetCommandHandler(kOpTransport, Count);
  EXPECT_FALSE(CommandAvailable(kOpPrint));
  EXPECT_EQ(RouteMessage(routes, nullptr, kMsgLeftDown, 0, 0), 0);
  // Command 405 reaches one of the installed handlers, which receives the command id 405 as its
  // parameter.
  EXPECT_EQ(RouteMessage(routes, nullptr, kMsgCommand, 405, 0), 0);
  EXPECT_EQ(g_lastParam, 405);
  // Command 404 has no row, so installed handlers do not help and the result stays 1.
  EXPECT_EQ(RouteMessage(routes, nullptr, kMsgCommand, 404, 0), 1);
}

}  // namespace
}  // namespace nv

#include "shell/menu_state.h"
#include "shell/settings.h"

namespace nv {
namespace {

// A dialog command is enabled only when the dialog handler is installed and its own dialog is
// marked available. Items 126 and 196 take their check marks from the settings set here.
TEST_F(Routing, MenuStatesFollowOptionsAndExistingOperations) {
  Settings settings;
  ShellOptions shell;
  MenuContext c;
  c.routes = &routes;
  EXPECT_FALSE(MenuStateOf(179, c, settings, shell).enabled);  // Quantize not built: greyed
  SetCommandHandler(kOpDialog, Count);
  EXPECT_FALSE(MenuStateOf(179, c, settings, shell).enabled);  // its dialog is not built yet
  SetDialogAvailable(204, true);
  EXPECT_TRUE(MenuStateOf(179, c, settings, shell).enabled);
  EXPECT_FALSE(MenuStateOf(178, c, settings, shell).enabled);  // Transpose: another dialog
  SetCommandHandler(kOpToggleOption, Count);
  settings.autoRewind = true;
  settings.hideWaveTrack = false;
  EXPECT_TRUE(MenuStateOf(126, c, settings, shell).checked);
  EXPECT_FALSE(MenuStateOf(196, c, settings, shell).checked);
  SetCommandHandler(kOpCut, Count);
  EXPECT_FALSE(MenuStateOf(110, c, settings, shell).enabled);  // nothing selected
  c.hasSelection = true;
  EXPECT_TRUE(MenuStateOf(110, c, settings, shell).enabled);
  EXPECT_FALSE(MenuStateOf(128, c, settings, shell).enabled);
  SetCommandHandler(kOpDialog, nullptr);
}

}  // namespace
}  // namespace nv
