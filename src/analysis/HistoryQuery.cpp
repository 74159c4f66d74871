/*
 * Filters, sorts and pages the log index held in memory, and formats its rows. A query copies the
 * matching entries into a new list, while sorting reorders the caller's list in place. Pages are
 * plain position ranges, so they must be computed again whenever the number of entries changes.
 */
#include "analysis/HistoryQuery.h"

#include <QDateTime>

#include <algorithm>

namespace History {

int pageCountFor(int entries) {
    // Rounds up to whole pages: 26 entries give (26 + 24) / 25 = 2.
    return entries <= 0 ? 0 : (entries + kRowsPerPage - 1) / kRowsPerPage;
}

PageRange pageRange(int page, int entries) {
    PageRange range;
    if (page < 1 || entries <= 0)
        return range;
    // Computed in 64 bits, since a large page number times the page size would overflow an int.
    // Page 3 of 60 entries starts at 50 and ends at 60, not 75.
    const std::int64_t first = std::int64_t(kRowsPerPage) * (page - 1);
    if (first >= entries)
        return range;
    range.first = static_cast<int>(first);
    range.end = static_cast<int>(std::min<std::int64_t>(first + kRowsPerPage, entries));
    return range;
}

namespace {

std::uint32_t timeField(const LogIndexEntry& entry, int kind) {
    switch (kind) {
    case QueryStopTime:
        return entry.stopTime;
    case QueryDeliveryDate:
        return entry.deliveryDate;
    default:
        return entry.startTime;
    }
}

// Returns a reference into the entry, valid only as long as the entry itself. The default case
// serves the device serial query, which searches the file name.
const QString& textField(const LogIndexEntry& entry, int kind) {
    switch (kind) {
    case QueryDeliveryCompany:
        return entry.deliveryCompany;
    case QueryReceivingCompany:
        return entry.receivingCompany;
    case QueryTransportNumber:
        return entry.transportNumber;
    default:
        return entry.fileName;
    }
}

} // namespace

QList<LogIndexEntry> queryLogIndex(const QList<LogIndexEntry>& scan, int kind, std::int64_t t0, std::int64_t t1,
                                   const QString& text) {
    QList<LogIndexEntry> result;
    // Relies on the three time kinds being consecutive in QueryKind; a new kind placed between
    // them would be treated as a time.
    if (kind >= QueryStartTime && kind <= QueryDeliveryDate) {
        // Values outside 32 bits wrap here. If low ends up above high, no entry is kept.
        const auto low = static_cast<std::uint32_t>(t0);
        const auto high = static_cast<std::uint32_t>(t1);
        for (const LogIndexEntry& entry : scan) {
            const std::uint32_t value = timeField(entry, kind);
            if (value >= low && value <= high)
                result.append(entry);
        }
        return result;
    }
    if (kind == QueryBatchNumber) {
        // The text is trimmed for this kind only: blanks alone keep every entry here, while the
        // text kinds below search for the blanks as given.
        const QString batch = text.trimmed();
        for (const LogIndexEntry& entry : scan) {
            if (batch.isEmpty() || entry.batchNumbers.contains(batch, Qt::CaseInsensitive))
                result.append(entry);
        }
        return result;
    }
    const QString needle = text.toLower();
    for (const LogIndexEntry& entry : scan)
        if (textField(entry, kind).toLower().contains(needle))
            result.append(entry);
    return result;
}

long serialSortKey(const QString& fileName) {
    const QString head = fileName.left(8);
    int i = 0;
    // Skips the space and the character codes 9 to 13, the blanks that C's isspace accepts in its
    // default locale. They count towards the eight characters, so a name starting with two blanks
    // leaves six for the sign and digits.
    while (i < head.size() && (head[i] == QLatin1Char(' ') || (head[i].unicode() >= 9 && head[i].unicode() <= 13)))
        ++i;
    bool negative = false;
    if (i < head.size() && (head[i] == QLatin1Char('+') || head[i] == QLatin1Char('-'))) {
        negative = head[i] == QLatin1Char('-');
        ++i;
    }
    long value = 0;
    for (; i < head.size() && head[i] >= QLatin1Char('0') && head[i] <= QLatin1Char('9'); ++i)
        value = value * 10 + (head[i].unicode() - '0'); // at most eight digits: no overflow
    return negative ? -value : value;
}

void sortLogIndex(QList<LogIndexEntry>& entries, int column, bool descending) {
    // Each key as a three-way comparison; the direction only swaps the operands, so equal keys stay
    // in their order either way.
    auto sortBy = [&](auto compare) {
        std::stable_sort(entries.begin(), entries.end(), [&](const LogIndexEntry& a, const LogIndexEntry& b) {
            return descending ? compare(b, a) < 0 : compare(a, b) < 0;
        });
    };
    // Compares instead of subtracting, because the difference of two unsigned times would wrap: 1
    // - 2 becomes a large positive number.
    auto number = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    auto text = [](const QString& x, const QString& y) { return QString::compare(x, y, Qt::CaseInsensitive); };
    switch (column) {
    case 1: {
        // The keys are parsed once, not on every comparison.
        QList<std::pair<long, LogIndexEntry>> keyed;
        keyed.reserve(entries.size());
        for (const LogIndexEntry& entry : entries)
            keyed.append({serialSortKey(entry.fileName), entry});
        // Only the number is compared, so entries with the same serial key keep their order in
        // both directions. Comparing whole pairs would need an ordering of the entries themselves.
        std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
            return descending ? b.first < a.first : a.first < b.first;
        });
        for (int i = 0; i < entries.size(); ++i)
            entries[i] = std::move(keyed[i].second);
        break;
    }
    case 2:
        sortBy([&](const LogIndexEntry& a, const LogIndexEntry& b) { return number(a.startTime, b.startTime); });
        break;
    case 3:
        sortBy([&](const LogIndexEntry& a, const LogIndexEntry& b) { return number(a.stopTime, b.stopTime); });
        break;
    case 4:
        sortBy(
            [&](const LogIndexEntry& a, const LogIndexEntry& b) { return text(a.deliveryCompany, b.deliveryCompany); });
        break;
    case 5:
        sortBy([&](const LogIndexEntry& a, const LogIndexEntry& b) { return number(a.deliveryDate, b.deliveryDate); });
        break;
    case 6:
        sortBy([&](const LogIndexEntry& a, const LogIndexEntry& b) {
            return text(a.receivingCompany, b.receivingCompany);
        });
        break;
    case 7:
        sortBy(
            [&](const LogIndexEntry& a, const LogIndexEntry& b) { return text(a.transportNumber, b.transportNumber); });
        break;
    default:
        break;
    }
}

QString serialText(const LogIndexEntry& entry) {
    // A name shorter than eight characters is returned whole.
    return entry.fileName.left(8);
}

QString formatRowTime(std::uint32_t time) {
    // The text depends on the time zone of the computer. Zero gets no special treatment and prints
    // as the start of the Unix epoch in local time.
    return QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss"));
}

QString formatRowDate(std::uint32_t time) {
    return QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace History
