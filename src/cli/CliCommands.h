#pragma once

#include "logdata/ResistanceTable.h"

#include <QDateTime>
#include <QStringList>

// The commands of olvix-cli. Each takes the arguments after its name and the reference tables (read
// once per process) and returns the exit code.

constexpr int kExitFile = 2;      // a file could not be read or written (the other files are still done)
constexpr int kExitUsage = 2;     // the command line is wrong: nothing was done
constexpr int kExitUntrusted = 3; // printed, but not to be trusted: see the warning on standard error

int runDump(const QStringList& args, const ReferenceTables& refs);
int runSummary(const QStringList& args, const ReferenceTables& refs);
int runSample(const QStringList& args, const ReferenceTables& refs);
int runAnalyze(const QStringList& args, const ReferenceTables& refs);
int runExport(const QStringList& args, const ReferenceTables& refs);
// Runs olvix-report from this program's folder (it links the GUI writers that olvix-cli must not).
int runReport(const QStringList& args, const ReferenceTables& refs);
// The audit trail of a data root: verify (exit 1 on a finding) or show; needs no reference tables.
int runAudit(const QStringList& args, const ReferenceTables& refs);
// Whether a report belongs to a download and shows its values on page 1: exit code 0, or 1 when not.
int runVerify(const QStringList& args, const ReferenceTables& refs);
// The central PostgreSQL archive: init, sync, query or get. Only sync needs the reference tables.
int runArchive(const QStringList& args, const ReferenceTables& refs);
int runJourney(const QStringList& args, const ReferenceTables& refs);

// A time given on the command line: "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss" in local time; a bare date is
// the start of that day, or its last second when `endOfDay`. Invalid when the text is neither.
QDateTime parseLocalTime(const QString& text, bool endOfDay);

// The usage text on standard error; returns kExitUsage.
int usage();
