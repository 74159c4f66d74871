/*
 * Converts between logger codes, resistances and temperatures through tables of 1001 rows, and
 * builds the table that fits one logger. calibrateTable blends the middle reference table with the
 * high or low one, and checkLimitsFitTable then tests the alarm limits against the result. The
 * lookups count how many leading rows exceed a resistance and pick the nearer neighbour; they
 * bisect only while the table's order flag allows it. That flag has to be refreshed after every
 * change to the rows, before the next lookup.
 */
#include "logdata/ResistanceTable.h"

#include "platform/AtomicFileWrite.h"
#include "platform/NumberFormat.h"
#include "platform/Paths.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

// Equal neighbours are allowed: they still leave the rows greater than R as one unbroken run at
// the start.
void ResistanceTable::refreshOrder() {
    nonIncreasing = true;
    for (int r = 0; r + 1 < kTableRows; ++r) {
        // Written so that a NaN anywhere also falls back to counting.
        if (!(rows[r].tableResistance >= rows[r + 1].tableResistance)) {
            nonIncreasing = false;
            return;
        }
    }
}

namespace {

// Turns the count k into a row. With rows of 10.0 and 9.0 around R = 9.4 the distances are 0.6 and
// 0.4, so row k wins; at 9.5 they tie and row k - 1 is taken. The two ends come first because row
// k - 1 or row k does not exist there.
LookupResult resultForCount(const ResistanceTable& table, double resistance, int k) {
    if (k == 0)
        return {table.rows[0].tableTemperature, table.rows[0].tableResistance, 0};
    if (k == kTableRows)
        return {(kTableRows - 1) * 0.1 - 30.0, table.rows[kTableRows - 1].tableResistance, kTableRows - 1};
    const double dBefore = table.rows[k - 1].tableResistance - resistance;
    const double dAfter = resistance - table.rows[k].tableResistance;
    if (dBefore > dAfter)
        return {k * 0.1 - 30.0, table.rows[k].tableResistance, k};
    return {(k - 1) * 0.1 - 30.0, table.rows[k - 1].tableResistance, k - 1};
}

} // namespace

LookupResult lookupTemperatureLinear(const ResistanceTable& table, double resistance) {
    int k = 0;
    while (k < kTableRows && table.rows[k].tableResistance > resistance)
        ++k;
    return resultForCount(table, resistance, k);
}

LookupResult lookupTemperature(const ResistanceTable& table, double resistance) {
    if (!table.nonIncreasing)
        return lookupTemperatureLinear(table, resistance);
    // On a non-increasing table "greater than R" holds for a prefix of rows: find its end.
    int lo = 0;
    // One past the last row, so that a resistance below the whole table can give k = 1001.
    // Throughout the loop the rows before lo are greater than R and those from hi on are not.
    int hi = kTableRows;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (table.rows[mid].tableResistance > resistance)
            lo = mid + 1;
        else
            hi = mid;
    }
    return resultForCount(table, resistance, lo);
}

// Falls as the code rises: code 512 gives a = 2048 and 5.1 kilo-ohms. Code 0 divides by zero,
// which in IEEE arithmetic gives infinity and so looks up as row 0.
double codeToResistance(std::uint16_t code) {
    const double a = static_cast<double>(code) * 4.0;
    return (4096.0 - a) * 5.1 / a;
}

// Rises with the reading, the opposite of codeToResistance: 32768 gives 5.1. The divisor is at
// least 1, as a 16-bit reading cannot reach 65536.
double readingToResistance(std::uint16_t reading) {
    const double v = static_cast<double>(reading);
    return v * 5.1 / (65536.0 - v);
}

