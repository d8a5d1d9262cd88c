// The options and opening shared by the commands that show a transcribed song (notation, score):
//   NotationOptions       track, measure range and transcription settings given on the line
//   ParseNotationOption   reads one of those options at argv[*i]; false when it is none of them
//   OpenNotatedSong       opens a song file or imports a MIDI file, applies the settings and
//                         transcribes the whole song; 0, or the exit status after a message
#pragma once

namespace nvcli {

struct NotationOptions {
  long track = -1;            // -1: every track
  long first = 1;             // measures counted from 1
  long last = 1L << 30;
  long ruler = -1;            // -1: as the song has it
  long position = -1, removal = -1, duration = -1;  // percent; -1: as the song has it
  long voices = 2;            // voices a staff may hold (1 or 2)
  long grandStaff = 1;        // 0: every track on one staff
};

bool ParseNotationOption(int argc, char** argv, int* i, NotationOptions* o, bool* bad);

int OpenNotatedSong(const char* command, const char* file, const NotationOptions& o);

}  // namespace nvcli
