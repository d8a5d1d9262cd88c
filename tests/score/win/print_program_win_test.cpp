// Printing through the whole program onto a printer whose output lands in files:
// norvane32.exe opens a song of several pages, Print (105) is posted to its main window as the
// menu sends it, the Print Options dialog is filled in and confirmed, and the documents the
// printer received are read back (their names, and the text ghostscript finds on them: the
// header and the page numbers). The song plays as it was before the transposed print.
//
// The printer is Wine's PostScript driver on a port of our own that the spooler pipes into a
// shell script (registry "Software\Wine\Printing\Spooler"); the script keeps each document as
// docNNN.ps and its text as docNNN.txt. The test installs it in the prefix when missing.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "midi/midi_test_util.h"
#include "shell/win/program_harness.h"

namespace {

using nv::miditest::Smf;
using nv::miditest::Track;

constexpr const char* kPrinter = "Norvane Test Printer";
constexpr const char* kPort = "NORVANE:";

std::string UnixPath(const std::string& windowsPath) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  std::wstring w(windowsPath.begin(), windowsPath.end());
  char* unix = toUnix(w.c_str());
  if (!unix) return "";
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A PostScript printer description of our own: Letter at 300 dpi.
const char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"NORVANE.PPD\"\n"
    "*Manufacturer: \"Norvane\"\n*Product: \"(Norvane Test Printer)\"\n"
    "*ModelName: \"Norvane Test Printer\"\n*ShortNickName: \"Norvane Test Printer\"\n"
    "*NickName: \"Norvane Test Printer\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
    "*ColorDevice: False\n*DefaultColorSpace: Gray\n*TTRasterizer: Type42\n"
    "*DefaultResolution: 300dpi\n"
    "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: Letter\n"
    "*PageSize Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
    "*DefaultPageRegion: Letter\n"
    "*PageRegion Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: Letter\n*ImageableArea Letter/US Letter: \"0 0 612 792\"\n"
    "*DefaultPaperDimension: Letter\n*PaperDimension Letter/US Letter: \"612 792\"\n"
    "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n";

// Installs the printer (once per prefix), points its port at a script writing into `outDir`
// and makes it the default printer.
bool InstallFilePrinter(const std::string& outDir) {
  const std::string script = nvtest::TempFile("nv_print_spool.sh");
  const std::string unixOut = UnixPath(outDir), unixScript = UnixPath(script);
  if (unixOut.empty() || unixScript.empty()) return false;
  WriteFile(script,
            "#!/bin/sh\n"
            "d='" + unixOut + "'\n"
            "n=$(ls \"$d\" | grep -c '\\.ps$')\n"
            "f=\"$d/doc$(printf %03d \"$n\")\"\n"
            "cat > \"$f.ps\"\n"
            "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=\"$f.txt\" \"$f.ps\""
            " >/dev/null 2>&1\n");
  HKEY key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Wine\\Printing\\Spooler", &key)) return false;
  const std::string command = "|/bin/sh '" + unixScript + "'";
  RegSetValueExA(key, kPort, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>(command.size() + 1));
  RegCloseKey(key);

  HANDLE printer = nullptr;
  if (!OpenPrinterA(const_cast<char*>(kPrinter), &printer, nullptr)) {
    const std::string ppd = nvtest::TempFile("nv_print.ppd");
    WriteFile(ppd, kPpd);
    DRIVER_INFO_3A driver = {};
    driver.cVersion = 3;
    driver.pName = const_cast<char*>(kPrinter);
    driver.pDriverPath = const_cast<char*>("wineps.drv");
    driver.pDataFile = const_cast<char*>(ppd.c_str());
    driver.pConfigFile = const_cast<char*>("wineps.drv");
    driver.pDefaultDataType = const_cast<char*>("RAW");
    if (!AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&driver),
                             APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
      return false;
    PRINTER_INFO_2A info = {};
    char empty[] = "";
    info.pPrinterName = const_cast<char*>(kPrinter);
    info.pDriverName = const_cast<char*>(kPrinter);
    info.pPortName = const_cast<char*>(kPort);
    info.pPrintProcessor = const_cast<char*>("winprint");  // hands the PostScript on unchanged
    info.pDatatype = const_cast<char*>("RAW");
    info.pParameters = info.pShareName = info.pSepFile = info.pComment = info.pLocation = empty;
    printer = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (!printer) return false;
  }
  ClosePrinter(printer);
  return SetDefaultPrinterA(kPrinter) != FALSE;
}

HWND WaitForDialog(const char* caption, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    HWND d = FindWindowA("#32770", caption);
    if (d && IsWindowVisible(d)) return d;
    Sleep(50);
  }
  return nullptr;
}

std::vector<std::string> Documents(const std::string& dir) {
  std::vector<std::string> out;
  for (int i = 0;; ++i) {
    char name[32];
    wsprintfA(name, "\\doc%03d", i);
    if (GetFileAttributesA((dir + name + ".ps").c_str()) == INVALID_FILE_ATTRIBUTES) break;
    out.push_back(dir + name);
  }
  return out;
}

