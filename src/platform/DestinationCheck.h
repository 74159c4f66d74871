#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Which file a save would write, and whether that file is one the save must not destroy.
//
// Files are compared as the file system knows them, not by their names: symbolic links are followed as
// writeFileAtomically follows them, and an existing file is known by its device and inode (so a hard
// link or another spelling of the path is the same file). A file that does not exist yet is known by
// its folder's device and inode and its name.
struct FileIdentity {
    bool valid = false;  // false when neither the file nor its folder can be examined
    bool exists = false; // the file itself exists
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray name; // only for a file that does not exist: its name in the folder

    bool operator==(const FileIdentity& other) const;
};

// The identity of the file a save to `path` writes.
FileIdentity saveIdentityOf(const QString& path);

// Why a report or export to `destination` made from the downloads `sources` must not be written: it
// is one of the sources, or one of the downloads (*.bin) kept in `downloadsFolder`. Empty when it may
// be written. `downloadsFolder` may be empty (no folder to protect).
QString destinationDestroysSource(const QString& destination, const QStringList& sources,
                                  const QString& downloadsFolder);

// Why the destinations of one run, written in this order, cannot all be kept: one file is the
// destination of two of them. Empty when they are all different files; empty names are skipped.
QString destinationUsedTwice(const QStringList& destinations);
