/*
 * Reads the three reference tables from text files and decides whether each may be used. Each file
 * is read whole, then parsed line by line into its table's rows, with every row checked against
 * its expected temperature and the resistance before it. Once all three are loaded, their
 * resistances are compared row by row. The outcome travels two ways: an error text for the user
 * and the `usable` flag on the table, which is set only when no fault was found.
 */
#include "config/ReferenceTableFile.h"

#include "platform/FileNames.h"
#include "platform/Paths.h"

#include <QStringList>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A table file is about 20 KB; anything far larger is not one.
constexpr qint64 kMaxFileSize = 1 << 20;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%f" of the C library, without its locale: skips white space, reads a float.
bool scanFloat(const char*& p, const char* end, float& value) {
    while (p < end && isBlank(*p))
        ++p;
    // from_chars does not accept a leading plus sign, so it is skipped by hand.
    const char* start = p;
    if (start < end && *start == '+')
        ++start;
    const auto result = std::from_chars(start, end, value);
    if (result.ec == std::errc::invalid_argument)
        return false;
    // Out of range: the C library gives infinity (or zero for an underflow); from_chars leaves the value.
    if (result.ec == std::errc::result_out_of_range) {
        // A second reading as double tells the two cases apart: 1e39 narrows to infinity and 1e-50
        // to zero. As a resistance, either is refused by the row checks in ParseReferenceTable.
        double wide = 0.0;
        std::from_chars(start, end, wide);
        value = static_cast<float>(wide);
    }
    p = result.ptr;
    return true;
}

// The whole file, when it is a regular file of sensible size; else an error text.
QString readWholeFile(const QString& path, QByteArray& data) {
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the file
    // type can be checked. O_NOCTTY keeps a terminal device from becoming the controlling
    // terminal.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("%1: cannot be opened (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    QString error;
    // Checks the open descriptor rather than the path, so the file examined is the one that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = QStringLiteral("%1: not a regular file").arg(path);
    } else if (info.st_size > kMaxFileSize) {
        error = QStringLiteral("%1: %2 bytes, far too large for a table").arg(path).arg(info.st_size);
    } else {
        // An empty file passes through without an error here; ParseReferenceTable then reports it
        // as having 0 lines.
        data.resize(static_cast<qsizetype>(info.st_size));
        qsizetype total = 0;
        while (total < data.size()) {
            const ssize_t n = ::read(fd, data.data() + total, static_cast<std::size_t>(data.size() - total));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the file became shorter after its size was taken. That counts as an
            // error, since the rest of the buffer holds no file data.
            if (n <= 0) {
                error = QStringLiteral("%1: cannot be read").arg(path);
                break;
            }
            total += n;
        }
    }
    ::close(fd);
    return error;
}

} // namespace

QString LoadReferenceTable(const QString& path, ResistanceTable& table) {
    QByteArray data;
    const QString openError = readWholeFile(path, data);
    if (!openError.isEmpty()) {
        table.usable = false;
        return openError;
    }
    return ParseReferenceTable(data, path, table);
}

