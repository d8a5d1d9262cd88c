// Printing the score through the system's printing: the Print Options dialog
// (WM_FilePrintProc), the modeless "Printing Score" dialog (PrintDlgProc), the printer's abort
// procedure (AbortProc), the printer device context and the commands Print (105) and Print
// Setup (99). The work itself is PrintScore (score/print_job.h) over a device context.
#pragma once

#include <windows.h>

extern "C" {
INT_PTR CALLBACK WM_FilePrintProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrintDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK AbortProc(HDC dc, int code);
}

namespace nv {

// The Print Options dialog, then printing when it ends with OK.
void RunPrintCommand(HWND owner);
// The printer setup of the common dialogs; the choice is kept for printing.
void RunPrintSetup(HWND owner);
// Supplies the handlers of Print and Print Setup.
void RegisterPrintCommands();

// The modeless "Printing Score" dialog, opened with the abort flag clear (its Cancel button
// and the Escape key set it, seen while AbortProc lets messages through), and closed again.
HWND OpenPrintingDialog(HWND owner);
void ClosePrintingDialog();
bool PrintAborted();

}  // namespace nv
