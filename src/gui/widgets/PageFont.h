#pragma once

#include <QFont>
#include <QStringList>

// The pages' 8-point dialog font, with the sans faces Linux has in its place.
QFont pageFont();

// A condensed sans face at this pixel size, for the crowded controls of a page (the history's list,
// paging buttons and query choices), whose room was measured for a narrow dialog font.
QFont narrowPageFont(int pixelSize);

// Starts reading the system's font configuration (fontconfig's files and caches, the longest part of
// the wait for the first text) on a thread of its own. It needs no application object: the program
// starts it before it connects to the display, so that both go on at once. Calls after the first do
// nothing.
void readFontConfigurationAhead();
// Waits until the font configuration started above has been read (at once when none was started).
// The program waits for it before its application object, and with it the font database, goes.
void waitForFontConfiguration();

// Starts reading the system's font list and the fallback faces for Chinese text on a thread of their
// own, after the font configuration: the first text the window lays out would otherwise wait for it.
// Needs the application object. Call it once, early.
void prepareFontsAhead();
