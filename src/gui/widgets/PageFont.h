#pragma once

#include <QFont>
#include <QStringList>

// The pages' 8-point dialog font, with the sans faces Linux has in its place.
QFont pageFont();

// A condensed sans face at this pixel size, for the crowded controls of a page (the history's list,
// paging buttons and query choices), whose room was measured for a narrow dialog font.
QFont narrowPageFont(int pixelSize);

// Starts reading the system's font list and the fallback faces for Chinese text on a thread of their
// own: the first text the window lays out would otherwise wait for it. Call it once, early.
void prepareFontsAhead();
