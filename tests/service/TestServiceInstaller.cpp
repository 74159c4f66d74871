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
    static ServiceInstaller::Options options(const QString& root, const QString& executable = QString()) {
        ServiceInstaller::Options o;
        o.systemRoot = root;
        o.executablePath = executable.isEmpty() ? QStringLiteral("/opt/my olvix/OlvixService") : executable;
        o.privileged = false;
        return o;
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString enableLink(const QString& root) {
        return root + QStringLiteral("/etc/systemd/user/graphical-session.target.wants/") + ServiceUnit::unitName();
    }

    static bool haveSystemctl() {
        return QFileInfo(QStringLiteral("/usr/bin/systemctl")).isExecutable() ||
               QFileInfo(QStringLiteral("/bin/systemctl")).isExecutable();
    }

private slots:
    void init() {
        if (!haveSystemctl())
            QSKIP("systemctl is not installed");
    }

    void installWritesUnitRuleAndLink() {
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path()));
        QVERIFY(!installer.isInstalled());
        QVERIFY2(installer.install(false), qPrintable(installer.error() + QLatin1Char(' ') + installer.detail()));
        QCOMPARE(installer.unitPath(), root.path() + QStringLiteral("/etc/systemd/user/OlvixService.service"));
        QCOMPARE(installer.rulePath(), root.path() + QStringLiteral("/etc/udev/rules.d/70-olvix-logger.rules"));
        QCOMPARE(read(installer.unitPath()),
                 ServiceUnit::unitText(QStringLiteral("\"/opt/my olvix/OlvixService\""), false).toUtf8());
        QCOMPARE(read(installer.rulePath()), ServiceUnit::udevRuleText());
        QCOMPARE(installer.autostartPath(), root.path() + QStringLiteral("/etc/xdg/autostart/olvix-service.desktop"));
        QCOMPARE(read(installer.autostartPath()),
                 ServiceUnit::autostartText(QStringLiteral("\"/opt/my olvix/OlvixService\"")).toUtf8());
        QCOMPARE(QFileInfo(installer.unitPath()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                    QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Enabled for every user: the link that makes each graphical session want it.
        QVERIFY(QFileInfo(enableLink(root.path())).isSymLink());
        QCOMPARE(QFile::symLinkTarget(enableLink(root.path())),
                 QStringLiteral("/etc/systemd/user/") + ServiceUnit::unitName());
        QVERIFY(installer.isInstalled());
    }

    // A second installation replaces the first: another program path, another start.
    void installTwiceReplaces() {
        QTemporaryDir root;
        QVERIFY(ServiceInstaller(options(root.path(), QStringLiteral("/opt/old/OlvixService"))).install(true));
        ServiceInstaller second(options(root.path(), QStringLiteral("/opt/new/OlvixService")));
        QVERIFY(second.install(false));
        const QByteArray unit = read(second.unitPath());
        QVERIFY(unit.contains("ExecStart=/opt/new/OlvixService\n"));
        QVERIFY(!unit.contains("/opt/old/"));
        QVERIFY(!unit.contains("ExecStartPre"));
        QVERIFY(QFileInfo(enableLink(root.path())).isSymLink());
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
        QVERIFY2(installer.uninstall(), qPrintable(installer.detail()));
        QVERIFY(!QFileInfo::exists(installer.autostartPath()));
    }

    void uninstallWithoutInstallationDoesNothing() {
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path()));
        QVERIFY(installer.uninstall());
        QVERIFY(installer.error().isEmpty());
        QVERIFY(QDir(root.path()).isEmpty());
    }

    // The live system without root rights: nothing is touched.
    void notRootOnTheLiveSystem() {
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
        QVERIFY2(installer.detail().contains(root.path()), qPrintable(installer.detail()));
    }

    void pathThatCannotBeNamed() {
        QTemporaryDir root;
        ServiceInstaller installer(options(root.path(), QStringLiteral("/opt/a\nb/OlvixService")));
        QVERIFY(!installer.install(false));
        QCOMPARE(installer.error(), QStringLiteral("Couldn't create service"));
        QVERIFY(!installer.isInstalled());
    }
};

QTEST_GUILESS_MAIN(TestServiceInstaller)
#include "TestServiceInstaller.moc"
