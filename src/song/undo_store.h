// The undo store behind Undo: a copy of the open song taken before an edit, put back on Undo.
//
//   UndoSave           before an edit: keep the song as it is now (replaces the kept copy)
//   UndoRestore        put the kept copy back; the song as it was before Undo becomes the
//                      kept copy, so a second Undo redoes the edit
//   UndoAvailable, UndoWhat, UndoBytes    what is kept and what it costs
//   UndoForget         drop the copy (a song opened, made new or closed)
//   TakeSongSnapshot, PutSongSnapshot   the same copy held by the caller, beside Undo's
//                      (printing keeps the song this way while it transposes for the print)
//
// Every edit calls UndoSave once before it changes anything (cut, paste, note entry, the
// Delete tool, dragging, the note editor, lyrics and texts, and the music, track and list
// operations): the copy holds the whole song of context 0 (headers A and B, the voice area and
// every live block under its id), so restoring brings back exactly what was there, whatever the
// edit touched. It costs about as much memory as the song itself: the sizes of the live blocks
// plus 4 bytes per block and 922 bytes of records, held in one buffer outside the song store.
// Undo needs the same again for a moment while it swaps the two songs.
//
// The copy belongs to the open song: a song opened, made new or closed calls UndoForget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nv {

// What the kept copy undoes (for menus and notes; the store treats them alike).
enum class UndoKind : uint8_t {
  kNone,
  kNoteEntry,
  kDelete,
  kDrag,
  kCut,
  kPaste,
  kNoteEdit,
  kLyric,
  kText,
  kMusicOp,
  kTrackOp,
  kListEdit
};

constexpr int kUndoOk = 0, kUndoNoMemory = 1, kUndoFailed = 2;

// Keeps the open song (context 0) for Undo. kUndoOk, kUndoNoMemory when the copy cannot be
// held (the earlier copy is dropped: it no longer matches the song after this edit), or
// kUndoFailed when the song cannot be read whole (a block too short for its record).
int UndoSave(UndoKind what);

// Puts the kept song back in context 0 and keeps the song it replaced instead. kUndoOk;
// kUndoFailed when nothing is kept; kUndoNoMemory when memory ran out (the song is as it was
// before the call whenever the failure happens before the swap starts, else the kept copy is
// put back whole on a second try, which needs no more memory than the song had).
int UndoRestore();

bool UndoAvailable();
UndoKind UndoWhat();
// Bytes the kept copy holds.
size_t UndoBytes();
void UndoForget();

// Asks before an edit whether to go on without Undo when the copy cannot be taken: message
// 65447 "Not enough memory to Undo operation.  Continue anyway?" for memory, 65411 "Cannot
// Undo operation.  Continue anyway?" otherwise. True: go on with the edit.
bool UndoSaveOrAsk(UndoKind what);

// A copy of the open song (context 0) held by the caller; Undo's copy is not touched.
// TakeSongSnapshot: kUndoOk, kUndoNoMemory or kUndoFailed as UndoSave. PutSongSnapshot puts
// it back exactly, the modified flag included: kUndoOk, kUndoFailed for bytes that are no
// snapshot, kUndoNoMemory when memory ran out (the song as it was before the call stays).
int TakeSongSnapshot(std::vector<uint8_t>* out);
int PutSongSnapshot(const std::vector<uint8_t>& snapshot);

}  // namespace nv
