#pragma once

#include "logdata/LogIndexEntry.h"

#include <QList>
#include <QString>

#include <functional>

// The scan of a data folder behind the history list.
//
// Every "*.bin" entry of the folder (the suffix in any case) gives one LogIndexEntry, in the order the
// file system lists the names. Names that start with "." and directories (also through a link) are
// skipped. Each file is opened and read once: only a regular file of exactly 16384 bytes is decoded;
// any other file, or one that cannot be opened or read in full, gives a row with only its name.
// Nothing is written. A folder that cannot be listed gives no rows.

// Calls `found` once per row, as soon as its file has been read.
void scanLogFolder(const QString& folder, const std::function<void(LogIndexEntry&&)>& found);

// All rows of the folder.
QList<LogIndexEntry> scanLogFolder(const QString& folder);
