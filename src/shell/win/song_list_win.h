// Song Lists in the program (the list player itself is files/song_list.h).
//
//   InstallSongLists          the player's hooks into song opening, the transport and the views
//   PlaySongListDocument      the song opener's way to a list (the result LoadSong returns)
//   OfferStartupSongList      "SONGLIST.TXT" offers itself for play at start-up
//   RunCreateSongListDialog   the Create Song List dialog (command 193)
#pragma once

#include <windows.h>

namespace nv {

void InstallSongLists();
int PlaySongListDocument(const char* path);
void OfferStartupSongList();
void RunCreateSongListDialog(HWND owner);

}  // namespace nv

extern "C" INT_PTR CALLBACK WM_CreateSongListProc(HWND d, UINT message, WPARAM wParam,
                                                  LPARAM lParam);
