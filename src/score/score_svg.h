// A display list as a standalone SVG document: the music font's glyphs and the clef bitmaps
// as paths (nothing to install), every drawn element with a class naming what it is.
#pragma once

#include <string>

#include "score/display_list.h"
#include "score/score_units.h"

namespace nv {

std::string ScoreSvg(const DisplayList& list, const ScoreUnits& units);

// Text of the song (Latin-1, as songs and MIDI files hold it) as UTF-8 fit for XML: markup
// characters escaped, control characters dropped.
std::string XmlText(const std::string& latin1);

}  // namespace nv
