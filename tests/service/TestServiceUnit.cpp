/*
 * Checks the texts that ServiceUnit generates: the systemd unit, the autostart entry, the udev
 * rule, and the paths quoted for use in them. Fixed expectations are compared directly. Where it
 * matters how the platform reads a text, it is given to systemd-analyze or desktop-file-validate,
 * and the test is skipped if the tool is missing. Paths for ExecStart= and Exec= are quoted by
 * different rules, so each has its own function and its own table. In both tables an empty result
 * means that the path cannot be expressed.
 */
#include "service/ServiceUnit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The unit file as systemd reads it. systemd-analyze checks it offline, including that ExecStart=
// names an executable that exists: a path quoted or escaped wrongly names another file.
class TestServiceUnit : public QObject {
    Q_OBJECT

private:
    // systemd-analyze --user verify needs a private runtime folder.
    static bool verify(const QString& unitFile, QString* output) {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        // Without the tool there is nothing to object to, so the result is true. A caller that
        // expects a rejection must therefore check for the tool first.
        if (tool.isEmpty())
            return true;
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        process.setProcessEnvironment(environment);
        // Warnings go to the error channel; merged, they reach the caller, who also wants to see
        // them when the exit code is 0.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, {QStringLiteral("--user"), QStringLiteral("verify"), unitFile});
        // A tool that hangs fails the test after 60000 ms, one minute, instead of blocking the
        // run. The QProcess destructor then ends it.
        if (!process.waitForFinished(60000)) {
            *output = QStringLiteral("systemd-analyze did not finish");
            return false;
        }
        *output = QString::fromLocal8Bit(process.readAll());
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // as well.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Collects the key names of the [Service] section alone. Each line starting with "[" switches
    // collecting on or off, so keys of other sections are left out. The name ends at the first
    // "=": "ExecStart=/a=b" gives "ExecStart".
    static QStringList serviceKeys(const QString& text) {
        QStringList keys;
        bool inService = false;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('[')))
                inService = line == QLatin1String("[Service]");
            else if (inService && line.contains(QLatin1Char('=')))
                keys.append(line.section(QLatin1Char('='), 0, 0));
        }
        return keys;
    }

