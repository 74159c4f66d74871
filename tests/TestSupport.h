#pragma once

#include "config/ReferenceTableFile.h"
#include "logdata/ResistanceTable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QString>
#include <QtGlobal>

#include <ctime>
#include <memory>

namespace TestSupport {

// Local time follows TZ: tests set it themselves so they pass on any machine.
inline void setTimeZone(const char* zone) {
    qputenv("TZ", QByteArray(zone));
    tzset();
}

// Gives an environment variable back the value it has now (or unsets it again) when the returned guard
// goes, so that a test that changes it leaves the next one the environment it found.
inline auto restoreEnvironmentAtExit(const char* name) {
    return qScopeGuard([name, saved = qgetenv(name)] {
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    });
}

// The program folder of the build (executables and reftable/): CTest names it, TestEnvironment.cpp sets it
// for a test started by hand, and a test program sits in it anyway.
inline QString binDir() {
    const QString dir = qEnvironmentVariable("OLVIX_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

// The shipped reference tables, as the programs load them. Ends the test run with a message when they
// cannot be read: tests on all-zero tables would only check made-up temperatures.
inline std::unique_ptr<ReferenceTables> shippedTables() {
    auto tables = std::make_unique<ReferenceTables>();
    const QString problems = LoadReferenceTables(binDir(), *tables);
    if (!problems.isEmpty())
        qFatal("The reference tables could not be read from %s/reftable (build the target olvix_reftables):\n%s",
               qPrintable(binDir()), qPrintable(problems));
    return tables;
}

} // namespace TestSupport

// QTEST_MAIN for tests that also run by hand from the build folder without a display: the offscreen
// platform unless another one is asked for. The test includes <QApplication>.
#define OLVIX_TEST_MAIN(TestClass)                                                                                     \
    int main(int argc, char** argv) {                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
