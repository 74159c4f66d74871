// Every kind of file a save can meet at its destination, for each of the program's own saves: the CSV
// export, the .bin download and config.ini. A link is followed and the file it leads to is replaced
// (the link stays); a folder, FIFO, device or socket is refused with its kind named and left alone; a
// replaced file keeps its mode and owner.

#include "analysis/ReadingsCsv.h"
#include "logdata/BinFile.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Gives a text no save writes when the file cannot be opened, so a missing file and an empty one
// fail a comparison differently.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Mode 0 stands for a name that cannot be looked up; no file type matches it, so S_ISREG is then
// false. With followLinks false the link itself is described, not what it leads to.
struct stat statusOf(const QString& path, bool followLinks) {
    struct stat info {};
    info.st_mode = 0;
    const QByteArray name = QFile::encodeName(path);
    if ((followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        info.st_mode = 0;
    return info;
}

// One of the program's saves: writes to `path`, returns whether it did, the reason in `error`, and in
// `marker` bytes that the written file holds.
using Save = std::function<bool(const QString& path, QString& error, QByteArray& marker)>;

// Picks the save by name; a name other than csv or bin gets the config.ini save. For csv and bin
// the marker is the whole file, for the ini save only the line it adds, so the caller compares
// them differently.
Save saveOf(const QString& writer) {
    if (writer == QLatin1String("csv")) {
        return [](const QString& path, QString& error, QByteArray& marker) {
            std::vector<TemperatureSample> samples(3);
            samples[1].index = 1;
            samples[1].temperature = 4.5;
            samples[2].index = 2;
            samples[2].temperature = 9.1;
            samples[2].alarmState = 1;
            LoggerParameters parameters;
            parameters.programmingTime = 1530619509;
            parameters.logIntervalSeconds = 60;
            // The marker comes from the same formatting function as the file, so this test is
            // about where the bytes land and not about how they are formatted.
            marker = readingsCsv(samples, parameters);
            return writeReadingsCsv(path, samples, parameters, error);
        };
    }
    if (writer == QLatin1String("bin")) {
        return [](const QString& path, QString& error, QByteArray& marker) {
            LoggerImage image{};
            // The cast keeps the low eight bits: byte 37 is 259 - 256 = 3. As 7 is odd, a run of
            // 256 bytes holds every byte value once, zero and line ends included.
            for (std::size_t i = 0; i < image.bytes.size(); ++i)
                image.bytes[i] = static_cast<std::uint8_t>(i * 7);
            marker = QByteArray(reinterpret_cast<const char*>(image.data()), kImageSize);
            return writeBinFile(path, image, &error);
        };
    }
    return [](const QString& path, QString& error, QByteArray& marker) {
        ProfileFile file(path);
        marker = "Company Info=Northwind";
        const bool written =
            file.writeString(QStringLiteral("Olvix"), QStringLiteral("Company Info"), QStringLiteral("Northwind"));
        error = file.lastError();
        return written;
    };
}

// Binding a Unix socket creates its file, and closing the descriptor does not remove it, so the
// save meets a socket that nobody listens on.
bool makeSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The name must leave room for its closing zero, which the zeroed address supplies. A very
    // long temporary directory therefore makes the socket rows fail in their setup.
    if (fd < 0 || name.size() >= int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd); // the socket file stays
    return bound;
}

} // namespace

