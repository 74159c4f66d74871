#pragma once

#include "analysis/HistoryQuery.h"
#include "archive/ArchiveClient.h"

#include <QString>

#include <cstdint>

// The history page's query kinds (History::QueryKind) asked of the archive.
namespace History {

// The same query asked of the archive (no limit, no cursor). The archive keeps no index of stop times
// and delivery dates: those kinds cannot be asked of it (false); nor the batch number here (a batch's
// downloads in the archive are found by olvix-cli journey --archive). Start time: t0 ... t1 as UTC instants.
// Device S/N: the serial is matched exactly, the first eight characters of the text upper-cased (so a
// file name works too). Either company kind: the delivery or the receiving company holds the text;
// transport number: the transport company or number holds it. An empty text asks for everything.
// The text kinds search the start times t0 ... t1 when t0 is before t1, else the archive's default
// range: the last months before `now`.
bool archiveQueryKind(int kind);
ArchiveQuery archiveQuery(int kind, std::int64_t t0, std::int64_t t1, const QString& text, const QDateTime& now);
// Everything of the default range, as the list first shows the archive.
ArchiveQuery archiveDefaultListing(const QDateTime& now);
// Whether the query's range is the default one (its start only, as archiveDefaultFrom gives it).
bool archiveDefaultRange(const ArchiveQuery& query);

} // namespace History