private slots:
    void execPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/olvix/OlvixService"
                               << "/opt/olvix/OlvixService";
        QTest::newRow("blank") << "/opt/my olvix/OlvixService"
                               << "\"/opt/my olvix/OlvixService\"";
        // systemd would replace %h by the home folder; the doubled percent sign stands for a
        // single literal one.
        QTest::newRow("specifier") << "/opt/olvix%h/OlvixService"
                                   << "/opt/olvix%%h/OlvixService";
        // The dollar sign stays as it is in the unit's path, while desktopExecPath() below has to
        // quote and escape it.
        QTest::newRow("variable") << "/opt/$HOME/OlvixService"
                                  << "/opt/$HOME/OlvixService";
        // The semicolon leads to quotes even without a blank in the path, because systemd can read
        // one as a separator between commands.
        QTest::newRow("semicolon") << "/opt/a;b/OlvixService"
                                   << "\"/opt/a;b/OlvixService\"";
        // This row and the four after it expect an empty string: the path is refused, not
        // repaired. The installer's test with a line break in the path shows the result, an
        // installation that fails.
        QTest::newRow("quote") << "/opt/a\"b/OlvixService"
                               << "";
        QTest::newRow("backslash") << "/opt/a\\b/OlvixService"
                                   << "";
        QTest::newRow("apostrophe") << "/opt/it's/OlvixService"
                                    << "";
        QTest::newRow("relative") << "olvix/OlvixService"
                                  << "";
        QTest::newRow("line break") << "/opt/a\nb/OlvixService"
                                    << "";
    }

    void execPath() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ServiceUnit::execPath(path), expected);
    }

    // The unit that names an executable in each kind of folder is accepted and finds that executable.
    void systemdAcceptsTheUnit_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("delayed");
        QTest::newRow("plain") << "olvix" << false;
        QTest::newRow("blank") << "my olvix" << false;
        QTest::newRow("blank, delayed") << "my olvix" << true;
        // If the percent sign were not doubled, or the dollar sign were expanded, the unit would
        // name a folder that does not exist.
        QTest::newRow("specifier and variable") << "olvix%h$HOME" << false;
        // Two blanks in a row show that the path is not split and joined again with a single one.
        QTest::newRow("semicolon and two blanks") << "a; b  c" << false;
    }

    void systemdAcceptsTheUnit() {
        QFETCH(QString, folder);
        QFETCH(bool, delayed);
        // Needed although verify() copes without the tool: it would then return true, and the last
        // check, which expects a rejection, would fail.
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
            QSKIP("systemd-analyze is not installed");
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(folder));
        const QString executable = root.path() + QLatin1Char('/') + folder + QStringLiteral("/OlvixService");
        // Any real program will do, as it is only looked for and not run. QFile::copy() carries
        // the permissions over, so the copy is executable.
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), executable));
        // The file needs the unit's real name, because systemd takes the type of a unit from the
        // suffix.
        const QString unitFile = root.path() + QLatin1Char('/') + ServiceUnit::unitName();
        QFile unit(unitFile);
        QVERIFY(unit.open(QIODevice::WriteOnly));
        unit.write(ServiceUnit::unitText(ServiceUnit::execPath(executable), delayed).toUtf8());
        // Closing writes out what is still buffered; the tool reads the file from disk right
        // afterwards.
        unit.close();
        QString output;
        QVERIFY2(verify(unitFile, &output), qPrintable(output));
        // The tool can print a warning and still exit with 0, so silence is demanded too.
        QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));

        // A wrongly named executable is reported, so the check above can fail.
        QVERIFY(QFile::remove(executable));
        QVERIFY(!verify(unitFile, &output));
    }

    void desktopExecPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/olvix/OlvixService"
                               << "/opt/olvix/OlvixService";
        QTest::newRow("blank") << "/opt/my olvix/OlvixService"
                               << "\"/opt/my olvix/OlvixService\"";
        // In a desktop entry %f would be replaced by a file name, so the percent sign is doubled
        // here as well.
        QTest::newRow("field code") << "/opt/olvix%f/OlvixService"
                                    << "/opt/olvix%%f/OlvixService";
        // The literal stands for two backslashes and the dollar sign in the file. Reading the
        // value as a string turns the two into one, and the quoting rule then turns backslash and
        // dollar sign into a plain dollar sign. With just one backslash in the file, the first
        // step would already use it up.
        QTest::newRow("dollar") << "/opt/$HOME/OlvixService"
                                << "\"/opt/\\\\$HOME/OlvixService\"";
        // The backtick needs the same two levels of escaping as the dollar sign.
        QTest::newRow("backtick") << "/opt/a`b/OlvixService"
                                  << "\"/opt/a\\\\`b/OlvixService\"";
        QTest::newRow("semicolon") << "/opt/a;b/OlvixService"
                                   << "\"/opt/a;b/OlvixService\"";
        QTest::newRow("quote") << "/opt/a\"b/OlvixService"
                               << "";
        QTest::newRow("relative") << "olvix/OlvixService"
                                  << "";
    }

    void desktopExecPath() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ServiceUnit::desktopExecPath(path), expected);
    }

    // The autostart entry is a valid desktop entry, and its Exec= key, read back as a desktop reads it
    // (the file's escapes, then the quoting, then the field codes), runs this executable with "/session".
    void autostartEntry_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "/opt/olvix";
        QTest::newRow("blank") << "/opt/my olvix";
        QTest::newRow("specifier and variable") << "/opt/olvix%h$HOME";
        // Two blanks, a semicolon, parentheses, an ampersand and a backtick in one path: if any of
        // them were left unprotected, the arguments read back would differ.
        QTest::newRow("shell characters") << "/opt/a; b  c(d)&e`f";
    }

    void autostartEntry() {
        QFETCH(QString, folder);
        const QString executable = folder + QStringLiteral("/OlvixService");
        const QString text = ServiceUnit::autostartText(ServiceUnit::desktopExecPath(executable));
        // The line breaks on both sides make this match a whole line and not part of a longer one.
        QVERIFY(text.contains(QLatin1String("\nType=Application\n")));
        // systemd turns autostart entries into units of its own. This key makes it pass over the
        // entry, so a session run by systemd does not start the service a second time beside the
        // unit.
        QVERIFY(text.contains(QLatin1String("\nX-systemd-skip=true\n")));

        QString exec;
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Exec=")))
                exec = line.mid(5);
        QString unescaped;
        // First pass, the escapes of the file: each backslash is dropped and the character after
        // it is kept, whatever it is. Two backslashes and a dollar sign become one backslash and a
        // dollar sign, which is left for the next pass.
        for (qsizetype i = 0; i < exec.size(); ++i) {
            if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            unescaped += exec[i];
        }
        QStringList arguments;
        QString argument;
        bool quoted = false;
        // Tells an argument that has begun from none at all: an empty pair of quotes counts as an
        // argument, while several blanks in a row add nothing.
        bool started = false;
        // Second pass, the quoting: quotes switch the state and are dropped, a backslash counts
        // only inside them, and a blank ends an argument only outside them. So "/opt/my
        // olvix/OlvixService" in quotes, followed by /session, gives two arguments, the first with
        // its blank.
        for (qsizetype i = 0; i < unescaped.size(); ++i) {
            const QChar c = unescaped[i];
            if (quoted && c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
                argument += unescaped[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = !quoted;
                started = true;
            } else if (!quoted && c == QLatin1Char(' ')) {
                if (started)
                    arguments.append(argument);
                argument.clear();
                started = false;
            } else {
                argument += c;
                started = true;
            }
        }
        // The last argument has no blank after it, so the loop has not stored it yet.
        if (started)
            arguments.append(argument);
        // Third pass, the field codes. It comes last because the percent signs are doubled
        // independently of the quoting.
        for (QString& a : arguments)
            a.replace(QLatin1String("%%"), QLatin1String("%"));
        // Comparing the whole list also catches a path split in two or an extra argument.
        QCOMPARE(arguments, (QStringList{executable, QStringLiteral("/session")}));

        // The tool comes last on purpose: where it is missing, everything above has already been
        // checked.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QTemporaryDir dir;
        // The validator also looks at the file name's extension, so the entry is saved under its
        // real name.
        QFile file(dir.filePath(ServiceUnit::autostartName()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validator, {file.fileName()});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        QVERIFY2(process.exitCode() == 0 && output.trimmed().isEmpty(), output.constData());
    }

    void unitText() {
        const QString text = ServiceUnit::unitText(QStringLiteral("/opt/olvix/OlvixService"), false);
        // Whole lines are compared, so a key with a longer value does not pass for the expected
        // one. Of these settings, Restart=on-failure, RestartSec=60 and the start limit belong
        // together: a failed service comes back after a minute, but systemd gives up once three
        // starts have been used within a day.
        for (const char* line :
             {"Description=Temperature record service.", "Type=notify", "ExecStart=/opt/olvix/OlvixService",
              "PartOf=graphical-session.target", "WantedBy=graphical-session.target", "Restart=on-failure",
              "RestartSec=60", "StartLimitIntervalSec=1d", "StartLimitBurst=3", "NoNewPrivileges=yes",
              "ConditionUser=!@system"})
            QVERIFY2(text.split(QLatin1Char('\n')).contains(QLatin1String(line)), line);
        QVERIFY(!text.contains(QLatin1String("ExecStartPre")));

        // If kDelaySeconds were 30, the text would need "ExecStartPre=/bin/sleep 30" and
        // "TimeoutStartSec=120".
        const QString delayed = ServiceUnit::unitText(QStringLiteral("/opt/olvix/OlvixService"), true);
        QVERIFY(delayed.contains(QStringLiteral("\nExecStartPre=/bin/sleep %1\n").arg(ServiceUnit::kDelaySeconds)));
        // The wait counts against the start time-out: it must leave room for the start itself.
        QVERIFY(delayed.contains(QStringLiteral("\nTimeoutStartSec=%1\n").arg(ServiceUnit::kDelaySeconds + 90)));
    }

    // The desktop program runs inside the service's sandbox: the X server's socket in /tmp, the data
    // root in the home folder, the logger's device node and the udev netlink socket must stay in reach.
    void sandboxLeavesTheProgramItsWorld() {
        const QStringList keys = serviceKeys(ServiceUnit::unitText(QStringLiteral("/opt/olvix/OlvixService"), true));
        // Guards the checks below: if the section were not found, the list would be empty and
        // every forbidden key would count as absent.
        QVERIFY(keys.contains(QStringLiteral("ExecStart")));
        // Only the names count, so even a key set to a harmless value fails. Anyone adding one of
        // these to the unit has to check first that the program still reaches all it needs.
        for (const char* key : {"PrivateTmp",
                                "ProtectSystem",
                                "ProtectHome",
                                "ReadOnlyPaths",
                                "InaccessiblePaths",
                                "TemporaryFileSystem",
                                "PrivateDevices",
                                "DevicePolicy",
                                "DeviceAllow",
                                "PrivateUsers",
                                "PrivateNetwork",
                                "RestrictAddressFamilies",
                                "IPAddressDeny",
                                "MemoryDenyWriteExecute",
                                "RestrictNamespaces",
                                "SystemCallFilter",
                                "CapabilityBoundingSet",
                                "RootDirectory",
                                "RootImage",
                                "DynamicUser"})
            QVERIFY2(!keys.contains(QLatin1String(key)), key);
    }

    // The unit's conditions as systemd evaluates them for a user manager of each user: root and the
    // other system users (the login screen's among them) never run the service.
    void conditionsKeepSystemUsersOut_data() {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<bool>("runs");
        QTest::newRow("root") << 0u << false;
        QTest::newRow("system user") << 100u << false;
        // This row and the next mark the border: 999 is still kept out, 1000 is let in.
        QTest::newRow("last system user") << 999u << false;
        QTest::newRow("first ordinary user") << 1000u << true;
        QTest::newRow("ordinary user") << 1990001u << true;
    }

    void conditionsKeepSystemUsersOut() {
        QFETCH(uint, uid);
        QFETCH(bool, runs);
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (tool.isEmpty())
            QSKIP("systemd-analyze is not installed");
        // The conditions are judged for the user who runs the tool. The test's own user needs no
        // preparation; for another one, the test must be root and have setpriv to switch.
        if (uid != ::getuid() && (::geteuid() != 0 || setpriv.isEmpty()))
            QSKIP("needs root and setpriv to evaluate the conditions as another user");
        QStringList conditions;
        // Takes every line that starts with "Condition" straight from the unit, so a condition
        // added later is evaluated here without a change to the test.
        for (const QString& line : ServiceUnit::unitText(QStringLiteral("/opt/olvix/OlvixService"), false).split('\n'))
            if (line.startsWith(QLatin1String("Condition")))
                conditions.append(line);
        // With no conditions at all, the tool would have nothing to evaluate and its exit code
        // would say nothing about the unit.
        QVERIFY(!conditions.isEmpty());

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments = QStringList{tool, QStringLiteral("condition")} + conditions;
        // For another user, setpriv changes the ids and then runs the tool in its place. For 999
        // the command is setpriv --reuid=999 --regid=999 --clear-groups, followed by the tool and
        // the conditions. Clearing the groups keeps root's own from being carried along.
        if (uid == ::getuid())
            process.start(arguments.first(), arguments.mid(1));
        else
            process.start(setpriv,
                          QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                                      QStringLiteral("--clear-groups")} +
                              arguments);
        QVERIFY(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        // Proves that the condition was really evaluated. Otherwise a tool that failed for some
        // other reason would look like a user who is kept out.
        QVERIFY2(output.contains("ConditionUser="), output.constData());
        // The exit code is 0 only if the conditions hold, so it has to agree with the row in both
        // directions.
        QVERIFY2((process.exitCode() == 0) == runs, output.constData());
    }

    void udevRuleIsTheShippedOne() {
        QFile shipped(QStringLiteral(OLVIX_SOURCE_DIR) + QStringLiteral("/resources/udev/") +
                      ServiceUnit::udevRuleName());
        QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(shipped.fileName()));
        // The text in the program and the file in the source tree must be equal byte for byte; a
        // change to one needs the same change to the other.
        QCOMPARE(ServiceUnit::udevRuleText(), shipped.readAll());
        // The tag makes logind give the user at the seat access to the device, so the program can
        // open it without root rights.
        QVERIFY(ServiceUnit::udevRuleText().contains("TAG+=\"uaccess\""));
    }
};

QTEST_GUILESS_MAIN(TestServiceUnit)
#include "TestServiceUnit.moc"
