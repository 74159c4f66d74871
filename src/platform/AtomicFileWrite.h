#pragma once

#include <QByteArray>
#include <QString>

// The one way the programs save a file: every byte or nothing.
//
// The content goes into a temporary file in the target's own folder (named kSaveFilePrefix and six
// random characters, hidden), every write is checked, the file is closed (and, when `syncToDisk`,
// flushed to the disk first), and only then renamed over the target. A full disk, a file-size limit, a
// read-only or missing folder, or a kill at any moment leave the old file as it was (or no file);
// never a cut one. `path` may hold names of decodeFileName (FileNames.h).
//
// The target is the file `path` names: a symbolic link (or a chain of them, relative or absolute) is
// followed to its final target, and that file is replaced in its own folder; the links stay as they
// are. A dangling link gets the file it names created, as a plain save to that name would. A new file
// gets the permissions a plain create would give it; a replaced one keeps its own mode, and its owner
// and group where the process may set them. A target that exists and is not a regular file (a folder,
// FIFO, character or block device, socket) is refused and nothing is written.
//
// On failure returns false and, when `error` is given, sets it to the reason in words (without the
// path; when a link was followed the reason names the target it leads to).
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr, bool syncToDisk = true);

// Temporary files of writeFileAtomically start with this, followed by exactly six characters.
inline constexpr char kSaveFilePrefix[] = ".olvix-save-";

// Removes the temporary files that a killed save left behind in `folder`: regular files named by the
// pattern above that were last changed at least `minimumAgeSeconds` ago (a younger one may belong to a
// save that is still running in another process). Returns how many were removed.
int removeStaleSaveFiles(const QString& folder, int minimumAgeSeconds = 60);

// The file a save to `path` replaces or creates: `path` with its symbolic links followed as
// writeFileAtomically follows them. `path` itself when it is no link or when a link cannot be read.
QString saveTargetOf(const QString& path);

// The folder part of a path in the file system's bytes: "." for a bare name, "/" for the root.
QByteArray folderOf(const QByteArray& path);
