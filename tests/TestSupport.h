#pragma once

#include "config/ReferenceTableFile.h"
#include "logdata/ResistanceTable.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <ctime>
#include <memory>
#include <utility>

namespace TestSupport {

// Local time follows TZ: tests set it themselves so they pass on any machine.
inline void setTimeZone(const char* zone) {
    qputenv("TZ", QByteArray(zone));
    tzset();
}

// The program folder of the build (executables and reftable/); TestEnvironment.cpp sets it when a test
// is started by hand.
inline QString binDir() {
    return qEnvironmentVariable("OLVIX_BIN_DIR");
}

// The shipped reference tables, as the programs load them. Ends the test run with a message when they
// cannot be read: tests on all-zero tables would only check made-up temperatures.
inline std::unique_ptr<ReferenceTables> shippedTables() {
    auto tables = std::make_unique<ReferenceTables>();
    const QString folder = binDir() + QStringLiteral("/reftable/");
    const std::pair<const char*, ResistanceTable*> files[] = {
        {"high.txt", &tables->high}, {"middle.txt", &tables->middle}, {"low.txt", &tables->low}};
    bool loaded = true;
    for (const auto& [name, table] : files)
        loaded = LoadReferenceTable(folder + QLatin1String(name), *table) && loaded;
    if (!loaded || tables->middle.rows[500].tableResistance <= 0.0)
        qFatal("The reference tables could not be read from %s (build the target olvix_reftables)", qPrintable(folder));
    return tables;
}

} // namespace TestSupport
