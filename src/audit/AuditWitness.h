#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

// Witnesses of the audit trail that its user cannot rewrite. Each append sends the trail's head (the
// SHA-256 of its newest line) to the system journal, which adds the sender's user id itself and keeps
// the entry where the user may read it but not change or remove it. A check of the trail then finds
// every head the journal witnessed in the chain: one that is not there shows records changed, removed
// or a trail started again after the journal saw them.
//
// OLVIX_AUDIT_JOURNAL=off in the environment leaves the journal alone (the tests' own data roots are
// made and removed many times over and must not meet the heads of earlier runs).

// A head as the journal keeps it.
struct AuditWitnessEntry {
    QDateTime time; // when the journal received it
    QString head;   // SHA-256 of the newest line of the trail then
};

// Whether the journal is to be used for witnesses at all (the environment does not turn it off).
bool auditJournalEnabled();

// The name a data root's heads are kept under: its absolute path with every link resolved.
QString auditWitnessRoot(const QString& root);

// Sends the head of the trail of `root` to the journal; false with why when the journal did not take it
// (none runs, or the switch above is off).
bool witnessInJournal(const QString& root, const QString& head, QString* error = nullptr);

// The heads of the trail of `root` that this user's programs sent to the journal, oldest first. False
// with why when the journal cannot be read; then nothing is known from it.
bool journalWitnesses(const QString& root, std::vector<AuditWitnessEntry>& entries, QString* error);
