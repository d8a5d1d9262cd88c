/* Numbers of halvik's resources that the program's drawing code uses, by what they show.
   (Strings, dialogs and cursors are reached by string id or by name; see strings.txt.)
   Each "up" bitmap of a button is followed by its "down" bitmap at id + 1. Portable. */
#ifndef HALVIK_RESOURCE_IDS_H
#define HALVIK_RESOURCE_IDS_H

#define IDM_MAINMENU 1

/* Tape Deck: buttons 31 x 42 (Play 62 x 42), up / down. */
#define IDB_DECK_PLAY 1
#define IDB_DECK_RECORD 3
#define IDB_DECK_STOP 5
#define IDB_DECK_PAUSE 7
#define IDB_DECK_FF 9
#define IDB_DECK_REWIND 11
#define IDB_DECK_STEP 13
#define IDB_DECK_DIGITS 15        /* 11 cells of 11 x 18: 0-9 and a blank */
#define IDB_DECK_DIGITS_SMALL 16  /* 11 cells of 8 x 12 */
#define IDB_LAMP_IN_OFF 17
#define IDB_LAMP_IN_ON 18
#define IDB_LAMP_OUT_OFF 19
#define IDB_LAMP_OUT_ON 20
#define IDB_DECK_COUNTER_BACK 160 /* 110 x 40 */
#define IDB_DECK_TEMPO_BACK 161   /* 60 x 40 */
#define IDB_DECK_TEMPO_THUMB 162
#define IDB_DECK_PLAY_STEP 164    /* step-mode appearance of Play, up / down */
#define IDB_DECK_RECORD_STEP 166  /* step-mode appearance of Record, up / down */
#define IDB_DECK_STEP_LAMP 168

/* Score palette buttons, 24 x 24, up / down. */
#define IDB_PAL_ADD 30
#define IDB_PAL_SELECT 32
#define IDB_PAL_DELETE 34
#define IDB_PAL_PASTE 38
#define IDB_PAL_LYRIC 50
#define IDB_PAL_TEXT 52
#define IDB_PAL_WAVE 56
#define IDB_PAL_WHOLE 60
#define IDB_PAL_HALF 62
#define IDB_PAL_QUARTER 64
#define IDB_PAL_EIGHTH 66
#define IDB_PAL_SIXTEENTH 68
#define IDB_PAL_THIRTYSECOND 70
#define IDB_PAL_TIE 72
#define IDB_PAL_TRIPLET 80
#define IDB_PAL_FLAT 82
#define IDB_PAL_SHARP 84
#define IDB_PAL_NATURAL 86
#define IDB_PAL_DOT 88
#define IDB_PAL_REST_WHOLE 170    /* rests whole .. 32nd: 170-175 up, 176-181 down */
#define IDB_PAL_REST_WHOLE_DOWN 176
#define IDB_PAL_TIE2 182

/* Clefs, black on white, stretched into their box when drawn; large ones for "BigFont". */
#define IDB_CLEF_TREBLE 146
#define IDB_CLEF_TREBLE_8VA 147
#define IDB_CLEF_BASS 148
#define IDB_CLEF_BASS_8VB 149
#define IDB_CLEF_TREBLE_LARGE 100
#define IDB_CLEF_TREBLE_8VA_LARGE 101
#define IDB_CLEF_BASS_LARGE 102
#define IDB_CLEF_BASS_8VB_LARGE 103

/* Score View markers. */
#define IDB_LOGO_SMALL 104        /* 32 x 32 */
#define IDB_WAVE_MARK 105
#define IDB_LOOP_MARK 106
#define IDB_PUNCH_IN 107
#define IDB_PUNCH_OUT 108
#define IDB_NOTE_QUARTER_SMALL 184 /* 16 x 20: quarter, eighth, 16th, half, whole: 184-188 */

/* Mixer strips. Meters have 11 segments, lit from the bottom; draw the unlit picture and
   then the lit one clipped to the lit segments. */
#define IDB_MIX_METER_OFF 120     /* 12 x 67 */
#define IDB_MIX_METER_ON 121
#define IDB_MIX_MASTER_OFF 122    /* 8 x 67, one per side */
#define IDB_MIX_MASTER_ON 123
#define IDB_MIX_SLIDER_TRACK 124  /* 20 x 100 */
#define IDB_MIX_SLIDER_THUMB 125  /* 18 x 10 */
#define IDB_MIX_MUTE 126          /* 20 x 16, up / down */
#define IDB_MIX_SOLO 128
#define IDB_MIX_RECORD 130
#define IDB_MIX_SETTINGS 132
#define IDB_MIX_PAN_FIRST 134     /* 7 knob pictures, full left (134) to full right (140) */
#define IDB_MINI_SLIDER_TRACK 141 /* Mini-Mixer sizes */
#define IDB_MINI_SLIDER_THUMB 142
#define IDB_MINI_METER_OFF 143
#define IDB_MINI_METER_ON 144
#define IDB_MIX_SEPARATOR 145

/* Pictures. */
#define IDB_SPLASH 190            /* 320 x 160, the song-list splash window */
#define IDB_ABOUT_LOGO 192        /* 64 x 64 */
#define IDB_LOGO_TINY 193         /* 16 x 16 */

/* Icons 1-9: program, Score View, MIDI List View, Mixer View, Tape Deck, wave, song list,
   information, song document. */
#define IDI_PROGRAM 1

#endif
