#pragma once

#include "logdata/ResistanceTable.h"

#include <QString>

// Loads one table file: one row per line, temperature then resistance, separated by any run of
// white space (or none), each read as a single-precision number. Line 1 is row 0; lines past row
// 1000 are ignored; rows without a line stay as they were (zero for a fresh table). A line without
// two numbers still takes its row, holding zero where a number is missing. A file that cannot be
// opened leaves the table unchanged. Returns whether the file was read.
bool LoadReferenceTable(const QString& path, ResistanceTable& table);

// Makes <program dir>/reftable when missing and loads "high.txt", "middle.txt" and "low.txt" from it.
void LoadReferenceTables(const QString& programDirectory, ReferenceTables& tables);
