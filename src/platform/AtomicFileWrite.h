#pragma once

#include <QByteArray>
#include <QString>

// The one way the programs save a file: every byte or nothing.
//
// The content goes into a temporary file in the target's own folder (named kSaveFilePrefix and six
// random characters, hidden), every write is checked, the file is closed (and, when `syncToDisk`,
// flushed to the disk first), and only then renamed over `path`. A full disk, a file-size limit, a
// read-only or missing folder, or a kill at any moment leave the old file as it was (or no file);
// never a cut one. A new file gets the permissions a plain create would give it, a replaced one keeps
// its own. `path` may hold names of decodeFileName (FileNames.h).
//
// On failure returns false and, when `error` is given, sets it to "<path>: <reason>".
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr, bool syncToDisk = true);

// Temporary files of writeFileAtomically start with this, followed by exactly six characters.
inline constexpr char kSaveFilePrefix[] = ".olvix-save-";

// Removes the temporary files that a killed save left behind in `folder`: regular files named by the
// pattern above that were last changed at least `minimumAgeSeconds` ago (a younger one may belong to a
// save that is still running in another process). Returns how many were removed.
int removeStaleSaveFiles(const QString& folder, int minimumAgeSeconds = 60);
