#pragma once

#include <QByteArray>
#include <QString>

// File names as the file system keeps them (bytes) and as the program shows them (QString), without
// losing a name on the way.
//
// Valid UTF-8 decodes as usual. A byte that is not part of valid UTF-8 (a name written by another
// program in another encoding) becomes one of the lone surrogates U+DC80..U+DCFF, which valid UTF-8
// never decodes to, and encodeFileName turns it back into that byte. So
// encodeFileName(decodeFileName(bytes)) == bytes for every name, and a listed file always opens.
// QFile and QFileInfo do not know this mapping: open such paths with the POSIX calls and
// encodeFileName.
QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);

// UTF-8 to text with a leading U+FEFF kept as a character: QString::fromUtf8 drops it, which would
// turn one name into another. Invalid sequences become U+FFFD.
QString utf8KeepingBom(const char* data, qsizetype size);

// True when the bytes are valid UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray& bytes);
