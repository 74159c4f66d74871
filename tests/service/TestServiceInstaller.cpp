/*
 * Checks that ServiceInstaller writes, replaces and removes the unit, the udev rule, the autostart
 * entry and the enable link. Each test gets its settings from options(), usually with a temporary
 * folder as the system root, calls install() or uninstall(), and then inspects the files on disk.
 * The expected contents come from ServiceUnit, so the wording of the files is not repeated here.
 * The argument of install() selects the delayed start. A failure shows in error() and detail(),
 * while notes() tells of a rule that was left as found.
 */
#include "service/ServiceInstaller.h"
#include "service/ServiceUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Installation under a folder that stands for "/": the files, the enable link that
// systemctl --global enable makes, replacing, removing.
class TestServiceInstaller : public QObject {
    Q_OBJECT

private:
    // The default path contains a blank, so tests that do not care about the path still cover its
    // quoting. An empty root means the live system. The missing privilege matters only there,
    // which is why the tests with a folder of their own can install.
    static ServiceInstaller::Options options(const QString& root, const QString& executable = QString()) {
        ServiceInstaller::Options o;
        o.systemRoot = root;
        o.executablePath = executable.isEmpty() ? QStringLiteral("/opt/my olvix/OlvixService") : executable;
        o.privileged = false;
        return o;
    }

