// The window with an archive set, against a throw-away PostgreSQL server: a saved download is pushed in
// the background (the save and its notices never wait for the server), the system information page
// tells how many wait, the History page lists the archive and opens a download from it, and the
// window closes at once even when the server does not answer.

#include "BoxRecorder.h"
#include "PgServer.h"
#include "archive/ArchiveClient.h"
#include "archive/ArchiveOutbox.h"
#include "archive/ArchivePushThread.h"
#include "archive/ArchivePusher.h"
#include "archive/ArchiveRecord.h"
#include "device/SimulatedLogger.h"
#include "gui/app/COlvixDlg.h"
#include "gui/pages/history/CDlgStatistics.h"
#include "gui/pages/sysinfo/CDlgSysInfo.h"
#include "logdata/BinFile.h"
#include "logdata/LogFileFixture.h"
#include "platform/Paths.h"
#include "platform/ProfileFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QStringList binFiles() {
    return QDir(dataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestArchiveWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PgServer> m_server;
    QString m_configPath;
    QString m_virtualDir;
    BoxRecorder m_boxes;
    QString m_database;
    int m_databases = 0;

    QString connection() const { return m_server->connection(m_database); }

    COlvixDlg::Options options() const { return {m_configPath, QString()}; }

    void setArchive(const QString& connection) {
        QVERIFY(
            ProfileFile(m_configPath).writeString(QStringLiteral("Archive"), QStringLiteral("Connection"), connection));
    }

    int archivedRows() {
        QString out;
        if (!m_server->psql(QStringLiteral("SELECT count(*) FROM downloads"), &out, m_database))
            return -1;
        return out.toInt();
    }

    // Saves a download from a simulated logger in the window; the notices are shown meanwhile.
    void downloadOnce(COlvixDlg& window, SimulatedLogger& logger) {
        const int before = window.savedFileCount();
        QVERIFY(logger.plug());
        QTRY_COMPARE_WITH_TIMEOUT(window.savedFileCount(), before + 1, 15000);
        logger.unplug();
        QTRY_VERIFY(!window.connection().deviceConnected);
    }

private slots:
    void initTestCase() {
        if (!PgServer::available())
            QSKIP("PostgreSQL 15 is not installed");
        qApp->installEventFilter(&m_boxes);
        qputenv("OLVIX_INSTANCE_NAME",
                QByteArray("olvix-archive-test-") + QByteArray::number(QCoreApplication::applicationPid()));
        qputenv("OLVIX_VIRTUAL_HID", "1");
        m_server = std::make_unique<PgServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_configPath = m_dir->filePath(QStringLiteral("config.ini"));
        m_virtualDir = m_dir->filePath(QStringLiteral("virtual"));
        qputenv("OLVIX_VIRTUAL_HID_DIR", m_virtualDir.toLocal8Bit());
        qputenv("NIMBREL_ROOT", m_dir->filePath(QStringLiteral("root")).toLocal8Bit());
        m_boxes.boxes.clear();
        if (m_server && !m_server->running())
            QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        if (!m_server)
            return;
        // A database of its own for each test: no site may delete from an archive.
        m_database = QStringLiteral("t%1").arg(++m_databases);
        QVERIFY(m_server->psql(QStringLiteral("CREATE DATABASE %1").arg(m_database)));
        ArchiveClient client(connection());
        QString error;
        QVERIFY2(client.open(&error), qPrintable(error));
        QVERIFY2(client.initSchema(nullptr, &error), qPrintable(error));
    }

    void cleanupTestCase() { m_server.reset(); }

    void withoutAnArchiveNothingChanges() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(window.archivePusher() == nullptr);
        QVERIFY(!window.sysInfoPage()->archiveLineShown());
        QVERIFY(!window.statisticsPage()
                     ->findChild<QComboBox*>(QStringLiteral("sourceChoice"))
                     ->isVisibleTo(window.statisticsPage()));
        SimulatedLogger logger(m_virtualDir, 3);
        downloadOnce(window, logger);
        QVERIFY(!QFileInfo::exists(ArchiveOutbox(dataRoot()).folder()) ||
                ArchiveOutbox(dataRoot()).waitingCount() == 0);
    }

    void passwordInTheSettingIsRefusedInWords() {
        setArchive(connection() + QStringLiteral(" password=secret"));
        {
            COlvixDlg window(options());
            QVERIFY(window.OnInitDialog());
            window.show();
            QVERIFY(window.archivePusher() == nullptr);
            QTRY_VERIFY(!m_boxes.boxes.isEmpty());
            QVERIFY2(m_boxes.boxes.last().text.contains(QStringLiteral("~/.pgpass")),
                     qPrintable(m_boxes.boxes.last().text));
        }
    }

    // The server is down while the download is saved: the save and its notices come as always, the
    // download waits in the outbox, and once the server is back it is pushed without another download.
    void downloadIsPushedOnceTheServerIsBack() {
        setArchive(connection());
        ProfileFile(m_configPath).writeInt(QStringLiteral("Olvix"), QStringLiteral("Show infomation timeout"), 300);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        window.archivePusher()->setRetryDelays(300, 1000);
        QTRY_COMPARE(window.sysInfoPage()->archiveText(), QStringLiteral("Archive: all downloads archived"));
        QVERIFY(window.sysInfoPage()->archiveLineShown());

        QVERIFY(m_server->stop());
        SimulatedLogger logger(m_virtualDir, 7);
        QElapsedTimer saving;
        saving.start();
        downloadOnce(window, logger);
        QVERIFY2(saving.elapsed() < 10000, qPrintable(QString::number(saving.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 2, 5000);
        QCOMPARE(m_boxes.boxes[1].title, QStringLiteral("Data read completed"));
        QCOMPARE(binFiles().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(window.sysInfoPage()->archiveText(), QStringLiteral("Archive: 1 download waiting"),
                                  10000);
        // The failed push is told where the line is, and tried again.
        QVERIFY(!window.sysInfoPage()->findChild<QLabel*>(QStringLiteral("archive"))->toolTip().isEmpty());
        QTest::qWait(1500);
        QCOMPARE(ArchiveOutbox(dataRoot()).waitingCount(), 1);

        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QTRY_COMPARE_WITH_TIMEOUT(window.sysInfoPage()->archiveText(),
                                  QStringLiteral("Archive: all downloads archived"), 15000);
        QCOMPARE(archivedRows(), 1);
        QCOMPARE(ArchiveOutbox(dataRoot()).waitingCount(), 0);
        QString stored;
        QVERIFY(m_server->psql(QStringLiteral("SELECT encode(bytes, 'hex') FROM downloads"), &stored, m_database));
        QCOMPARE(QByteArray::fromHex(stored.toLatin1()), fileBytes(dataFolder() + QLatin1Char('/') + binFiles()[0]));
    }

    // What waited when the window closed goes at the next start.
    void whatWaitedFromBeforeGoesAtStart() {
        setArchive(connection());
        QVERIFY(m_server->stop());
        {
            COlvixDlg window(options());
            QVERIFY(window.OnInitDialog());
            SimulatedLogger logger(m_virtualDir, 5);
            downloadOnce(window, logger);
            QTRY_COMPARE_WITH_TIMEOUT(window.sysInfoPage()->archiveText(),
                                      QStringLiteral("Archive: 1 download waiting"), 10000);
        }
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QTRY_COMPARE_WITH_TIMEOUT(window.sysInfoPage()->archiveText(),
                                  QStringLiteral("Archive: all downloads archived"), 15000);
        QCOMPARE(archivedRows(), 1);
    }

    // A push that fails is tried again after a delay that doubles up to the longest; a wake (a new
    // download) pushes at once and starts the delays over.
    void pusherBacksOffAndIsWokenAtOnce() {
        const QString root = m_dir->filePath(QStringLiteral("root"));
        QVERIFY(writeTestLog(m_dir->path(), QStringLiteral("one.bin"), TestLog()));
        QString error;
        QVERIFY2(ArchiveOutbox(root).enqueue(m_dir->filePath(QStringLiteral("one.bin")), &error), qPrintable(error));
        // Nothing listens on port 1: each connection is refused at once.
        ArchivePusher pusher(QStringLiteral("host=127.0.0.1 port=1 dbname=x user=x connect_timeout=5"), root,
                             ReferenceTables(), std::make_shared<std::atomic_bool>(false));
        pusher.setRetryDelays(150, 500);
        QList<qint64> at;
        QStringList errors;
        QElapsedTimer clock;
        clock.start();
        connect(&pusher, &ArchivePusher::reported, this, [&](int waiting, const QString& why) {
            QCOMPARE(waiting, 1);
            at << clock.elapsed();
            errors << why;
        });
        pusher.wake();
        QCOMPARE(at.size(), 1);
        QVERIFY(!errors[0].isEmpty());
        QCOMPARE(pusher.nextDelayMs(), 300);
        QTRY_COMPARE_WITH_TIMEOUT(at.size(), 4, 5000);
        QCOMPARE(pusher.nextDelayMs(), 500);
        // 150, 300, then 500 ms apart (a coarse timer may be up to 5 % early).
        QVERIFY2(at[1] - at[0] >= 135 && at[2] - at[1] >= 270 && at[3] - at[2] >= 450,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(at[0]).arg(at[1]).arg(at[2]).arg(at[3])));
        pusher.wake();
        QCOMPARE(at.size(), 5);
        QCOMPARE(pusher.nextDelayMs(), 300);
        QCOMPARE(ArchiveOutbox(root).waitingCount(), 1);
    }

    // A server that takes the connection and never answers: the window still closes at once.
    void closeDoesNotWaitForAHungServer() {
        // The kernel completes the connection of a listening socket that never accepts.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(silent >= 0);
        const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), length) == 0);
        QVERIFY(::listen(silent, 8) == 0);
        QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        setArchive(
            QStringLiteral("host=127.0.0.1 port=%1 dbname=x user=x connect_timeout=60").arg(ntohs(address.sin_port)));
        QElapsedTimer closing;
        {
            COlvixDlg window(options());
            QVERIFY(window.OnInitDialog());
            SimulatedLogger logger(m_virtualDir, 7);
            downloadOnce(window, logger);
            QTest::qWait(300); // the pusher is in its connection now
            closing.start();
        }
        QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
        // The download still waits for the next start.
        QCOMPARE(ArchiveOutbox(dataRoot()).waitingCount(), 1);
    }

    // The archive's list pages as the Data folder's: 25 rows a page, newest first, numbered on, over the
    // last twelve months unless both query times say otherwise; "Older >" and "< Newer" move by blocks.
    void historyPagesTheArchive() {
        ArchiveClient client(connection());
        QString error;
        QVERIFY2(client.open(&error), qPrintable(error));
        const auto now = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
        // 27 downloads of the last month, one a day, and one of two years ago.
        for (int i = 0; i < 28; ++i) {
            TestLog log;
            log.serialNumber = 0x00A10000u + static_cast<std::uint32_t>(i);
            log.programmingTime = i == 27 ? now - 730u * 86400u : now - static_cast<std::uint32_t>(30 - i) * 86400u;
            const QString name = QStringLiteral("log%1.bin").arg(i);
            QVERIFY(writeTestLog(m_dir->path(), name, log));
            ArchiveRecord record;
            QVERIFY2(archiveRecordFromFile(m_dir->filePath(name), ReferenceTables(), record, &error),
                     qPrintable(error));
            QCOMPARE(client.push(record, &error), ArchiveClient::Push::Stored);
        }
        setArchive(connection());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        CDlgStatistics* page = window.statisticsPage();
        auto* list = page->findChild<QTableWidget*>(QStringLiteral("historyList"));
        auto* older = page->findChild<QPushButton*>(QStringLiteral("archiveOlderButton"));
        auto* newer = page->findChild<QPushButton*>(QStringLiteral("archiveNewerButton"));
        auto* pages = page->findChild<QLineEdit*>(QStringLiteral("pageCountEdit"));
        QVERIFY(!older->isVisibleTo(page));
        page->findChild<QComboBox*>(QStringLiteral("sourceChoice"))->setCurrentIndex(1);
        QVERIFY(older->isVisibleTo(page) && newer->isVisibleTo(page));
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: 27 downloads started since ")));
        QVERIFY2(page->archiveStatus().endsWith(
                     QStringLiteral("(the last 12 months; set both query times for another range)")),
                 qPrintable(page->archiveStatus()));
        QVERIFY(!older->isEnabled() && !newer->isEnabled());
        QCOMPARE(list->rowCount(), 25);
        QCOMPARE(pages->text(), QStringLiteral("2"));
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("00A1001A"));
        QCOMPARE(list->item(24, 1)->text(), QStringLiteral("00A10002"));
        page->findChild<QPushButton*>(QStringLiteral("nextPageButton"))->click();
        QTRY_COMPARE(list->rowCount(), 2);
        QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("currentPageEdit"))->text(), QStringLiteral("2"));
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("26"));
        QCOMPARE(list->item(1, 1)->text(), QStringLiteral("00A10000"));

        // Both query times around the old one: a text query searches that range instead.
        const QDateTime old = QDateTime::currentDateTime().addDays(-730);
        page->findChild<QDateTimeEdit*>(QStringLiteral("startPicker"))->setDateTime(old.addDays(-2));
        page->findChild<QDateTimeEdit*>(QStringLiteral("endPicker"))->setDateTime(old.addDays(2));
        page->findChild<QRadioButton*>(QStringLiteral("deviceSerialRadio"))->click();
        page->findChild<QPushButton*>(QStringLiteral("queryButton"))->click();
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: 1 download started ")));
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("00A1001B"));

        // Blocks of ten: three of them, numbered on, and back.
        page->setArchiveBlockRows(10);
        page->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: downloads 1 to 10, newest first,")));
        QVERIFY(page->archiveStatus().endsWith(QStringLiteral("; older ones: Older >")));
        QVERIFY(older->isEnabled() && !newer->isEnabled());
        QCOMPARE(pages->text(), QStringLiteral("1"));
        older->setFocus();
        QTest::keyClick(older, Qt::Key_Space); // reached and pressed from the keyboard
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: downloads 11 to 20,")));
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("11"));
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("00A10010"));
        QVERIFY(newer->isEnabled());
        older->click();
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: downloads 21 to 27,")));
        QVERIFY(!page->archiveStatus().contains(QLatin1String("Older")));
        QCOMPARE(list->rowCount(), 7);
        QCOMPARE(list->item(6, 1)->text(), QStringLiteral("00A10000"));
        QVERIFY(!older->isEnabled());
        newer->click();
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: downloads 11 to 20,")));
        QCOMPARE(list->item(9, 1)->text(), QStringLiteral("00A10007"));

        // Back to the Data folder: its list again, nothing of the archive's.
        page->findChild<QComboBox*>(QStringLiteral("sourceChoice"))->setCurrentIndex(0);
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(page->archiveStatus().isEmpty());
        QVERIFY(!older->isVisibleTo(page));
    }

    // The History page lists the archive; opening a row writes the download into the Data folder and
    // shows it. A different file of that name in Data is never replaced.
    void historyListsAndOpensTheArchive() {
        setArchive(connection());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        SimulatedLogger logger(m_virtualDir, 11);
        downloadOnce(window, logger);
        QTRY_COMPARE_WITH_TIMEOUT(window.sysInfoPage()->archiveText(),
                                  QStringLiteral("Archive: all downloads archived"), 15000);
        const QString name = binFiles().value(0);
        const QString path = dataFolder() + QLatin1Char('/') + name;
        const QByteArray original = fileBytes(path);
        QCOMPARE(original.size(), 16384);
        QVERIFY(QFile::remove(path));

        CDlgStatistics* page = window.statisticsPage();
        auto* source = page->findChild<QComboBox*>(QStringLiteral("sourceChoice"));
        auto* list = page->findChild<QTableWidget*>(QStringLiteral("historyList"));
        QVERIFY(source->isVisibleTo(page));
        QCOMPARE(source->itemText(1), QStringLiteral("Archive"));
        source->setCurrentIndex(1);
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: 1 download started since ")));
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), name.left(8));
        QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("pageCountEdit"))->text(), QStringLiteral("1"));

        // A query by serial that matches nothing empties the list.
        page->findChild<QRadioButton*>(QStringLiteral("deviceSerialRadio"))->click();
        page->findChild<QLineEdit*>(QStringLiteral("queryEdit"))->setText(QStringLiteral("FFFFFFFF"));
        page->findChild<QPushButton*>(QStringLiteral("queryButton"))->click();
        QTRY_VERIFY(page->archiveStatus().startsWith(QStringLiteral("Archive: 0 downloads started since ")));
        QCOMPARE(list->rowCount(), 0);
        page->findChild<QLineEdit*>(QStringLiteral("queryEdit"))->setText(name.left(8));
        page->findChild<QPushButton*>(QStringLiteral("queryButton"))->click();
        QTRY_COMPARE(list->rowCount(), 1);

        // Another file under that name is kept, and nothing is opened.
        QByteArray other = original;
        other[100] = static_cast<char>(other[100] ^ 0x5A);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(other);
        }
        list->item(0, 0)->setCheckState(Qt::Checked);
        page->findChild<QPushButton*>(QStringLiteral("loadButton"))->click();
        QTRY_VERIFY(page->archiveStatus().contains(QStringLiteral("is not replaced")));
        QCOMPARE(fileBytes(path), other);

        // Without it, the download comes back into Data, byte for byte, and is the one shown.
        QVERIFY(QFile::remove(path));
        page->findChild<QPushButton*>(QStringLiteral("loadButton"))->click();
        QTRY_COMPARE(page->archiveStatus(), QStringLiteral("%1 is in the Data folder and opened").arg(name));
        QCOMPARE(fileBytes(path), original);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(window.logData().image.data()), 16384), original);

        // The server gone: the page says so and answers at once.
        QVERIFY(m_server->stop());
        QElapsedTimer asking;
        asking.start();
        page->findChild<QPushButton*>(QStringLiteral("queryButton"))->click();
        QVERIFY2(asking.elapsed() < 500, qPrintable(QString::number(asking.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(page->archiveStatus().startsWith(QStringLiteral("The archive could not be read: ")),
                                 15000);
        QCOMPARE(list->rowCount(), 0);
    }
};

QTEST_MAIN(TestArchiveWindow)
#include "TestArchiveWindow.moc"