void calibrateTable(std::uint16_t standardSampleValue, std::uint16_t sensorSampleValue, const ReferenceTables& refs,
                    ResistanceTable& calibrated) {
    const double ra = readingToResistance(standardSampleValue);
    const double rb = readingToResistance(sensorSampleValue);
    // The row of the middle table nearest to the standard reading; the high and low tables are
    // compared at this same row.
    const LookupResult mid = lookupTemperature(refs.middle, ra);
    const double rMid = mid.resistance;
    const int k = mid.row;

    // Brings the temperatures along, as only resistances change below. `calibrated` must not be
    // the high or low table itself, whose rows are still read after this copy.
    calibrated.rows = refs.middle.rows;
    if (rb >= ra) {
        const double rHigh = refs.high.rows[k].tableResistance;
        // Equal resistances leave the factor undefined: the table stays the middle one.
        if (rHigh != rMid) {
            // The share of the way from the middle to the high table: rMid 10, rHigh 12 and rb 11
            // give 0.5, so a row of 20 against 24 becomes 22. The min stops rb beyond the high
            // table from extrapolating.
            const double f = (std::min(rHigh, rb) - rMid) / (rHigh - rMid);
            for (int j = 0; j < kTableRows; ++j) {
                const double m = refs.middle.rows[j].tableResistance;
                calibrated.rows[j].tableResistance = m + f * (refs.high.rows[j].tableResistance - m);
            }
        }
    } else {
        const double rLow = refs.low.rows[k].tableResistance;
        if (rLow != rMid) {
            // The mirror image towards the low table: rMid 10, rLow 8 and rb 9 give 0.5, and a row
            // of 20 against 16 becomes 18.
            const double f = (rMid - std::max(rLow, rb)) / (rMid - rLow);
            for (int j = 0; j < kTableRows; ++j) {
                const double m = refs.middle.rows[j].tableResistance;
                calibrated.rows[j].tableResistance = m - f * (m - refs.low.rows[j].tableResistance);
            }
        }
    }
    calibrated.refreshOrder();
    calibrated.usable = refs.low.usable && refs.middle.usable && refs.high.usable;
    // Clears the reason left by an earlier calibration into the same table.
    calibrated.unfit.clear();
    if (!calibrated.usable)
        return;
    const double coldest = refs.middle.rows[0].tableResistance;
    const double hottest = refs.middle.rows[kTableRows - 1].tableResistance;
    // The range test is negated as a whole so that a NaN counts as beyond.
    const auto beyond = [&](std::uint16_t reading, double r) {
        return reading != 0 && !(r >= hottest && r <= coldest);
    };
    if (beyond(standardSampleValue, ra) || beyond(sensorSampleValue, rb)) {
        calibrated.usable = false;
        calibrated.unfit = QStringLiteral("the logger's calibration readings (%1 and %2 kilo-ohms) lie beyond the "
                                          "reference tables (%3 to %4 kilo-ohms): the tables do not fit this logger")
                               .arg(ra, 0, 'g', 4)
                               .arg(rb, 0, 'g', 4)
                               .arg(hottest, 0, 'g', 4)
                               .arg(coldest, 0, 'g', 4);
    }
}

// A resistance equal to an edge row is within the table.
int codeBeyondTable(std::uint16_t code, const ResistanceTable& table) {
    const double r = codeToResistance(code);
    if (r < table.rows[kTableRows - 1].tableResistance)
        return 1;
    if (r > table.rows[0].tableResistance)
        return -1;
    return 0;
}

