/*
 * Runs the audit trail against real files: records go in through AuditTrail, the year files under
 * audit are read back, and their lines are checked one by one by verifyChain and as a whole by
 * checkAuditTrail. Before each case init empties the root and makes its Data folder again, and the
 * cases find both through m_root and m_audit. The first append to a fresh root writes two lines,
 * the start record and the one asked for, which is why many expected counts are one higher than
 * the appends made. Several cases rename, cut, link or lock the files by hand, then expect the
 * writer either to carry the chain on or to refuse and leave the bytes as they were.
 */
#include "AuditFixture.h"
#include "TestSupport.h"
#include "audit/AuditCheck.h"
#include "audit/AuditRecord.h"
#include "audit/AuditTrail.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace AuditFixture;

namespace {

// A line that does not parse only logs a warning and yields the record as parse left it, so it is
// the caller's comparisons that have to fail the test.
AuditRecord recordOf(const QByteArray& line) {
    AuditRecord record;
    if (!record.parse(line))
        qWarning("not a record: %s", line.constData());
    return record;
}

// Every line's prev is the SHA-256 of the line before it, across the files given in order.
void verifyChain(const QByteArrayList& all) {
    // 64 zeros stand where the first record has no line before it, so the list must begin with the
    // first line of the whole trail; one that starts later fails at index 0. QCOMPARE returns from
    // this function only: after a mismatch the test counts as failed, but the caller still runs
    // on.
    QString prev = QString(64, QLatin1Char('0'));
    for (int i = 0; i < all.size(); ++i) {
        QCOMPARE(recordOf(all.at(i)).prev, prev);
        // The hash covers the line without its newline, so the lines must be passed on exactly as
        // read.
        prev = sha256Hex(all.at(i));
    }
}

} // namespace

class TestAuditTrail : public QObject {
    Q_OBJECT

private:
    QString m_root;
    QString m_audit;

    // Builds a new AuditTrail for every call, so nothing is carried over in memory: the hash of
    // the line before has to come from the files each time, as it would between separate runs of
    // the program.
    bool append(const QString& action, const QJsonObject& facts, const char* program = "olvix-cli") {
        QString error;
        const bool ok = AuditTrail(m_root, QString::fromLatin1(program)).append(action, facts, &error);
        if (!ok)
            qWarning("append failed: %s", qPrintable(error));
        return ok;
    }

private slots:
    // QtTest calls this before each test function and each data row. Removing the root first
    // matters because a trail left by an earlier case would get no new start record and would
    // shift the line counts.
    void init() {
        m_root = dataRoot();
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Data")));
        m_audit = m_root + QStringLiteral("/audit");
    }

    // The first append starts the trail with the downloads already there; every record carries who,
    // where, what and when, and the SHA-256 of the line before, also after a line longer than the piece
    // the writer reads the end of the file in.
    void chainOverAppends() {
        // The start record has to list the .bin file and leave out notes.txt, which is why both
        // are written before the first append.
        const QByteArray download(16384, '\x5a');
        QVERIFY(writeFile(m_root + QStringLiteral("/Data/0012ABCD_2018-07-03_12-05-09.bin"), download));
        QVERIFY(writeFile(m_root + QStringLiteral("/Data/notes.txt"), "not a download"));
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        // This text makes the second appended line over 10000 bytes long, and the append after it
        // must still hash that line in full to get its prev right.
        const QString longText(10000, QLatin1Char('x'));
        QVERIFY(append(kAuditDownloadSaved, {{"serial", "0012ABCD"}, {"file", "X.bin"}, {"sha256", sha256Hex("x")}}));
        QVERIFY(append(kAuditFailed, {{"operation", "save"}, {"error", longText}}, "Olvix"));
        QVERIFY(append(kAuditLoggerCleared, {{"serial", "0012ABCD"}, {"readingsBefore", 42}}));
        QVERIFY(append(kAuditCsvExported, {{"path", "/tmp/out.csv"}, {"sha256", sha256Hex("y")}}));

        QCOMPARE(QDir(m_audit).entryList(QDir::Files), QStringList{yearFile(thisYear())});
        const QByteArrayList all = lines(m_audit + QLatin1Char('/') + yearFile(thisYear()));
        // Four appends and the start record make five lines: 0 is the start, 1 the saved download,
        // 2 the failure, 3 the cleared logger and 4 the CSV export. The indexes below rely on this
        // order.
        QCOMPARE(all.size(), 5);
        verifyChain(all);

        const AuditRecord started = recordOf(all.at(0));
        QCOMPARE(started.action, QString::fromLatin1(kAuditTrailStarted));
        const QJsonArray downloads = started.facts.value("downloads").toArray();
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads.at(0).toObject().value("file").toString(), "0012ABCD_2018-07-03_12-05-09.bin");
        QCOMPARE(downloads.at(0).toObject().value("sha256").toString(), sha256Hex(download));

