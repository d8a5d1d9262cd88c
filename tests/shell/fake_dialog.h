// A dialog made of named fields, for the field routines' tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shell/dialog_fields.h"

namespace nv {

// Keeps each control's state in maps keyed by control id, so a control never set reads as empty
// text, unchecked and a (0, 0) selection.
class FakeDialog : public DialogFields {
 public:
  std::map<int, std::string> text;
  std::map<int, bool> checked;
  std::map<int, std::pair<int, int>> selection;
  int focused = 0;
  int selectedAll = 0;
  std::vector<int> commands;

  std::string Text(int c) override { return text[c]; }
  void SetText(int c, const std::string& t) override { text[c] = t; }
  void Focus(int c) override { focused = c; }
  void SelectAllText(int c) override {
    selectedAll = c;
    selection[c] = {0, static_cast<int>(text[c].size())};
  }
  bool IsChecked(int c) override { return checked[c]; }
  void SendCommand(int c) override {
    commands.push_back(c);
    // Toggles the box as a click would.
    checked[c] = !checked[c];
    // Always control 100, the edit used by the companion check box test, so a routine that clicks
    // a box must put that selection back itself.
    selection[100] = {0, 0};  // a click moves the edit's selection
  }
  void GetTextSelection(int c, int* s, int* e) override {
    *s = selection[c].first;
    *e = selection[c].second;
  }
  void SetTextSelection(int c, int s, int e) override { selection[c] = {s, e}; }
};

}  // namespace nv
