/* The music font "Music Screen" (file vestrin4.fon, beside the program): what each
   character draws and how the glyphs sit in the character cell.

   Cell: ascent + descent = two staff spaces, so V (the staff-line distance) is half the
   font's height (tmHeight / 2); H, half its average character width (tmAveCharWidth / 2),
   is one staff space too. Note heads are exactly H wide and start at the glyph origin, so
   a head drawn at x - H/2 spans the two stem places x - H/2 and x + H/2; accidentals are
   at most 0.86 H wide and start at the origin (drawn at x - 3H/2, they end before the
   head); flags start at the origin (the stem) and are at most one V high (stacked one V
   apart).
   Reference point: every glyph is placed by its staff position, and that point lies on
   the baseline, 0.45 of the cell (0.9 V) below the cell top:
     - note heads, dot, accidentals, quarter/eighth/sixteenth rests: centred on it;
     - whole rest: hangs from it (the line); half rest: sits on it;
     - up-stem flag ('2'): attaches at its left edge with the stem end on the baseline and
       hangs down; down-stem flag ('3'): rises from the stem end;
     - time-signature digits: centred on it (1.75 staff spaces high).
   So drawing with TA_BASELINE at y, or with the cell top at y - 0.9 V, puts the reference
   on y. Every glyph lies inside the cell (GDI clips to it). Portable. */
#ifndef HALVIK_MUSIC_FONT_H
#define HALVIK_MUSIC_FONT_H

#define MUSIC_FONT_FILE "vestrin4.fon"

enum MusicGlyph {
  kGlyphFilledHead = ' ',
  kGlyphHollowHead = '!',
  kGlyphSharp = '"',
  kGlyphFlat = '#',
  kGlyphNatural = '$',
  kGlyphDoubleSharp = '%',
  kGlyphDoubleFlat = '&',
  kGlyphEighthRest = '\'',
  kGlyphDigitZero = '(',   /* digit d is '(' + d, up to '1' for 9 */
  kGlyphFlagUp = '2',
  kGlyphFlagDown = '3',
  kGlyphWholeRest = '4',
  kGlyphHalfRest = '5',
  kGlyphQuarterRest = '6',
  kGlyphSixteenthRest = '7',
  kGlyphDot = '8',
  kGlyphRestStroke = '9'   /* one per flag for rests of three or more flags */
};

/* Baseline below the cell top, in tenths of V. */
#define MUSIC_FONT_BASELINE_TENTHS_V 9

#endif
