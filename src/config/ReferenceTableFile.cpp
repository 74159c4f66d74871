#include "config/ReferenceTableFile.h"

#include "platform/Paths.h"

#include <QFile>

#include <charconv>
#include <cstring>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%f" of the C library, without its locale: skips white space, reads a float.
bool scanFloat(const char*& p, const char* end, float& value) {
    while (p < end && isBlank(*p))
        ++p;
    const char* start = p;
    if (start < end && *start == '+')
        ++start;
    const auto result = std::from_chars(start, end, value);
    if (result.ec == std::errc::invalid_argument)
        return false;
    // Out of range: the C library gives infinity (or zero for an underflow); from_chars leaves the value.
    if (result.ec == std::errc::result_out_of_range) {
        double wide = 0.0;
        std::from_chars(start, end, wide);
        value = static_cast<float>(wide);
    }
    p = result.ptr;
    return true;
}

} // namespace

bool LoadReferenceTable(const QString& path, ResistanceTable& table) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int row = 0;
    while (row < kTableRows && !file.atEnd()) {
        const QByteArray line = file.readLine();
        const char* p = line.constData();
        const char* end = p + line.size();
        float temperature = 0.0f;
        float resistance = 0.0f;
        if (scanFloat(p, end, temperature))
            scanFloat(p, end, resistance);
        table.rows[row] = {static_cast<double>(temperature), static_cast<double>(resistance)};
        ++row;
    }
    table.refreshOrder();
    return true;
}

void LoadReferenceTables(const QString& programDirectory, ReferenceTables& tables) {
    const QString folder = programDirectory + QStringLiteral("/reftable");
    EnsureFolder(folder);
    LoadReferenceTable(folder + QStringLiteral("/high.txt"), tables.high);
    LoadReferenceTable(folder + QStringLiteral("/middle.txt"), tables.middle);
    LoadReferenceTable(folder + QStringLiteral("/low.txt"), tables.low);
}
