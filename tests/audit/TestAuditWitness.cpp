#include "AuditFixture.h"
#include "TestSupport.h"
#include "audit/AuditCheck.h"
#include "audit/AuditFiles.h"
#include "audit/AuditRecord.h"
#include "audit/AuditTrail.h"
#include "audit/AuditWitness.h"
#include "logdata/DownloadFingerprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

using namespace AuditFixture;

// The trail against the system journal: a journal that holds the heads shows a trail rewritten whole
// (every hash after the change worked out again), cut, or removed and started again, none of which the
// chain can show by itself.
class TestAuditWitness : public QObject {
    Q_OBJECT

private:
    QProcess m_journald;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;

    bool append(const char* action, const QJsonObject& facts) {
        QString error;
        const bool ok = AuditTrail(m_root, QStringLiteral("olvix-cli")).append(action, facts, &error);
        if (!ok)
            qWarning("append failed: %s", qPrintable(error));
        return ok;
    }
    int witnessed() const {
        std::vector<AuditWitnessEntry> entries;
        QString error;
        return journalWitnesses(m_root, entries, &error) ? static_cast<int>(entries.size()) : -1;
    }
    QString file() const { return m_root + QStringLiteral("/audit/") + yearFile(thisYear()); }

    // The adversary's rewrite: a fact of line `index` changed and every prev after it worked out again,
    // so that the chain is whole once more.
    void rewriteFrom(int index) {
        QByteArrayList all = lines(file());
        QString prev = index == 0 ? auditChainStart() : sha256Hex(all.at(index - 1));
        for (int i = index; i < all.size(); ++i) {
            AuditRecord record;
            QVERIFY(record.parse(all.at(i)));
            if (i == index)
                record.facts.insert(QStringLiteral("serial"), QStringLiteral("FORGED"));
            record.prev = prev;
            all[i] = record.toLine();
            prev = sha256Hex(all.at(i));
        }
        QVERIFY(writeFile(file(), joined(all)));
    }

private slots:
    void initTestCase() {
        qputenv("OLVIX_AUDIT_JOURNAL", "on");
        // The library drops an entry without a word when no journal listens: the socket must be there.
        const auto journalTakes = [] {
            return QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket")) &&
                   sd_journal_print(LOG_DEBUG, "olvix audit witness test") >= 0;
        };
        if (!journalTakes()) {
            // No journal runs here (a container, or one left only its socket): start one, as root only.
            if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/lib/systemd/systemd-journald")))
                QSKIP("no system journal runs here, and none can be started");
            QFile::remove(QStringLiteral("/run/systemd/journal/socket"));
            QDir().mkpath(QStringLiteral("/run/systemd/journal"));
            m_journald.start(QStringLiteral("/lib/systemd/systemd-journald"), {});
            QVERIFY(m_journald.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(journalTakes(), 30000);
        }
        // A journal just started may take entries before it keeps them: a head of a root of its own must
        // be read back before the cases begin.
        const QTemporaryDir probe;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                witnessInJournal(probe.path(), sha256Hex("probe"));
                std::vector<AuditWitnessEntry> entries;
                QString error;
                return journalWitnesses(probe.path(), entries, &error) && !entries.empty();
            }(),
            30000);
    }

    void cleanupTestCase() {
        if (m_journald.state() != QProcess::NotRunning) {
            m_journald.terminate();
            m_journald.waitForFinished(10000);
        }
    }

    // A root of its own for each case (a new path, so no head of another case is met), a download and
    // three records, each head seen in the journal.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->path();
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Data")));
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "t.txt"}}));
        QVERIFY(writeFile(m_root + QStringLiteral("/Data/A.bin"), QByteArray(16384, 'a')));
        QVERIFY(append(kAuditDownloadSaved,
                       {{"serial", "S1"}, {"file", "A.bin"}, {"sha256", sha256Hex(QByteArray(16384, 'a'))}}));
        QVERIFY(append(kAuditLoggerCleared, {{"serial", "S1"}, {"readingsBefore", 10}}));
        QTRY_COMPARE_WITH_TIMEOUT(witnessed(), 3, 30000); // a head for each append
    }

    void untouchedTrailIsWitnessed() {
        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY2(check.intact(), qPrintable(check.findings.join('\n')));
        QCOMPARE(check.witnesses,
                 QStringList{"system journal: 3 head(s) of this trail witnessed, 3 found in the chain"});
    }

    void tampering_data() {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("after");
        QTest::newRow("rewritten from line 3, every hash worked out again") << "rewrite"
                                                                            << "line 2";
        QTest::newRow("the newest record removed") << "cut"
                                                   << "line 3";
        QTest::newRow("removed and started again") << "restart"
                                                   << "its start";
    }

    // The chain alone looks whole after each change; the journal's heads show it, naming the last record
    // the journal saw that is still there.
    void tampering() {
        QFETCH(QString, tamper);
        QFETCH(QString, after);
        if (tamper == "rewrite") {
            rewriteFrom(2);
        } else if (tamper == "cut") {
            QByteArrayList all = lines(file());
            all.removeLast();
            QVERIFY(writeFile(file(), joined(all)));
        } else {
            QVERIFY(QDir(m_root + QStringLiteral("/audit")).removeRecursively());
            QVERIFY(QFile::remove(m_root + QStringLiteral("/Data/A.bin")));
            qputenv("OLVIX_AUDIT_JOURNAL", "off"); // the adversary's own records are not witnessed
            QVERIFY(append(kAuditTemplateLoaded, {{"file", "t.txt"}}));
            qputenv("OLVIX_AUDIT_JOURNAL", "on");
        }
        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY(check.readable);
        QVERIFY(!check.intact());
        // One finding names the first head gone; a second counts them when more than one is gone.
        QCOMPARE(check.findings.size(), tamper == "cut" ? 1 : 2);
        const QString where =
            after.startsWith("line") ? QStringLiteral("audit/%1 %2").arg(yearFile(thisYear()), after) : after;
        QVERIFY2(check.findings.first().startsWith(QStringLiteral("system journal: on ")) &&
                     check.findings.first().endsWith(QStringLiteral("started again after ") + where),
                 qPrintable(check.findings.first()));

        QProcess cli;
        cli.start(TestSupport::binDir() + QStringLiteral("/olvix-cli"), {"audit", "verify", m_root});
        QVERIFY(cli.waitForFinished(60000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(out.contains(QStringLiteral("first finding: ") + check.findings.first()), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestAuditWitness)
#include "TestAuditWitness.moc"
