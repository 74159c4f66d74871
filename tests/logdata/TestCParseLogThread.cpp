/*
 * Checks the background thread that scans the data folder for a page. Each test writes files,
 * gives the thread a FakePage with the two lists and their lock, posts rescan requests and waits
 * for UM_LOG_INDEX_READY events. Those events are counted as the test's event loop runs, which
 * QTRY_COMPARE sees to while it waits. Once the expected count is reached, the lists are read
 * under the lock.
 */
#include "logdata/CParseLogThread.h"
#include "logdata/LogFileFixture.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QMutexLocker>
#include <QTest>

// Stands in for the history page: owns the lists and the lock, and counts the finished scans.
class FakePage : public QObject {
public:
    QMutex lock;
    QList<LogIndexEntry> scanList;
    QList<LogIndexEntry> displayList;
    int ready = 0;

    QStringList displayedNames() {
        QMutexLocker locker(&lock);
        QStringList names;
        for (const LogIndexEntry& row : displayList)
            names << row.fileName;
        names.sort();
        return names;
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == UserMessage::UM_LOG_INDEX_READY) {
            ++ready;
            return true;
        }
        return QObject::event(event);
    }
};

class TestCParseLogThread : public QObject {
    Q_OBJECT

private slots:
    void init();
    void scanFillsBothListsAndReports();
    void queuedRequestsNeverDuplicateRows();
    void deletedDataFolderIsMadeAgain();
    void quitsWithRequestsStillQueued();
};

void TestCParseLogThread::init() {
    QDir(dataRoot()).removeRecursively();
}

void TestCParseLogThread::scanFillsBothListsAndReports() {
    QVERIFY(writeTestLog(dataFolder(), QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), TestLog()));
    QVERIFY(writeJunkFile(dataFolder() + QStringLiteral("/short.bin"), 100));

    // Declared before the thread and so destroyed after it: the thread works with references to
    // the page's lock and lists.
    FakePage page;
    CParseLogThread thread(page.lock, page.scanList, page.displayList, &page);
    thread.postRescan(); // before the loop runs: handled once it starts
    thread.start();
    QTRY_COMPARE(page.ready, 1);
    QCOMPARE(page.displayedNames(),
             QStringList({QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), QStringLiteral("short.bin")}));
    // Locked only now, because displayedNames above takes the same mutex, which is not recursive;
    // holding it across that call would deadlock.
    QMutexLocker locker(&page.lock);
    QCOMPARE(page.scanList.size(), 2);
}

void TestCParseLogThread::queuedRequestsNeverDuplicateRows() {
    for (int i = 0; i < 30; ++i)
        QVERIFY(writeTestLog(dataFolder(), QStringLiteral("%1.bin").arg(i, 3, 10, QLatin1Char('0')), TestLog()));

    FakePage page;
    CParseLogThread thread(page.lock, page.scanList, page.displayList, &page);
    thread.start();
    for (int i = 0; i < 3; ++i)
        thread.postRescan();
    // Each request gives its own report, so three scans have run over the same 30 files. Scans
    // that appended to the lists instead of replacing their rows would leave 90.
    QTRY_COMPARE(page.ready, 3);
    QCOMPARE(page.displayedNames().size(), 30);
    QMutexLocker locker(&page.lock);
    QCOMPARE(page.scanList.size(), 30);
}

void TestCParseLogThread::deletedDataFolderIsMadeAgain() {
    QVERIFY(writeTestLog(dataFolder(), QStringLiteral("a.bin"), TestLog()));
    FakePage page;
    CParseLogThread thread(page.lock, page.scanList, page.displayList, &page);
    thread.start();
    thread.postRescan();
    QTRY_COMPARE(page.ready, 1);
    QCOMPARE(page.displayedNames().size(), 1);

    QVERIFY(QDir(dataRoot()).removeRecursively());
    thread.postRescan();
    QTRY_COMPARE(page.ready, 2);
    QVERIFY(page.displayedNames().isEmpty());
    QVERIFY(QFileInfo(dataFolder()).isDir());
}

void TestCParseLogThread::quitsWithRequestsStillQueued() {
    for (int i = 0; i < 50; ++i)
        QVERIFY(writeTestLog(dataFolder(), QStringLiteral("%1.bin").arg(i), TestLog()));
    FakePage page;
    {
        CParseLogThread thread(page.lock, page.scanList, page.displayList, &page);
        thread.start();
        for (int i = 0; i < 100; ++i)
            thread.postRescan();
    } // joins here: the scan under way ends, the rest are dropped
    // Reports sent before the thread ended may still wait in the page's queue; they are delivered
    // here so that the count is complete. A thread that worked off its whole queue before ending
    // would reach 100.
    QCoreApplication::processEvents();
    QVERIFY(page.ready < 100);
}

QTEST_GUILESS_MAIN(TestCParseLogThread)
#include "TestCParseLogThread.moc"