class TestSaveDestinations : public QObject {
    Q_OBJECT

private slots:
    void destinationKinds_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("kind");
        // The file that ends up written ("" = nothing may be written) and a word the refusal must say.
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("refusalNames");
        // Paths in `written` are relative to the temporary directory. "dest" means the name given
        // is itself replaced; another path means the save went through a link.
        const struct {
            const char* kind;
            const char* written;
            const char* refusalNames;
        } kinds[] = {
            {"regular file", "dest", ""},
            {"symlink", "target", ""},
            {"symlink chain, relative and absolute", "sub/target", ""},
            {"dangling symlink", "sub/created", ""},
            {"0600 file of another owner", "dest", ""},
            {"FIFO", "", "FIFO"},
            {"device node", "", "character device"},
            {"symlink to /dev/null", "", "character device"},
            {"directory", "", "folder"},
            {"socket", "", "socket"},
        };
        // Three writers times ten kinds give thirty rows, each with its own tag, such as "bin,
        // FIFO".
        for (const char* writer : {"csv", "bin", "ini"}) {
            for (const auto& k : kinds) {
                QTest::addRow("%s, %s", writer, k.kind)
                    << QString::fromLatin1(writer) << QString::fromLatin1(k.kind) << QString::fromLatin1(k.written)
                    << QString::fromLatin1(k.refusalNames);
            }
        }
    }

    // Puts a file of the wanted kind at `dest`, records its status, runs one save on it, and then
    // checks the name given, the folders around it and the file written, in that order.
    void destinationKinds() {
        QFETCH(QString, writer);
        QFETCH(QString, kind);
        QFETCH(QString, written);
        QFETCH(QString, refusalNames);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString dest = dir.filePath(QStringLiteral("dest"));
        const QByteArray destName = QFile::encodeName(dest);
        // A failing QVERIFY in here returns from the lambda only: the test is marked as failed,
        // but the rest of its body still runs.
        const auto oldFile = [&](const QString& name) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("old\n") == 4);
        };
        bool otherOwner = false;
        if (kind == QLatin1String("regular file")) {
            oldFile(QStringLiteral("dest"));
        } else if (kind == QLatin1String("symlink")) {
            oldFile(QStringLiteral("target"));
            // A relative target is resolved from the folder that holds the link, not from the
            // working directory of the test.
            QCOMPARE(::symlink("target", destName.constData()), 0);
        } else if (kind.startsWith(QLatin1String("symlink chain"))) {
            oldFile(QStringLiteral("sub/target"));
            // Two steps: dest leads to mid by an absolute path, and mid to sub/target by a
            // relative one. A save that resolves one step only would replace mid and break the
            // chain.
            QCOMPARE(::symlink("sub/target", QFile::encodeName(dir.filePath(QStringLiteral("mid"))).constData()), 0);
            QCOMPARE(
                ::symlink(QFile::encodeName(dir.filePath(QStringLiteral("mid"))).constData(), destName.constData()), 0);
        } else if (kind == QLatin1String("dangling symlink")) {
            // The folder sub exists but the file does not, so following the link has to create
            // sub/created.
            QCOMPARE(::symlink("sub/created", destName.constData()), 0);
        } else if (kind.startsWith(QLatin1String("0600 file"))) {
            oldFile(QStringLiteral("dest"));
            QCOMPARE(::chmod(destName.constData(), 0600), 0);
            // Only root may give a file away; the owner is checked where the test may set one.
            otherOwner = ::chown(destName.constData(), 4321, 4322) == 0;
        } else if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(destName.constData(), 0644), 0);
        } else if (kind == QLatin1String("device node")) {
            // Making a device node needs a privilege, so an ordinary user's run skips these rows
            // instead of failing them.
            if (::mknod(destName.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("device nodes cannot be made here (needs CAP_MKNOD)");
        } else if (kind == QLatin1String("symlink to /dev/null")) {
            QCOMPARE(::symlink("/dev/null", destName.constData()), 0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dest")));
        } else if (kind == QLatin1String("socket")) {
            QVERIFY(makeSocket(dest));
        }
        const struct stat destBefore = statusOf(dest, false);
        // Taken as well because a save that followed the link and renamed a file over the device
        // would change the whole machine, not just this directory.
        const struct stat nullBefore = statusOf(QStringLiteral("/dev/null"), false);

        QString error;
        QByteArray marker;
        const bool ok = saveOf(writer)(dest, error, marker);

        // The name given stays what it was: a link stays a link to the same place, a FIFO a FIFO.
        const struct stat destAfter = statusOf(dest, false);
        // A regular file is left out, since replacing it may give the name a new inode. For the
        // other kinds the same inode shows that the entry was not removed and made again.
        if (written != QLatin1String("dest")) {
            QCOMPARE(destAfter.st_mode & S_IFMT, destBefore.st_mode & S_IFMT);
            QCOMPARE(destAfter.st_ino, destBefore.st_ino);
        }
        QCOMPARE(statusOf(QStringLiteral("/dev/null"), false).st_mode, nullBefore.st_mode);
        // No temporary file is left anywhere the save could have put one.
        for (const QString& folder : {dir.path(), dir.filePath(QStringLiteral("sub"))})
            QVERIFY(
                QDir(folder).entryList({QStringLiteral(".olvix-save-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

        if (written.isEmpty()) {
            QVERIFY2(!ok, qPrintable(kind));
            // The reason must name the kind that was met, such as "FIFO", and also say the general
            // rule.
            QVERIFY2(error.contains(refusalNames) && error.contains(QLatin1String("not a regular file")),
                     qPrintable(error));
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        const QString target = dir.filePath(written);
        // Looked up without following links, so a link put in the target's place would not pass
        // for a regular file.
        const struct stat targetAfter = statusOf(target, false);
        QVERIFY(S_ISREG(targetAfter.st_mode));
        const QByteArray content = contentOf(target);
        // The ini save changes one value in an existing file, so the earlier line "old" must
        // survive beside the new one. Behind a dangling link there was no earlier content to keep.
        if (writer == QLatin1String("ini"))
            QVERIFY2(content.contains(marker) && (kind == QLatin1String("dangling symlink") || content.contains("old")),
                     content.constData());
        else
            QCOMPARE(content, marker);
        if (kind.startsWith(QLatin1String("0600 file"))) {
            // The mask 07777 takes in the set-id and sticky bits, so a save that added one of them
            // would fail here too.
            QCOMPARE(targetAfter.st_mode & 07777, mode_t(0600));
            // Checked only where chown succeeded; otherwise the file belonged to the user running
            // the test from the start.
            if (otherOwner) {
                QCOMPARE(targetAfter.st_uid, uid_t(4321));
                QCOMPARE(targetAfter.st_gid, gid_t(4322));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSaveDestinations)
#include "TestSaveDestinations.moc"