// Has to run after calibrateTable, which sets `usable` and `unfit` anew.
void checkLimitsFitTable(std::uint16_t lowerLimitCode, std::uint16_t upperLimitCode, ResistanceTable& calibrated) {
    if (!calibrated.usable)
        return;
    const auto clamped = [&calibrated](std::uint16_t code) {
        if (code == 0)
            return false;
        // Resistance falls as the code rises: the next code inward must be beyond the edge as well.
        const int side = codeBeyondTable(code, calibrated);
        // Code 1 has no neighbour to try, since 0 stands for a limit never set; on the cold side
        // the same holds for 1023, the largest 10-bit code.
        if (side > 0)
            return code == 1 || codeBeyondTable(std::uint16_t(code - 1), calibrated) > 0;
        if (side < 0)
            return code >= 1023 || codeBeyondTable(std::uint16_t(code + 1), calibrated) < 0;
        return false;
    };
    // The lower limit is tested first, and `unfit` names only the first one that fails.
    for (const auto& [name, code] :
         {std::pair<const char*, std::uint16_t>{"lower", lowerLimitCode}, {"upper", upperLimitCode}}) {
        if (!clamped(code))
            continue;
        calibrated.usable = false;
        calibrated.unfit = QStringLiteral("the logger's %1 alarm limit (code %2, %3 kilo-ohms) lies beyond the "
                                          "calibrated table (%4 to %5 kilo-ohms, -30.0 to +70.0 degrees)")
                               .arg(QLatin1String(name))
                               .arg(code)
                               .arg(codeToResistance(code), 0, 'g', 4)
                               .arg(calibrated.rows[kTableRows - 1].tableResistance, 0, 'g', 4)
                               .arg(calibrated.rows[0].tableResistance, 0, 'g', 4);
        return;
    }
}

bool writeTableDump(const ResistanceTable& table, const QString& path, QString* error) {
    QByteArray text;
    text.reserve(kTableRows * 20);
    for (const TableRow& row : table.rows) {
        appendFixed(text, row.tableTemperature, 1);
        text.append("    ");
        appendFixed(text, row.tableResistance, 3);
        text.append("\r\n");
    }
    // Replaced whole, so that a kill or a full disk never leaves a cut dump. Not forced to the disk:
    // the dump is never read by the program, and a flush on every download would cost more than it saves.
    return writeFileAtomically(path, text, error, false);
}

QString calibrate(std::uint16_t standardSampleValue, std::uint16_t sensorSampleValue, const ReferenceTables& refs,
                  ResistanceTable& calibrated) {
    // Done before any file work, so a failure below leaves the calibrated table complete.
    calibrateTable(standardSampleValue, sensorSampleValue, refs, calibrated);
    if (!ensureDataRoot() || !EnsureFolder(dataReftableFolder()))
        return QStringLiteral("%1: the folder cannot be created").arg(dataReftableFolder());
    const QString path = dataReftableFolder() + QStringLiteral("/current.txt");
    QString reason;
    if (!writeTableDump(calibrated, path, &reason))
        return QStringLiteral("%1: %2").arg(path, reason);
    return QString();
}

int limitCodeToDegrees(std::uint16_t code, const ResistanceTable& calibrated) {
    double t = lookupTemperature(calibrated, codeToResistance(code)).temperature;
    // A NaN passes through std::clamp unchanged, and converting it to int would be undefined.
    t = std::isnan(t) ? -30.0 : std::clamp(t, -30.0, 70.0);
    // Truncation after a push of 0.2 away from zero: 4.9 becomes 5, 4.7 becomes 4 and -4.9 becomes
    // -5. This absorbs the small shift a whole degree picks up when it is stored as a code.
    return static_cast<int>(t >= 0.0 ? std::trunc(t + 0.2) : std::trunc(t - 0.2));
}

std::uint16_t degreesToLimitCode(double degrees, const ResistanceTable& calibrated) {
    const double t = std::isnan(degrees) ? -30.0 : std::clamp(degrees, -30.0, 70.0);
    const int row = static_cast<int>(std::trunc((t + 30.0) / 0.1));
    const double r = calibrated.rows[std::clamp(row, 0, kTableRows - 1)].tableResistance;
    // Solves codeToResistance for its 4096-scale value; 20889.6 is 4096 x 5.1. For r = 5.0 this
    // gives 2068, and the shift below turns it into code 517, which reads back as about 5.001.
    double c12 = std::trunc(20889.6 / (r + 5.1));
    // Only a broken table gets here with a value outside int; keep the shift defined for it.
    c12 = std::isnan(c12) ? 0.0 : std::clamp(c12, -2147483648.0, 2147483647.0);
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(c12) >> 2);
}
