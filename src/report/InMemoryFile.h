#pragma once

#include <QByteArray>
#include <QString>

// A file that lives in memory only, for library calls that read from a named file: its bytes never
// touch a disk and go with the object, so nothing is left behind, not even by a program that is killed.
class InMemoryFile {
public:
    InMemoryFile() = default;
    InMemoryFile(const InMemoryFile&) = delete;
    InMemoryFile& operator=(const InMemoryFile&) = delete;
    ~InMemoryFile();

    // Makes the file with `bytes` in it; `label` names it for the system's tools only. False with the
    // reason in words in `error`. Called once per object.
    bool write(const char* label, const QByteArray& bytes, QString* error);
    // A name that opens the file (from the start) while the object lives.
    QString path() const;

private:
    int m_fd = -1;
};
