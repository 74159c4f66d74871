#pragma once

#include <QByteArray>

// Inflates deflate data, never to more than `maxSize` bytes. `zlibHeader`: the data is a zlib stream
// (as in a PDF's FlateDecode stream), else raw deflate (as in a zip entry). False when the data is
// damaged, ends early, or inflates to more than `maxSize` bytes.
bool inflateBounded(const char* data, qsizetype size, bool zlibHeader, qsizetype maxSize, QByteArray* out);
