#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct zip;

// The entries of a zip file held in memory (as an Office Open XML workbook is), read through libzip:
// its directory checked for consistency on opening, each entry checked against its CRC-32 as it is
// read, and none inflated beyond a bound.
class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // False with `error` saying why, in words, when `zip` is not such a zip file.
    bool open(const QByteArray& zip, QString* error);

    bool contains(const QString& name) const;
    // The names of the entries, in the order of the zip's directory.
    QStringList names() const;
    // The content of the entry `name`; false with `error` when it is missing or cannot be read.
    bool entry(const QString& name, QByteArray* content, QString* error) const;

private:
    struct Closer {
        void operator()(struct zip* archive) const;
    };
    QByteArray m_zip; // the bytes libzip reads from
    std::unique_ptr<struct zip, Closer> m_archive;
};
