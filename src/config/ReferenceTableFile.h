#pragma once

#include "logdata/ResistanceTable.h"

#include <QByteArray>
#include <QString>

// Loads one table file: one row per line, temperature then resistance, separated by any run of
// white space (or none), each read as a single-precision number. Line 1 is row 0; lines past row
// 1000 are ignored. The file is opened without blocking and read only when it is a regular file.
//
// The file must hold a sound table: 1001 lines, each with two finite numbers and nothing else and ended
// by a line break (a file cut inside its last line is refused), line i
// giving the temperature -30.0 + 0.1 * (i - 1), and resistances that are positive and fall from line
// to line. Returns an empty string for a sound table. Otherwise the table is marked unusable (the
// conversions then convert nothing, see ResistanceTable) and the result says what is wrong, naming
// the file and, where there is one, the line. A file that cannot be opened leaves the rows unchanged.
QString LoadReferenceTable(const QString& path, ResistanceTable& table);

// The same on a file's content already read; `path` only names it in the result.
QString ParseReferenceTable(const QByteArray& data, const QString& path, ResistanceTable& table);

// The calibration moves a logger's table from the middle table towards the high or the low one, so on
// every row the resistances must keep the order low < middle < high. When the three tables are each
// sound but break that order (two files swapped, say), all three are marked unusable and the result
// names the files and the first line; otherwise it is empty. `folder` only names the files.
QString CheckReferenceTableOrder(ReferenceTables& tables, const QString& folder);

// Makes <program dir>/reftable when missing and loads "high.txt", "middle.txt" and "low.txt" from it.
// Returns the problems found, one line per missing or damaged file; empty when all three are sound.
QString LoadReferenceTables(const QString& programDirectory, ReferenceTables& tables);
