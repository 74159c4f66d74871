#pragma once

#include "logdata/LogIndexEntry.h"

#include <QList>
#include <QString>

#include <cstdint>

// The plain logic behind the history page: paging, queries, column sorting and the row texts.
namespace History {

constexpr int kRowsPerPage = 25;
constexpr int kColumnCount = 8;

// Query kinds, in the order of the page's radio buttons.
enum QueryKind {
    QueryStartTime = 0,
    QueryStopTime = 1,
    QueryDeliveryDate = 2,
    QueryDeviceSerial = 3,
    QueryDeliveryCompany = 4,
    QueryReceivingCompany = 5,
    QueryTransportNumber = 6,
    QueryBatchNumber = 7,
};

// Pages needed for n rows: 0 for an empty list.
int pageCountFor(int entries);

// First and one-past-last position of a 1-based page within n rows; an empty range for page 0 or
// below and for pages past the end.
struct PageRange {
    int first = 0;
    int end = 0;
};
PageRange pageRange(int page, int entries);

// The entries of `scan`, in scan order, that the query keeps.
// Time kinds: the field lies in t0 ... t1, both inclusive, all three compared as unsigned 32-bit values.
// Text kinds: the lower-cased field contains the lower-cased text (the file name for the device serial,
// so the date part matches too); an empty text keeps every entry.
// Batch number: one of the entry's Product Batch Numbers is the text, trimmed, in any case (the
// downloads a batch's journey takes); an empty text keeps every entry.
QList<LogIndexEntry> queryLogIndex(const QList<LogIndexEntry>& scan, int kind, std::int64_t t0, std::int64_t t1,
                                   const QString& text);

// Stable sort by one list column (1 to 7); column 0 and others leave the list as it is. Equal keys keep
// their order in both directions.
void sortLogIndex(QList<LogIndexEntry>& entries, int column, bool descending);

// The "Device S/N" sort key: the first eight characters of the file name read as a base-10 integer,
// leading blanks and a sign allowed, digits up to the first other character (0 when there are none).
long serialSortKey(const QString& fileName);

// Column texts: the serial (first eight characters of the name), a time as yyyy-MM-dd_HH:mm:ss and a
// date as yyyy-MM-dd, both in local time.
QString serialText(const LogIndexEntry& entry);
QString formatRowTime(std::uint32_t time);
QString formatRowDate(std::uint32_t time);

} // namespace History
