#pragma once

#include <QImage>
#include <QRegion>

// The shape of the main window, taken from its background picture: every pixel that is not exactly
// black (RGB 0, 0, 0) belongs to the window, black pixels are outside. The picture is scanned row by
// row; each maximal run of non-black pixels in a row becomes a rectangle one pixel high, and the
// region is the union of these rectangles in the picture's own coordinates.
QRegion windowRegionFromBitmap(const QImage& bitmap);

// The background picture as the window paints it: the same picture with every exactly black pixel
// made fully transparent, so that a compositor shows what lies behind the window there (on X11 the
// region above also cuts those pixels out). ARGB32 premultiplied; a null picture stays null. A picture
// handed over (moved) and not shared elsewhere is changed where it lies instead of copied.
QImage windowPictureFromBitmap(QImage bitmap);