QString ParseReferenceTable(const QByteArray& data, const QString& path, ResistanceTable& table) {
    QString error;
    // Keeps only the first fault, since one bad line often causes more after it. Parsing still
    // goes on and fills the remaining rows. Rows count from 0, reported lines from 1.
    const auto damaged = [&](int row, const QString& what) {
        if (error.isEmpty())
            error = QStringLiteral("%1, line %2: %3").arg(path).arg(row + 1).arg(what);
    };
    int row = 0;
    qsizetype start = 0;
    while (row < kTableRows && start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        // A table line ends with its line break: a last line without one is where a cut file ends, and
        // its last number may have lost digits ("1.760" read as "1").
        const bool ended = end >= 0;
        if (!ended)
            end = data.size();
        const char* p = data.constData() + start;
        const char* lineEnd = data.constData() + end;
        start = end + 1;

        float temperature = 0.0f;
        float resistance = 0.0f;
        // Both scans stop at this line's end, so a missing second number cannot be taken from the
        // next line. A number that is not read stays 0 in the row.
        bool twoNumbers = scanFloat(p, lineEnd, temperature) && scanFloat(p, lineEnd, resistance);
        // Trailing blanks are allowed, and they include the carriage return, so files with CR LF
        // line ends pass. Anything else left on the line makes it unsound.
        while (p < lineEnd && isBlank(*p))
            ++p;
        twoNumbers = twoNumbers && p == lineEnd;
        table.rows[row] = {static_cast<double>(temperature), static_cast<double>(resistance)};

        if (!twoNumbers) {
            damaged(row, QStringLiteral("not two numbers"));
        } else if (!ended) {
            damaged(row, QStringLiteral("the line has no end, the file may be cut"));
        } else if (!std::isfinite(temperature) || !std::isfinite(resistance)) {
            // Has to be tested before the temperature: a NaN compares false with everything and
            // would slip through the tolerance check.
            damaged(row, QStringLiteral("a number that is not finite"));
        } else if (std::fabs(temperature - (-30.0 + 0.1 * row)) > 0.01) {
            // Row 300, for example, must read 0.0. The tolerance of 0.01 absorbs single-precision
            // rounding yet is far below the 0.1 step, so a missing or repeated line shows up at
            // once.
            damaged(row, QStringLiteral("temperature %1 where %2 belongs")
                             .arg(static_cast<double>(temperature), 0, 'f', 1)
                             .arg(-30.0 + 0.1 * row, 0, 'f', 1));
        } else if (!(resistance > 0.0f)) {
            damaged(row, QStringLiteral("resistance %1 is not positive").arg(static_cast<double>(resistance)));
        } else if (row > 0 && !(table.rows[row].tableResistance < table.rows[row - 1].tableResistance)) {
            // Equal neighbours are refused too; the fall must be strict.
            damaged(row,
                    QStringLiteral("resistance %1 is not below the line before").arg(static_cast<double>(resistance)));
        }
        ++row;
    }
    // A short file is reported only when no line fault was found, so the more precise message
    // wins.
    if (row < kTableRows && error.isEmpty())
        error = QStringLiteral("%1: %2 lines, %3 needed").arg(path).arg(row).arg(kTableRows);
    table.refreshOrder();
    table.usable = error.isEmpty();
    return error;
}

QString CheckReferenceTableOrder(ReferenceTables& tables, const QString& folder) {
    // A table that failed on its own already has its message, and its rows may be incomplete, so
    // no comparison is made.
    if (!tables.low.usable || !tables.middle.usable || !tables.high.usable)
        return QString();
    for (int row = 0; row < kTableRows; ++row) {
        const double low = tables.low.rows[row].tableResistance;
        const double middle = tables.middle.rows[row].tableResistance;
        const double high = tables.high.rows[row].tableResistance;
        if (low < middle && middle < high)
            continue;
        // Which file is the wrong one cannot be told: none of the three is used.
        tables.low.usable = false;
        tables.middle.usable = false;
        tables.high.usable = false;
        const QString dir = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        return dir + QStringLiteral("low.txt, ") + dir + QStringLiteral("middle.txt, ") + dir +
               QStringLiteral("high.txt, line %1: resistances %2, %3, %4 are not in the order low < middle < high "
                              "(files swapped?)")
                   .arg(row + 1)
                   .arg(low)
                   .arg(middle)
                   .arg(high);
    }
    return QString();
}

QString LoadReferenceTables(const QString& programDirectory, ReferenceTables& tables) {
    const QString folder = programDirectory + QStringLiteral("/reftable");
    EnsureFolder(folder);
    QStringList errors;
    // All three files are tried even after a failure, so the user sees every problem at once.
    for (const auto& [name, table] : {std::pair<const char*, ResistanceTable*>{"high.txt", &tables.high},
                                      {"middle.txt", &tables.middle},
                                      {"low.txt", &tables.low}}) {
        const QString error = LoadReferenceTable(folder + QLatin1Char('/') + QLatin1String(name), *table);
        if (!error.isEmpty())
            errors.append(error);
    }
    // Must follow the loop, because the check relies on the `usable` flags set there.
    if (const QString order = CheckReferenceTableOrder(tables, folder); !order.isEmpty())
        errors.append(order);
    return errors.join(QLatin1Char('\n'));
}