    // A file that cannot be opened reads as empty, so comparing the result with a text that is not
    // empty also proves that the file exists.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The folder must exist already, as QFile creates files but no folders. A short write counts
    // as a failure.
    static bool write(const QString& path, const QByteArray& content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // systemd starts the units linked in a target's ".wants" folder along with that target, so
    // this link is what being enabled means for the unit.
    static QString enableLink(const QString& root) {
        return root + QStringLiteral("/etc/systemd/user/graphical-session.target.wants/") + ServiceUnit::unitName();
    }

    static bool haveSystemctl() {
        return QFileInfo(QStringLiteral("/usr/bin/systemctl")).isExecutable() ||
               QFileInfo(QStringLiteral("/bin/systemctl")).isExecutable();
    }

private slots:
    // Qt Test calls init() before each test function and each data row, and a skip here skips that
    // test.
    void init() {
        if (!haveSystemctl())
            QSKIP("systemctl is not installed");
    }

    void installWritesUnitRuleAndLink() {
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path()));
        // Shows that the later isInstalled() check owes its result to install() and not to
        // something found before.
        QVERIFY(!installer.isInstalled());
        QVERIFY2(installer.install(false), qPrintable(installer.error() + QLatin1Char(' ') + installer.detail()));
        QCOMPARE(installer.unitPath(), root.path() + QStringLiteral("/etc/systemd/user/OlvixService.service"));
        QCOMPARE(installer.rulePath(), root.path() + QStringLiteral("/etc/udev/rules.d/70-olvix-logger.rules"));
        // The quoted path is written out by hand, so this also checks that the installer quotes
        // the path before it goes into the text.
        QCOMPARE(read(installer.unitPath()),
                 ServiceUnit::unitText(QStringLiteral("\"/opt/my olvix/OlvixService\""), false).toUtf8());
        QCOMPARE(read(installer.rulePath()), ServiceUnit::udevRuleText());
        QCOMPARE(installer.autostartPath(), root.path() + QStringLiteral("/etc/xdg/autostart/olvix-service.desktop"));
        QCOMPARE(read(installer.autostartPath()),
                 ServiceUnit::autostartText(QStringLiteral("\"/opt/my olvix/OlvixService\"")).toUtf8());
        // This is mode 0644. Qt reports the rights of the current user next to those of the owner,
        // and since the test owns the file, both sets appear.
        QCOMPARE(QFileInfo(installer.unitPath()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                    QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Enabled for every user: the link that makes each graphical session want it.
        QVERIFY(QFileInfo(enableLink(root.path())).isSymLink());
        // The target is named as seen from inside the root, without the temporary folder in front.
        // From outside, the link therefore does not lead to the unit just written, so the tests
        // ask isSymLink() and not exists(), which follows the link.
        QCOMPARE(QFile::symLinkTarget(enableLink(root.path())),
                 QStringLiteral("/etc/systemd/user/") + ServiceUnit::unitName());
        QVERIFY(installer.isInstalled());
    }

    // A second installation replaces the first: another program path, another start.
    void installTwiceReplaces() {
        QTemporaryDir root;
        // The first installation uses the delayed start and the second does not, so a leftover
        // ExecStartPre line would show that the old text was not fully replaced.
        QVERIFY(ServiceInstaller(options(root.path(), QStringLiteral("/opt/old/OlvixService"))).install(true));
        ServiceInstaller second(options(root.path(), QStringLiteral("/opt/new/OlvixService")));
        QVERIFY(second.install(false));
        const QByteArray unit = read(second.unitPath());
        QVERIFY(unit.contains("ExecStart=/opt/new/OlvixService\n"));
        QVERIFY(!unit.contains("/opt/old/"));
        QVERIFY(!unit.contains("ExecStartPre"));
        QVERIFY(QFileInfo(enableLink(root.path())).isSymLink());
        // Only the unit itself may be in the folder: no backup or temporary file next to it. The
        // ".wants" entry is a folder and is not counted.
        QCOMPARE(QDir(root.path() + QStringLiteral("/etc/systemd/user")).entryList(QDir::Files).size(), 1);
    }

    void uninstallRemovesEverything() {
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path()));
        QVERIFY(installer.install(false));
        QVERIFY(installer.uninstall());
        QVERIFY(!QFileInfo::exists(installer.unitPath()));
        QVERIFY(!QFileInfo::exists(installer.rulePath()));
        QVERIFY(!QFileInfo::exists(installer.autostartPath()));
        // exists() would be false for a link whose target is gone, even with the link still there;
        // isSymLink() looks at the link itself.
        QVERIFY(!QFileInfo(enableLink(root.path())).isSymLink());
        QVERIFY(!installer.isInstalled());
    }

    // An installation that only its autostart entry is left of still counts, and goes completely.
    void uninstallRemovesALeftAutostartEntry() {
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path()));
        QVERIFY(installer.install(false));
        QVERIFY(QFile::remove(installer.unitPath()));
        QVERIFY(QFile::remove(installer.rulePath()));
        QVERIFY(installer.isInstalled());
        // Files that are already missing must not make the removal fail.
        QVERIFY2(installer.uninstall(), qPrintable(installer.detail()));
        QVERIFY(!QFileInfo::exists(installer.autostartPath()));
    }

    // The rule in /etc: written only where /usr/lib does not hold it, never over or instead of
    // anything but the installer's own copy. "packaged": what <root>/usr/lib/udev/rules.d holds
    // (none, the rule, an older text); "etc": what /etc holds before the installation (none, the
    // rule, an edited copy, a link to /dev/null that masks the rule).
    void adminRuleInEtc_data() {
        const auto row = [](const char* name, const char* packaged, const char* etc, bool own, bool noted) {
            QTest::newRow(name) << QString::fromLatin1(packaged) << QString::fromLatin1(etc) << own << noted;
        };
        QTest::addColumn<QString>("packaged");
        QTest::addColumn<QString>("etc");
        QTest::addColumn<bool>("ownCopyAfterInstall"); // else /etc holds exactly what it held, or nothing
        QTest::addColumn<bool>("noted");

        row("folder, no rule", "none", "none", true, false);
        // A copy with exactly the current text counts as the installer's own, whoever wrote it: it
        // is kept up without a note and removed by uninstall().
        row("folder, own rule", "none", "rule", true, false);
        row("folder, edited rule", "none", "edited", false, true);
        row("folder, masked", "none", "masked", false, true);
        // An older text in the package's folder does not count as holding the rule, so the current
        // one is still written to /etc.
        row("folder, older packaged rule", "older", "none", true, false);
        row("package, no rule", "rule", "none", false, false);
        // With the rule packaged, an own copy in /etc is superfluous, and install() takes it away.
        row("package, own rule", "rule", "rule", false, false);
        // The edited copy stays here as well, but without a note: notes are expected only where
        // the package does not hold the rule.
        row("package, edited rule", "rule", "edited", false, false);
        row("package, masked", "rule", "masked", false, false);
    }

    void adminRuleInEtc() {
        QFETCH(QString, packaged);
        QFETCH(QString, etc);
        QFETCH(bool, ownCopyAfterInstall);
        QFETCH(bool, noted);
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path()));
        const QByteArray rule = ServiceUnit::udevRuleText();
        // The edited text begins with the complete rule. An installer that compared only the
        // beginning would take it for its own copy and delete it.
        const QByteArray edited = rule + "# the lab's second logger\nSUBSYSTEM==\"hidraw\", MODE=\"0666\"\n";
        // Both folders are made beforehand, because neither write() nor QFile::link() creates
        // them.
        QVERIFY(QDir().mkpath(QFileInfo(installer.packagedRulePath()).path()));
        QVERIFY(QDir().mkpath(QFileInfo(installer.rulePath()).path()));
        // The first 40 bytes serve as the older text; all that matters is that it differs from the
        // current rule.
        if (packaged != QLatin1String("none"))
            QVERIFY(write(installer.packagedRulePath(), packaged == QLatin1String("rule") ? rule : rule.left(40)));
        if (etc == QLatin1String("rule") || etc == QLatin1String("edited"))
            QVERIFY(write(installer.rulePath(), etc == QLatin1String("rule") ? rule : edited));
        if (etc == QLatin1String("masked"))
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), installer.rulePath()));
        const bool adminCopy = etc == QLatin1String("edited") || etc == QLatin1String("masked");
        // Reads the disk anew at each call, so it can be asked after every step. For a mask the
        // link's target is compared, since reading through it would just give an empty text. For
        // an edited copy a link is ruled out first, so a file replaced by a link to equal text
        // would fail.
        const auto adminCopyIntact = [&] {
            return etc == QLatin1String("masked")
                       ? QFile::symLinkTarget(installer.rulePath()) == QStringLiteral("/dev/null")
                       : !QFileInfo(installer.rulePath()).isSymLink() && read(installer.rulePath()) == edited;
        };

        QVERIFY2(installer.install(false), qPrintable(installer.error() + QLatin1Char(' ') + installer.detail()));
        QVERIFY(QFileInfo::exists(installer.unitPath()));
        // Three outcomes: the installer's own text, the administrator's copy untouched, or no file
        // at all, as when the package already supplies the rule.
        if (ownCopyAfterInstall)
            QCOMPARE(read(installer.rulePath()), rule);
        else if (adminCopy)
            QVERIFY(adminCopyIntact());
        else
            QVERIFY(!QFileInfo::exists(installer.rulePath()));
        QCOMPARE(installer.notes().size(), noted ? 1 : 0);
        if (noted) {
            QVERIFY2(installer.notes().first().startsWith(installer.rulePath() + QStringLiteral(" is ")),
                     qPrintable(installer.notes().first()));
            QVERIFY2(installer.notes().first().contains(QStringLiteral("left alone")),
                     qPrintable(installer.notes().first()));
        }

        // An upgrade: the package's scripts remove and install again.
        QVERIFY(installer.uninstall());
        // The same object already held a note from install(). Still one is expected, so notes do
        // not pile up from call to call.
        QCOMPARE(installer.notes().size(), noted ? 1 : 0);
        // Without an administrator's copy nothing may remain, not even a dangling link, which
        // exists() alone would miss.
        if (adminCopy)
            QVERIFY(adminCopyIntact());
        else
            QVERIFY(!QFileInfo::exists(installer.rulePath()) && !QFileInfo(installer.rulePath()).isSymLink());
        // A second round, now with the delayed start, shows that the administrator's copy also
        // outlasts repeated installing and removing.
        QVERIFY(installer.install(true));
        QVERIFY(installer.uninstall());
        QVERIFY(!QFileInfo::exists(installer.unitPath()));
        if (adminCopy)
            QVERIFY(adminCopyIntact());
        // Neither an administrator's copy in /etc nor the packaged rule makes the service count as
        // installed.
        QVERIFY(!installer.isInstalled());
        // The package's own rule is the package's: the service leaves it.
        if (packaged != QLatin1String("none"))
            QVERIFY(QFileInfo::exists(installer.packagedRulePath()));
    }

    void uninstallWithoutInstallationDoesNothing() {
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path()));
        QVERIFY(installer.uninstall());
        QVERIFY(installer.error().isEmpty());
        // Removing nothing is a success and must not leave folders behind that were created just
        // to look into them.
        QVERIFY(QDir(root.path()).isEmpty());
    }

    // The live system without root rights: nothing is touched.
    void notRootOnTheLiveSystem() {
        // The empty root together with the missing privilege is what makes install() refuse.
        ServiceInstaller installer(options(QString()));
        QVERIFY(!installer.install(false));
        QCOMPARE(installer.error(), QStringLiteral("Couldn't open service manager"));
        QVERIFY(!installer.detail().isEmpty());
    }

    void unitCannotBeWritten() {
        QTemporaryDir root;
        // "etc" is a file, so no folder can be made under it.
        QFile blocker(root.filePath(QStringLiteral("etc")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ServiceInstaller installer(options(root.path()));
        QVERIFY(!installer.install(false));
        QCOMPARE(installer.error(), QStringLiteral("Couldn't create service"));
        // The detail has to name the place that failed, as the error text itself is the same for
        // other causes.
        QVERIFY2(installer.detail().contains(root.path()), qPrintable(installer.detail()));
    }

    void pathThatCannotBeNamed() {
        QTemporaryDir root;
        // A line break would end the ExecStart= line early, so the path is refused. The message is
        // the same as for a failed write, and afterwards nothing counts as installed.
        ServiceInstaller installer(options(root.path(), QStringLiteral("/opt/a\nb/OlvixService")));
        QVERIFY(!installer.install(false));
        QCOMPARE(installer.error(), QStringLiteral("Couldn't create service"));
        QVERIFY(!installer.isInstalled());
    }
};

QTEST_GUILESS_MAIN(TestServiceInstaller)
#include "TestServiceInstaller.moc"