        const AuditRecord failed = recordOf(all.at(2));
        QCOMPARE(failed.action, QString::fromLatin1(kAuditFailed));
        QCOMPARE(failed.facts.value("error").toString(), longText);
        QCOMPARE(failed.program, "Olvix");
        QCOMPARE(recordOf(all.at(3)).facts.value("readingsBefore").toInt(), 42);
        const passwd* user = ::getpwuid(::getuid());
        QVERIFY(user != nullptr);
        char host[256] = {};
        // The buffer is zeroed and its last byte is kept out of the call, so the name ends in a
        // NUL even if gethostname has to cut it.
        QCOMPARE(::gethostname(host, sizeof host - 1), 0);
        for (const QByteArray& line : all) {
            const AuditRecord record = recordOf(line);
            QCOMPARE(record.user, QString::fromLocal8Bit(user->pw_name));
            QCOMPARE(record.host, QString::fromLocal8Bit(host));
            QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(record.version).hasMatch(),
                     qPrintable(record.version));
            // The offset is the local one at that time.
            QCOMPARE(record.time.right(6), auditTimeText(QDateTime::currentDateTime()).right(6));
            QVERIFY(record.when() >= before && record.when() <= QDateTime::currentDateTime());
            QVERIFY(!line.contains('\n'));
        }
        // The chain is whole; the one finding is the download that was there before the trail began.
        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY2(check.readable, qPrintable(check.error));
        // The list is compared whole, so a further finding would fail too. X.bin, named in a saved
        // record but never written to Data, must therefore give none.
        QCOMPARE(check.findings, QStringList{QStringLiteral("Data/0012ABCD_2018-07-03_12-05-09.bin: was already in "
                                                            "Data/ when the trail started (audit/%1 line 1): the "
                                                            "trail cannot vouch for it")
                                                 .arg(yearFile(thisYear()))});
        QCOMPARE(check.records, 5);
        QCOMPARE(check.downloads, 1);
    }

    // A new year's file goes on from the last line of the year before; a record of a year before the
    // newest file's (the clock set back) goes into the newest file.
    void chainAcrossYears() {
        const int year = thisYear();
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "a.txt"}, {"sha256", sha256Hex("a")}}));
        // Renaming the file plays the turn of the year: the two lines just written, start and
        // a.txt, now belong to last year. The next append finds no file for this year and has to
        // take its prev from the last line of the older one.
        QVERIFY(QFile::rename(m_audit + '/' + yearFile(year), m_audit + '/' + yearFile(year - 1)));
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "b.txt"}, {"sha256", sha256Hex("b")}}));
        const QByteArrayList last = lines(m_audit + '/' + yearFile(year - 1));
        const QByteArrayList now = lines(m_audit + '/' + yearFile(year));
        QCOMPARE(last.size(), 2);
        QCOMPARE(now.size(), 1);
        verifyChain(last + now);

        // The b.txt record now sits in a file of next year, as if the clock had since been set
        // back. The append must join it there, giving that file two lines, and must not create one
        // for the current year.
        QVERIFY(QFile::rename(m_audit + '/' + yearFile(year), m_audit + '/' + yearFile(year + 1)));
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "c.txt"}, {"sha256", sha256Hex("c")}}));
        QVERIFY(!QFile::exists(m_audit + '/' + yearFile(year)));
        const QByteArrayList future = lines(m_audit + '/' + yearFile(year + 1));
        QCOMPARE(future.size(), 2);
        verifyChain(last + future);
        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY2(check.intact(), qPrintable(check.findings.join('\n') + check.error));
        // The start record, a.txt, b.txt and c.txt, counted over both files.
        QCOMPARE(check.records, 4);
    }

    // Two processes appending at the same moment keep one chain with every record of each, in order.
    void twoProcessesKeepOneChain() {
        constexpr int kEach = 200;
        // Starts the trail before the fork, so the children compete only over ordinary appends and
        // the first two lines are known.
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "first"}, {"sha256", sha256Hex("first")}}));
        // Both start when the parent closes the pipe, so that their appends meet.
        int start[2] = {-1, -1};
        // Used as a starting gate and carries no data: a read on it blocks until the last write
        // end is closed, then returns 0. Each child closes its own copy of the write end, or it
        // would hold the gate shut for itself.
        QCOMPARE(::pipe(start), 0);
        pid_t children[2] = {};
        for (int child = 0; child < 2; ++child) {
            children[child] = ::fork();
            QVERIFY(children[child] >= 0);
            if (children[child] == 0) {
                ::close(start[1]);
                char byte = 0;
                // Only an interrupted read is repeated; end of file returns 0 and ends the loop.
                while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
                }
                // Made after the fork, so each process has a trail object of its own and the two
                // meet only in the files.
                AuditTrail trail(m_root, QStringLiteral("child"));
                for (int i = 0; i < kEach; ++i) {
                    // _exit leaves without running the exit handlers and buffered output inherited
                    // from the parent, which would otherwise run a second time. Status 1 tells the
                    // parent that an append failed.
                    if (!trail.append(kAuditFailed, {{"operation", QString::number(child)}, {"error", i}}))
                        ::_exit(1);
                }
                ::_exit(0);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            // WEXITSTATUS means something only for a normal exit, so a child killed by a signal
            // has to be caught here first.
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        const QByteArrayList all = lines(m_audit + '/' + yearFile(thisYear()));
        // Two lines from before the fork and 200 from each child, 402 in all.
        QCOMPARE(all.size(), 2 + 2 * kEach);
        verifyChain(all);
        // next holds the number expected next from each child. The two may interleave in any way,
        // such as child 0 with 0, child 1 with 0, child 0 with 1, but a lost, doubled or swapped
        // record makes its number differ from next.
        int next[2] = {0, 0};
        for (const QByteArray& line : all.mid(2)) {
            const AuditRecord record = recordOf(line);
            const int child = record.facts.value("operation").toString().toInt();
            QCOMPARE(record.facts.value("error").toInt(), next[child]);
            ++next[child];
        }
        QCOMPARE(next[0], kEach);
        QCOMPARE(next[1], kEach);
        QVERIFY(checkAuditTrail(m_root).intact());
    }

    // left is what the crash left in the year file; notes is how many notes the check must give,
    // and the expected counts of lines and records are worked out from it.
    void startAfterACrash_data() {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<int>("notes");
        QTest::newRow("an empty year file") << QByteArray() << 0;
        QTest::newRow("a cut first line") << QByteArray("{\"time\":\"20") << 1;
    }

    // A crash during the very first append leaves a year file without a record: the next append still
    // starts the trail with the downloads already there.
    void startAfterACrash() {
        QFETCH(QByteArray, left);
        QFETCH(int, notes);
        QVERIFY(writeFile(m_root + QStringLiteral("/Data/A.bin"), QByteArray(16384, 'a')));
        QVERIFY(QDir().mkpath(m_audit));
        QVERIFY(writeFile(m_audit + '/' + yearFile(thisYear()), left));
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "t.txt"}, {"sha256", sha256Hex("t")}}));
        const QByteArrayList all = lines(m_audit + '/' + yearFile(thisYear()));
        // An empty file gives two lines, the start record and t.txt. A cut line gives 2 + 1 * 2 =
        // 4, of which the check below counts 2 + 1 = 3 as records.
        QCOMPARE(all.size(), 2 + notes * 2);
        // Counted from the end because the cut line shifts the front: the last line is t.txt and
        // the start record comes right before it.
        const AuditRecord started = recordOf(all.at(all.size() - 2));
        QCOMPARE(started.action, QString::fromLatin1(kAuditTrailStarted));
        QCOMPARE(started.facts.value("downloads").toArray().size(), 1);
        // The chain is whole; the one finding is the download that was there before the trail began.
        const AuditCheckResult check = checkAuditTrail(m_root);
        QVERIFY2(check.readable, qPrintable(check.error));
        QCOMPARE(check.findings.size(), 1);
        QVERIFY2(check.findings.first().startsWith(QStringLiteral("Data/A.bin: was already in Data/ when the trail "
                                                                  "started")),
                 qPrintable(check.findings.first()));
        // What is left of a crash is reported as a note and not as a finding, so it does not count
        // against the trail.
        QCOMPARE(check.notes.size(), notes);
        QCOMPARE(check.records, 2 + notes);
    }

    // Whatever the umask, the trail is its owner's alone.
    void modesOfANewTrail() {
        // With a umask of 0 the system strips no mode bits, so 0700 and 0600 can only come from
        // the writer itself. The guard puts the old umask back even when a failing check returns
        // early, since the umask belongs to the whole process and later cases run in it.
        const mode_t old = ::umask(0);
        const auto restore = qScopeGuard([old] { ::umask(old); });
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "a.txt"}}));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(m_audit).constData(), &info), 0);
        // 07777 drops the file type bits of st_mode but keeps setuid, setgid and sticky, so none
        // of those may be set either.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QCOMPARE(::stat(QFile::encodeName(m_audit + '/' + yearFile(thisYear())).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    // A trail that others could rewrite, or that leads elsewhere, is refused with the reason; the record
    // goes nowhere, neither into the trail nor where a link points.
    void untrustedTrailIsRefused_data() {
        // The setUp text steers the test: its start, folder or file, picks the path that is
        // changed, and its end says how, with link, owner or an octal mode.
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder is a link") << "folder-link"
                                          << "symbolic link";
        QTest::newRow("folder of another user") << "folder-owner"
                                                << "owned by another user";
        QTest::newRow("folder writable by all") << "folder-0777"
                                                << "writable by other users (mode 0777)";
        QTest::newRow("folder writable by the group") << "folder-0770"
                                                      << "writable by other users (mode 0770)";
        QTest::newRow("year file is a link") << "file-link"
                                             << "symbolic link";
        QTest::newRow("year file of another user") << "file-owner"
                                                   << "owned by another user";
        QTest::newRow("year file writable by all") << "file-0666"
                                                   << "writable by other users (mode 0666)";
    }
    void untrustedTrailIsRefused() {
        QFETCH(QString, setUp);
        QFETCH(QString, reason);
        const struct passwd* nobody = ::getpwnam("nobody");
        if (setUp.endsWith("owner") && (::geteuid() != 0 || nobody == nullptr))
            QSKIP("giving a file to another user needs root and a user nobody");
        // A good trail is made first and copied to elsewhere, so a link leads to a trail with
        // valid content and the refusal can only be about the link.
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "a.txt"}}));
        const QString file = m_audit + '/' + yearFile(thisYear());
        const QString elsewhere = m_root + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        const QByteArray before = contents(file);
        QVERIFY(writeFile(elsewhere + '/' + yearFile(thisYear()), before));
        // The path about to be changed, which the error message must also begin with.
        const QByteArray path = QFile::encodeName(setUp.startsWith("folder") ? m_audit : file);
        if (setUp == "folder-link") {
            QVERIFY(QDir(m_audit).removeRecursively());
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), path.constData()), 0);
        } else if (setUp == "file-link") {
            QVERIFY(QFile::remove(file));
            QCOMPARE(::symlink(QFile::encodeName(elsewhere + '/' + yearFile(thisYear())).constData(), path.constData()),
                     0);
        } else if (setUp.endsWith("owner")) {
            QCOMPARE(::chown(path.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        } else {
            // The digits after the dash are read as octal: "folder-0770" gives "0770" and so mode
            // 0770, the same digits the expected reason shows.
            QCOMPARE(::chmod(path.constData(), mode_t(setUp.mid(setUp.indexOf('-') + 1).toInt(nullptr, 8))), 0);
        }

        QString error;
        QVERIFY(!AuditTrail(m_root, "olvix-cli").append(kAuditTemplateLoaded, {{"file", "b.txt"}}, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.startsWith(QString::fromLocal8Bit(path) + ": "), qPrintable(error));
        QCOMPARE(contents(elsewhere + '/' + yearFile(thisYear())), before);
        // After a link is put in place, file leads to the copy under elsewhere, which has just
        // been compared.
        if (!setUp.endsWith("link"))
            QCOMPARE(contents(file), before);
    }

    // A trail that cannot be written says where and why, and what is there stays as it was.
    void readOnlyFolderFails() {
        QVERIFY(append(kAuditTemplateLoaded, {{"file", "a.txt"}, {"sha256", sha256Hex("a")}}));
        const QString file = m_audit + '/' + yearFile(thisYear());
        const QByteArray before = contents(file);
        QString reason;
        const QString disk = m_root + QStringLiteral("/ro");
        QVERIFY(QDir().mkpath(disk));
        bool mounted = false;
        if (::geteuid() == 0) {
            // Root writes into any folder: a read-only mount refuses it.
            mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1M", "tmpfs", disk}) == 0;
            if (!mounted)
                QSKIP("runs as root and a tmpfs cannot be mounted here");
        }
        // Runs on every way out after this point, including a failed check. A mount left behind
        // would keep init from removing the root for the next case.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute("umount", {disk});
        });
        // Made only after the mount, which would hide anything put into the folder before it. The
        // write must also come before the remount as read-only.
        QVERIFY(QDir().mkpath(disk + "/audit"));
        QVERIFY(writeFile(disk + "/audit/" + yearFile(thisYear()), before));
        if (mounted)
            QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", disk}), 0);
        else
            QVERIFY(QFile(disk + "/audit/" + yearFile(thisYear()))
                        .setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        QVERIFY(!AuditTrail(disk, "olvix-cli").append(kAuditTemplateLoaded, {{"file", "b.txt"}}, &reason));
        const QString path = disk + "/audit/" + yearFile(thisYear());
        // The first text belongs to the read-only mount used for root, the second to the file
        // without write permission used for other users.
        QVERIFY2(reason == path + QStringLiteral(": Read-only file system") ||
                     reason == path + QStringLiteral(": Permission denied"),
                 qPrintable(reason));
        QCOMPARE(contents(path), before);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include below it is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAuditTrail)
#include "TestAuditTrail.moc"
