// A reference table file. Properties: a table that is accepted is sound (1001 finite rows, the
// temperature of each row, resistances positive and falling), so the bisection lookup may run on it,
// and it gives the linear lookup's row for resistances at, between and around its rows; a refused
// table is marked unusable and the reason names the file.

#include "FuzzInput.h"
#include "config/ReferenceTableFile.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const double probe = in.take<double>();
    const QByteArray file = in.rest();
    ResistanceTable table;
    const QString error = ParseReferenceTable(file, QStringLiteral("t.txt"), table);
    FUZZ_CHECK(error.isEmpty() == table.usable);
    if (!error.isEmpty()) {
        FUZZ_CHECK(error.startsWith(QStringLiteral("t.txt")));
        return 0;
    }
    FUZZ_CHECK(table.nonIncreasing);
    for (int r = 0; r < kTableRows; ++r) {
        const TableRow& row = table.rows[static_cast<std::size_t>(r)];
        FUZZ_CHECK(std::isfinite(row.tableTemperature) && std::isfinite(row.tableResistance));
        FUZZ_CHECK(std::fabs(row.tableTemperature - (-30.0 + 0.1 * r)) <= 0.01);
        FUZZ_CHECK(row.tableResistance > 0.0);
        FUZZ_CHECK(r == 0 || row.tableResistance < table.rows[static_cast<std::size_t>(r - 1)].tableResistance);
    }
    const double r0 = table.rows[0].tableResistance;
    for (double r : {probe, r0 * 2.0, r0, table.rows[500].tableResistance, table.rows[1000].tableResistance / 2.0,
                     (table.rows[10].tableResistance + table.rows[11].tableResistance) / 2.0}) {
        const LookupResult fast = lookupTemperature(table, r);
        const LookupResult linear = lookupTemperatureLinear(table, r);
        FUZZ_CHECK(fast.row == linear.row);
        FUZZ_CHECK(fast.temperature == linear.temperature ||
                   (std::isnan(fast.temperature) && std::isnan(linear.temperature)));
    }
    return 0;
}
