#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text in GBK, the Chinese code page that settings files of the other desktop platform are written in,
// converted by glibc's iconv. Nothing when the input is not valid in the source encoding (or holds a
// character GBK has no code for).
std::optional<QString> decodeGbk(const QByteArray& bytes);
std::optional<QByteArray> encodeGbk(const QString& text);
