#pragma once

#include "audit/AuditWitness.h"

#include <QString>
#include <QStringList>

#include <vector>

// What a check of the audit trail of a data root found. Every text names a file relative to the root
// ("audit/2026.jsonl line 7: ...", "Data/X.bin: ...").
struct AuditCheckResult {
    bool readable = true;  // false: the root, its audit/ or Data/ folder or a file could not be read
    QString error;         // then why, as "<path>: <reason>"
    int records = 0;       // whole records read
    int downloads = 0;     // downloads in Data/ checked against their records
    QStringList notes;     // what is in order but worth saying (a cut line acknowledged, a download gone)
    QStringList findings;  // what shows a change to the trail or a download, in the order found
    QStringList witnesses; // which witnesses outside the user's reach were asked, and what they said

    bool intact() const { return readable && findings.isEmpty(); }
};

// Checks the trail of `root`: every year file in order, each line's prev against the SHA-256 of the line
// before, cut or damaged lines (a fragment is in order only when the cut-line record right after it
// names it), and that every download in root/Data has a record (the latest download-saved naming it, or
// the trail-started list) with the SHA-256 the file has now. Downloads without a trail are a finding, and
// so are downloads named only by the trail-started list: they were there before the trail, which
// cannot vouch for them (a trail removed and started again over changed files looks just like this).
// Then every head of the trail that a witness holds must be a record of the chain: the system journal's
// (read here), and those of `others` (the archive's, a report's), each named in the texts.
struct AuditWitnessSource {
    QString name; // "system journal", "archive", a report's path
    bool reached = false;
    QString why;                            // when not reached: why not
    std::vector<AuditWitnessEntry> entries; // oldest first
};
AuditCheckResult checkAuditTrail(const QString& root, const std::vector<AuditWitnessSource>& others = {});