std::string Title(const std::string& ps) {
  size_t at = ps.find("%%Title: ");
  if (at == std::string::npos) return "";
  size_t end = ps.find_first_of("\r\n", at);
  return ps.substr(at + 9, end - at - 9);
}

TEST(PrintInTheProgram, PagesReachThePrinterWithHeaderAndNumbersAndTheSongStaysAsItWas) {
  const std::string outDir = nvtest::TempFile("nv_print_out");
  CreateDirectoryA(outDir.c_str(), nullptr);
  for (const std::string& d : Documents(outDir)) {
    DeleteFileA((d + ".ps").c_str());
    DeleteFileA((d + ".txt").c_str());
  }
  ASSERT_TRUE(InstallFilePrinter(outDir)) << "the file printer could not be installed";

  nvtest::SettingsOverride settings;
  settings.Set("Drivers", "Enabled", "1");
  settings.Set("Metronome", "Enabled", "0");
  const std::string song = nvtest::TempFile("nv_print_song.mid");
  const std::string capture = nvtest::TempFile("nv_print_capture.txt");
  // Two tracks of eighth notes over 48 bars: several pages of systems.
  Track tempo, high, low;
  tempo.TimeSig(0, 4, 2).Tempo(0, 200000);
  for (int i = 0; i < 48 * 8; ++i) {
    const uint8_t a = static_cast<uint8_t>(72 + (i * 5) % 12), b = static_cast<uint8_t>(48 + i % 7);
    high.At(i * 192u, {0x90, a, 90}).At(i * 192u + 180, {0x80, a, 0});
    low.At(i * 192u, {0x91, b, 90}).At(i * 192u + 180, {0x81, b, 0});
  }
  {
    const auto bytes = Smf(1, 384, {tempo, high, low});
    std::ofstream out(song, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  nvtest::Program program;
  ASSERT_TRUE(program.Start(song, capture));
  program.Command(105);  // File > Print...
  HWND dialog = WaitForDialog("Print Options", 10000);
  ASSERT_NE(dialog, nullptr) << "the Print Options dialog did not open";
  CheckRadioButton(dialog, 131, 137, 131);
  CheckDlgButton(dialog, 145, BST_CHECKED);
  SetDlgItemTextA(dialog, 146, "Norvane printing check");
  CheckDlgButton(dialog, 142, BST_CHECKED);
  CheckRadioButton(dialog, 138, 139, 138);
  SetDlgItemTextA(dialog, 140, "3");  // printed a minor third up
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  // Printing runs behind its own dialog; the main window is enabled again when it ends.
  HWND printing = WaitForDialog("Printing Score", 20000);
  for (int waited = 0; waited < 60000 && printing && IsWindow(printing); waited += 100) Sleep(100);
  for (int waited = 0; waited < 10000 && !IsWindowEnabled(program.main()); waited += 100) Sleep(100);
  EXPECT_TRUE(IsWindowEnabled(program.main()));

  const std::vector<std::string> docs = Documents(outDir);
  ASSERT_GE(docs.size(), 2u) << "fewer than two pages were printed";
  for (size_t i = 0; i < docs.size(); ++i) {
    const std::string page = std::to_string(i + 1);
    EXPECT_EQ(Title(ReadFile(docs[i] + ".ps")), "Score nv_print_song.mid page " + page);
    const std::string text = ReadFile(docs[i] + ".txt");
    EXPECT_NE(text.find("Norvane printing check"), std::string::npos) << "page " << page;
    EXPECT_NE(text.find("- " + page + " -"), std::string::npos) << "page " << page;
  }

  // The song plays untransposed, and closing asks nothing: it is as it was.
  program.Command(405);
  ASSERT_TRUE(program.WaitPlayDown(5000));
  for (int waited = 0; waited < 5000 && nvtest::NoteOns(program.Capture()).size() < 4;
       waited += 50)
    Sleep(50);
  program.Command(402);  // stop
  ASSERT_TRUE(program.WaitPlayUp(5000));
  std::vector<int> pitches;
  for (const nvtest::NoteOn& n : nvtest::NoteOns(program.Capture())) pitches.push_back(n.pitch);
  ASSERT_GE(pitches.size(), 4u);
  std::vector<int> first(pitches.begin(), pitches.begin() + 4);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{48, 49, 72, 77}));  // as written, not a third higher
  PostMessageA(program.main(), WM_CLOSE, 0, 0);
  bool asked = false;
  for (int waited = 0; waited < 3000 && IsWindow(program.main()); waited += 50) {
    HWND box = FindWindowA("#32770", nullptr);
    if (box && GetDlgItem(box, IDNO)) {
      asked = true;
      PostMessageA(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
      break;
    }
    Sleep(50);
  }
  EXPECT_FALSE(asked) << "closing asked to save: printing changed the song";
  program.Close();
  DeleteFileA(song.c_str());
}

}  // namespace
