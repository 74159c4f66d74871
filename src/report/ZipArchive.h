#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The entries of a zip file held in memory (as an Office Open XML workbook is): read from its central
// directory, stored or deflated, each checked against its CRC-32. No entry is read past the file's end
// or inflated beyond a bound; ZIP64, encrypted and otherwise compressed entries are refused.
class ZipArchive {
public:
    // False with `error` saying why, in words, when `zip` is not such a zip file.
    bool open(const QByteArray& zip, QString* error);

    bool contains(const QString& name) const;
    // The content of the entry `name`; false with `error` when it is missing or cannot be read.
    bool entry(const QString& name, QByteArray* content, QString* error) const;

private:
    struct Entry {
        QString name;
        quint16 method = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 localOffset = 0;
    };
    QByteArray m_zip;
    std::vector<Entry> m_entries;
};
