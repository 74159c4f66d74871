#pragma once

#include <QByteArray>

#include <vector>

// The character map (ToUnicode CMap) that lets a reader copy and search the report's text: the report
// font is written with two-byte codes that are the characters' own UTF-16 values, so every code maps
// to itself. `characters` are those the document can show (sorted or not, repeats allowed); each code
// of them is mapped, in runs of consecutive codes that share their first byte ("beginbfrange"), at
// most 100 runs to a block as readers require. A map of no characters maps nothing.
QByteArray toUnicodeMap(const std::vector<char16_t>& characters);
