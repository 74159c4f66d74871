#pragma once

#include <QImage>
#include <QRegion>

// The shape of the main window, taken from its background picture: every pixel that is not exactly
// black (RGB 0, 0, 0) belongs to the window, black pixels are outside. The picture is scanned row by
// row; each maximal run of non-black pixels in a row becomes a rectangle one pixel high, and the
// region is the union of these rectangles in the picture's own coordinates.
QRegion windowRegionFromBitmap(const QImage& bitmap);
