#include "archive/ArchiveSetting.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestArchiveSetting : public QObject {
    Q_OBJECT

private slots:
    void readsConnection_data();
    void readsConnection();
    void refusesTooLongValue();
    void cliRefusesWithoutUsableSetting_data();
    void cliRefusesWithoutUsableSetting();
};

void TestArchiveSetting::readsConnection_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("holdsPassword");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("key=value") << "host=db.example dbname=olvix user=site1 sslmode=verify-full" << false << true;
    QTest::newRow("service") << "service=olvix" << false << true;
    QTest::newRow("URI without password")
        << "postgresql://site1@db.example:5432/olvix?sslmode=verify-full" << false << true;
    QTest::newRow("passfile") << "host=db passfile=/home/anna/.pgpass" << false << true;
    QTest::newRow("empty: no archive") << "" << false << true;
    QTest::newRow("password keyword") << "host=db user=site1 password=secret" << true << false;
    QTest::newRow("quoted password") << "host=db password='a b'" << true << false;
    QTest::newRow("password in URI") << "postgresql://site1:secret@db.example/olvix" << true << false;
    QTest::newRow("password as URI parameter") << "postgresql://db.example/olvix?password=secret" << true << false;
    QTest::newRow("percent-encoded URI password") << "postgres://site1:%73ecret@db/olvix" << true << false;
    QTest::newRow("unknown keyword") << "host=db passwrd=secret" << false << false;
    QTest::newRow("unterminated quote") << "host='db password=x" << true << false;
    QTest::newRow("not a connection") << "just some words" << false << false;
}

void TestArchiveSetting::readsConnection() {
    QFETCH(QString, value);
    QFETCH(bool, holdsPassword);
    QFETCH(bool, accepted);

    // Texts libpq cannot parse: "holds a password" when they name one, so they are never echoed as fine.
    QCOMPARE(connectionHoldsPassword(value), holdsPassword);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Main]\nLanguage=1\n[Archive]\nConnection=" + value.toUtf8() + "\n");
    file.close();

    ArchiveSetting setting;
    setting.connection = QStringLiteral("left over");
    QString error;
    QCOMPARE(readArchiveSetting(path, setting, &error), accepted);
    if (accepted) {
        QCOMPARE(setting.connection, value);
        QVERIFY(error.isEmpty());
        return;
    }
    QVERIFY(setting.connection.isEmpty());
    QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
    // A refusal never repeats the password.
    QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
    if (connectionHoldsPassword(value))
        QVERIFY2(error.contains(QLatin1String("~/.pgpass")) && error.contains(QLatin1String("pg_service.conf")),
                 qPrintable(error));
    else
        QVERIFY2(error.contains(QLatin1String("cannot be read")), qPrintable(error));
}

// A value longer than the profile reader takes would come back cut, and connect somewhere else.
void TestArchiveSetting::refusesTooLongValue() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Archive]\nConnection=host=db dbname=" + QByteArray(300, 'x') + "\n");
    file.close();
    ArchiveSetting setting;
    QString error;
    QVERIFY(!readArchiveSetting(path, setting, &error));
    QVERIFY2(error.contains(QLatin1String("longer than")), qPrintable(error));
}

void TestArchiveSetting::cliRefusesWithoutUsableSetting_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("message");

    const QByteArray none = "[Main]\nLanguage=1\n";
    const QByteArray password = "[Archive]\nConnection=host=db user=dock1 password=secret\n";
    for (const char* command : {"init", "sync", "query"}) {
        QTest::addRow("%s without a setting", command) << command << none << "no archive is set";
        QTest::addRow("%s with a password", command) << command << password << "~/.pgpass";
    }
}

// No setting and a setting with a password end in a message and exit code 2, before any connection.
void TestArchiveSetting::cliRefusesWithoutUsableSetting() {
    QFETCH(QString, command);
    QFETCH(QByteArray, config);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config);
    file.close();
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NIMBREL_ROOT"), dir.path());
    cli.setProcessEnvironment(environment);
    cli.start(TestSupport::binDir() + QStringLiteral("/olvix-cli"),
              {QStringLiteral("archive"), command, QStringLiteral("--config"), path});
    QVERIFY(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 2);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("secret")), qPrintable(err));
    QVERIFY(!QDir(dir.filePath(QStringLiteral("outbox"))).exists());
}

QTEST_GUILESS_MAIN(TestArchiveSetting)
#include "TestArchiveSetting.moc"
