/*
 * Checks atomic file replacement and the clean-up of leftover temporary files from the outside.
 * Each case works in its own temporary folder, calls the function under test, then compares the
 * result with the file's bytes or the folder's listing. Failures are real ones: a lowered
 * file-size limit for the process, a folder at the target path, or a parent folder that does not
 * exist.
 */
#include "platform/AtomicFileWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a lost file is
// not mistaken for an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QDir::Hidden brings in dot files, so a leftover temporary file shows as an extra name. Sorting
// by name lets two listings be compared directly; subfolders are left out.
QStringList hiddenAndPlainFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Lowers the file-size limit for its lifetime, as `ulimit -f` does, with SIGXFSZ ignored so that a
// write past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        // Only the soft limit changes. The hard limit stays as saved, so the destructor can raise
        // the soft limit again without privileges.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // The limit is restored before the signal handler. The other way round, a write in between
        // could hit the low limit with the default SIGXFSZ action, which ends the process.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

class TestAtomicFileWrite : public QObject {
    Q_OBJECT

private slots:
    void replacesWholeAndKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        QVERIFY(writeFileAtomically(path, QByteArray(50000, 'a')));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Shorter than the 50000 bytes before it, so old bytes left behind the new content would
        // fail the comparison.
        const QByteArray second(16384, 'b');
        QString error;
        QVERIFY(writeFileAtomically(path, second, &error, false));
        QVERIFY(error.isEmpty());
        QCOMPARE(contentOf(path), second);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file-type bits of st_mode and leaves the permission bits to compare.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(hiddenAndPlainFiles(dir.path()), QStringList{QStringLiteral("config.ini")});
    }

    // Every failure leaves the old file exactly as it was and no temporary file behind.
    void failureKeepsTheOldFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sizeLimit");
        // 8192 is half of the 16384 bytes written below, so the limit strikes partway through the
        // data. A limit of -1 in the other rows means none is set.
        QTest::newRow("file-size limit (a full disk alike)") << QStringLiteral("x.bin") << qint64(8192);
        QTest::newRow("target is a folder") << QStringLiteral("folder") << qint64(-1);
        QTest::newRow("folder missing") << QStringLiteral("no/such/x.bin") << qint64(-1);
    }

    void failureKeepsTheOldFile() {
        QFETCH(QString, name);
        QFETCH(qint64, sizeLimit);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString path = dir.filePath(name);
        const QByteArray old("old content");
        // Only x.bin gets old content: the other two targets cannot be written even in
        // preparation.
        if (!name.contains(QLatin1Char('/')) && name != QLatin1String("folder"))
            QVERIFY(writeFileAtomically(path, old));
        const QStringList before = hiddenAndPlainFiles(dir.path());

        QString error;
        bool written = false;
        {
            // The inner scope lifts the limit as soon as the write returns, so the checks and the
            // test's own output run without it.
            std::unique_ptr<FileSizeLimit> limit;
            if (sizeLimit > 0)
                limit = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(sizeLimit));
            written = writeFileAtomically(path, QByteArray(16384, 'n'), &error);
        }
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        if (name == QLatin1String("x.bin"))
            QCOMPARE(contentOf(path), old);
        QCOMPARE(hiddenAndPlainFiles(dir.path()), before);
    }

    void staleTemporaryFilesAreRemoved() {
        QTemporaryDir dir;
        const auto make = [&](const QString& name, int ageSeconds) {
            const QString path = dir.filePath(name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            const time_t when = time(nullptr) - ageSeconds;
            utimbuf times{when, when};
            QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
        };
        make(QStringLiteral(".olvix-save-aB3dE9"), 3600);      // left by a kill: goes
        make(QStringLiteral(".olvix-save-Zz0000"), 0);         // a save running now: stays
        make(QStringLiteral(".olvix-save-aB3dE9x"), 3600);     // not the pattern: stays
        make(QStringLiteral("0012ABCD_2018-07-03.bin"), 3600); // a download: stays
        // Listings leave folders out, so only the count of 1 below shows that this one was not
        // counted as removed.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".olvix-save-folder")));

        QCOMPARE(removeStaleSaveFiles(dir.path()), 1);
        QCOMPARE(hiddenAndPlainFiles(dir.path()),
                 (QStringList{QStringLiteral(".olvix-save-Zz0000"), QStringLiteral(".olvix-save-aB3dE9x"),
                              QStringLiteral("0012ABCD_2018-07-03.bin")}));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFileWrite)
#include "TestAtomicFileWrite.moc"
