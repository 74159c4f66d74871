/*
 * Checks how serviceActionFor() reduces a list of arguments to a single action. Every row gives a
 * list and the one action expected, and the rows with several switches pin down a fixed ranking
 * that does not depend on their order on the line. Arguments that match nothing lead to Run and
 * are not an error.
 */
#include "service/ServiceCommandLine.h"

#include <QtTest>

// Needed to carry the enum in a test data column.
Q_DECLARE_METATYPE(ServiceAction)

class TestServiceCommandLine : public QObject {
    Q_OBJECT

private slots:
    void action_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<ServiceAction>("action");
        QTest::newRow("none") << QStringList{} << ServiceAction::Run;
        QTest::newRow("install") << QStringList{"/install"} << ServiceAction::Install;
        QTest::newRow("delaystart") << QStringList{"/delaystart"} << ServiceAction::InstallDelayed;
        QTest::newRow("uninstall") << QStringList{"/uninstall"} << ServiceAction::Uninstall;
        QTest::newRow("session") << QStringList{"/session"} << ServiceAction::Session;
        // The installation's switches come before the session's.
        QTest::newRow("session then uninstall") << QStringList{"/session", "/uninstall"} << ServiceAction::Uninstall;
        // "/install" is searched first, whatever the order on the line.
        QTest::newRow("delaystart then install") << QStringList{"/delaystart", "/install"} << ServiceAction::Install;
        // /delaystart ranks above /uninstall although it comes second here.
        QTest::newRow("uninstall then delaystart")
            << QStringList{"/uninstall", "/delaystart"} << ServiceAction::InstallDelayed;
        QTest::newRow("case-sensitive") << QStringList{"/INSTALL", "/Uninstall"} << ServiceAction::Run;
        // The switch is searched for inside the argument: "--x=/installer" contains "/install",
        // and that suffices.
        QTest::newRow("inside a word") << QStringList{"--x=/installer"} << ServiceAction::Install;
        // The slash is part of the switch, so a bare "install" means nothing.
        QTest::newRow("unknown") << QStringList{"/help", "install"} << ServiceAction::Run;
        // Asking for the usage or the version runs nothing; the service's own switches still decide first.
        QTest::newRow("help") << QStringList{"--help"} << ServiceAction::Help;
        QTest::newRow("-h") << QStringList{"-h"} << ServiceAction::Help;
        QTest::newRow("version") << QStringList{"--version"} << ServiceAction::Version;
        QTest::newRow("help before version") << QStringList{"--version", "--help"} << ServiceAction::Help;
        // Unlike the "inside a word" row above, a longer word that starts with --help does not
        // count.
        QTest::newRow("help only as a whole argument") << QStringList{"--helpful"} << ServiceAction::Run;
        QTest::newRow("install wins over help") << QStringList{"--help", "/install"} << ServiceAction::Install;
    }

    void action() {
        QFETCH(QStringList, arguments);
        QFETCH(ServiceAction, action);
        QCOMPARE(serviceActionFor(arguments), action);
    }
};

QTEST_GUILESS_MAIN(TestServiceCommandLine)
#include "TestServiceCommandLine.moc"
