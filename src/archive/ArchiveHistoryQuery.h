#pragma once

#include "analysis/HistoryQuery.h"
#include "archive/ArchiveClient.h"

#include <QString>

#include <cstdint>

// The history page's query kinds (History::QueryKind) asked of the archive.
namespace History {

// The same query asked of the archive (limit and offset left at 0). The archive keeps no index of stop
// times and delivery dates: those kinds cannot be asked of it (false). Start time: t0 ... t1 as UTC
// instants. Device S/N: the serial is matched exactly, the first eight characters of the text
// upper-cased (so a file name works too). Either company kind: the delivery or the receiving company
// holds the text; transport number: the transport company or number holds it. An empty text asks for
// everything.
bool archiveQueryKind(int kind);
ArchiveQuery archiveQuery(int kind, std::int64_t t0, std::int64_t t1, const QString& text);

} // namespace History
