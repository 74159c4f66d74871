#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A TrueType font cut down to the glyphs of some characters, for embedding in a document: a face of
// the report font holds some 40 000 glyphs, and the PDF library embeds every table of what it is given
// except the unused outlines. The result is a TrueType font file of its own with the face's outlines,
// widths, names and hinting programs for these characters (and the components the outlines are built
// from), its glyphs numbered anew from 1 after the missing-glyph glyph, and a character map of them.
//
// `font` is the content of a TrueType font file or collection, `faceIndex` the face in a collection.
// Characters that the face has no glyph for are left out. Returns the font file, or an empty array and
// sets `errorText` when the face cannot be read (not TrueType outlines, a table missing or cut short).
QByteArray subsetTrueTypeFont(const QByteArray& font, int faceIndex, const std::vector<char16_t>& characters,
                              QString* errorText);
