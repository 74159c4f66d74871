#include "gui/pages/history/CDlgStatistics.h"
#include "gui/pages/history/JourneyDialog.h"

#include "TestSupport.h"
#include "device/SimulatedTrip.h"
#include "logdata/BinFile.h"
#include "logdata/LogFileFixture.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// Stands in for the main window: counts the switches to the chart page.
class FakeMainWindow : public QObject {
public:
    int showLoadedLog = 0;

protected:
    // The switch request is counted and reported as handled. Other events get the normal QObject
    // treatment.
    bool event(QEvent* event) override {
        if (event->type() == UserMessage::UM_SHOW_LOADED_LOG) {
            ++showLoadedLog;
            return true;
        }
        return QObject::event(event);
    }
};

class TestCDlgStatistics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsWaitForTheFirstScan();
    void emptyFolder();
    void listsValidAndShortFiles();
    void pageCounts_data();
    void pageCounts();
    void pagingStopsAtBothEnds();
    void goClampsThePage_data();
    void goClampsThePage();
    void goWithTextShowsEnterAnInteger();
    void pageCountFieldRestoresItself();
    void timeQueryBounds();
    void textQueries_data();
    void textQueries();
    void cancelShowsEverythingAgain();
    void sortToggles();
    void sortStateSurvivesRescan();
    void oneCheckedRowAtATime();
    void loadOpensTheCheckedRow();
    void loadWithoutCheckedRowOnlySwitches();
    void doubleClickLoadsThatRow();
    void keyboardOpensTheCurrentRow_data();
    void keyboardOpensTheCurrentRow();
    void tabLeavesTheList();
    void rescanRebuildsTheList();
    void journeyOfTheBatchAskedFor();
    void journeyNeedsABatch_data();
    void journeyNeedsABatch();

private:
    void writeLogs(int count);
    void makePage();
    // Looked up on each call and not kept, because m_page is replaced from one test to the next.
    QTableWidget* list() const { return m_page->findChild<QTableWidget*>(QStringLiteral("historyList")); }
    // Finds a control by object name and type. A name that does not match ends the run with that
    // name, which is easier to trace than a null pointer used later.
    template <typename T> T* control(const char* name) const {
        T* widget = m_page->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            qFatal("no control %s", name);
        return widget;
    }
    // Sends a real mouse click, which a disabled button ignores. For that reason makePage() waits
    // for the list before a test clicks anything.
    void click(const char* name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    void clickHeader(int column);
    QString currentPage() const { return control<QLineEdit>("currentPageEdit")->text(); }
    QString pageCount() const { return control<QLineEdit>("pageCountEdit")->text(); }
    QStringList column(int c) const;
    void answerNextMessageBox(QString* text);

    // Declared before m_page, so that it is destroyed after it. The page is given a plain pointer
    // to this window.
    std::unique_ptr<FakeMainWindow> m_mainWindow;
    std::unique_ptr<CDlgStatistics> m_page;
    // Paths passed to the load callback, in order. It stays empty when a page only asks for the
    // switch to the chart.
    QStringList m_loaded;
};

namespace {
constexpr std::uint32_t kBase = 1528000000; // 2018-06-03 04:26:40 UTC
}

void TestCDlgStatistics::initTestCase() {
    TestSupport::setTimeZone("UTC");
}

void TestCDlgStatistics::init() {
    // Qt Test runs init() before every data row too, so each row starts without the files of the
    // one before. The folder has to be made again after the removal, because the tests write into
    // it before a page exists.
    QDir(dataRoot()).removeRecursively();
    QVERIFY(ensureDataFolder());
    m_loaded.clear();
    m_mainWindow = std::make_unique<FakeMainWindow>();
}

void TestCDlgStatistics::cleanup() {
    // The page goes first, since it was given the raw pointer to the window.
    m_page.reset();
    m_mainWindow.reset();
}

// Downloads of serial 00000001 to `count`, one hour apart, the delivery company alternating.
void TestCDlgStatistics::writeLogs(int count) {
    for (int i = 0; i < count; ++i) {
        TestLog log;
        log.serialNumber = static_cast<std::uint32_t>(i + 1);
        // One hour between downloads gives each a different start time. For i = 2 this is kBase +
        // 7200, shown as 2018-06-03_06:26:40. The time also goes into the file name, together with
        // the serial number.
        log.programmingTime = kBase + 3600u * static_cast<std::uint32_t>(i);
        log.deliveryCompany = i % 2 ? QStringLiteral("Odd Co") : QStringLiteral("Even Co");
        QVERIFY(writeTestLog(dataFolder(), binFileName(serialNumberText(log.serialNumber), log.programmingTime), log));
    }
}

void TestCDlgStatistics::makePage() {
    // The callback stands in for opening a log: it notes the path and loads nothing.
    m_page = std::make_unique<CDlgStatistics>(m_mainWindow.get(), [this](const QString& path) { m_loaded << path; });
    m_page->show();
    // The list is enabled once the result of the first scan is shown. Before that the controls
    // ignore clicks and the rows are missing.
    QTRY_VERIFY(list()->isEnabled());
}

void TestCDlgStatistics::clickHeader(int c) {
    QHeaderView* header = list()->horizontalHeader();
    // The middle of the section, well away from its edges, where a press would start resizing the
    // column. The position is in viewport coordinates, so the click goes to the viewport and not
    // to the header itself.
    const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Reads the rows now in the table, which means one page of at most 25 and not the whole result.
QStringList TestCDlgStatistics::column(int c) const {
    QStringList texts;
    for (int r = 0; r < list()->rowCount(); ++r)
        texts << list()->item(r, c)->text();
    return texts;
}

void TestCDlgStatistics::answerNextMessageBox(QString* text) {
    // Call this just before the click that opens the box, because that click blocks until the box
    // is closed. The timer fires once. If no box is open by then, the text stays as it was and the
    // caller's comparison fails. The result has the form "title|text", and the string must outlive
    // the click.
    QTimer::singleShot(0, this, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        *text = box->windowTitle() + QLatin1Char('|') + box->text();
        box->accept();
    });
}

void TestCDlgStatistics::controlsWaitForTheFirstScan() {
    writeLogs(3);
    // No load happens in this test, so the callback may be null. The page is made here and not
    // through makePage(), which would already wait for the scan.
    m_page = std::make_unique<CDlgStatistics>(m_mainWindow.get(), nullptr);
    // Nothing has been delivered yet: the scan result is shown only by the event loop.
    for (const char* name :
         {"loadButton", "homePageButton", "nextPageButton", "goButton", "queryButton", "cancelButton"})
        QVERIFY2(!control<QPushButton>(name)->isEnabled(), name);
    QVERIFY(!list()->isEnabled());
    QVERIFY(!control<QRadioButton>("deviceSerialRadio")->isEnabled());
    QVERIFY(!control<QDateTimeEdit>("startPicker")->isEnabled());
    QVERIFY(!control<QLineEdit>("currentPageEdit")->isEnabled());
    QVERIFY(control<QRadioButton>("startTimeRadio")->isChecked());
    QTRY_VERIFY(list()->isEnabled());
    QVERIFY(control<QPushButton>("queryButton")->isEnabled());
    QVERIFY(control<QRadioButton>("deviceSerialRadio")->isEnabled());
    // The page is never shown in this test, so isVisible() would be false for every control.
    // isHidden() tells whether this button itself was hidden.
    QVERIFY(control<QPushButton>("deleteButton")->isHidden());
    QCOMPARE(list()->rowCount(), 3);
}

void TestCDlgStatistics::emptyFolder() {
    makePage();
    QCOMPARE(list()->rowCount(), 0);
    QCOMPARE(currentPage(), QStringLiteral("1"));
    QCOMPARE(pageCount(), QStringLiteral("0"));
    // With no entries the page count is 0 while the current page still reads 1. Next must not move
    // on from there.
    click("nextPageButton");
    QCOMPARE(currentPage(), QStringLiteral("1"));
    click("lastPageButton");
    // The last page button takes over the page count, which is 0 here. Previous does not go below
    // that, and Go brings the 0 back up to 1.
    QCOMPARE(currentPage(), QStringLiteral("0"));
    QCOMPARE(list()->rowCount(), 0);
    click("previousPageButton");
    QCOMPARE(currentPage(), QStringLiteral("0"));
    click("goButton");
    QCOMPARE(currentPage(), QStringLiteral("1"));
    QCOMPARE(list()->rowCount(), 0);
}

void TestCDlgStatistics::listsValidAndShortFiles() {
    TestLog log;
    log.serialNumber = 0x0012ABCD;
    log.programmingTime = 1530626109;
    // The start column is the programming time plus this offset: 13:55:09 plus 600 s gives
    // 14:05:09. Two readings of 300 s then put the stop time at 14:15:09.
    log.startOffsetSeconds = 600;
    log.samples = 2;
    log.deliveryDate = 1530576000;
    log.deliveryCompany = QStringLiteral("Northwind");
    log.receivingCompany = QStringLiteral("St. Marien");
    log.transportNumber = QStringLiteral("TRK-1");
    QVERIFY(writeTestLog(dataFolder(), QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), log));
    // Too short to be a download, yet it is still listed under its file name without the suffix.
    // The directory made next also ends in .bin and must not be listed, which leaves two rows.
    QVERIFY(writeJunkFile(dataFolder() + QStringLiteral("/zz-short.bin"), 100));
    QVERIFY(QDir(dataFolder()).mkdir(QStringLiteral("x.bin")));
    makePage();
    QCOMPARE(list()->rowCount(), 2);
    clickHeader(1); // serial keys 0 ("zz-short") and 12: a fixed order for the checks below
    QCOMPARE(column(1), QStringList({QStringLiteral("zz-short"), QStringLiteral("0012ABCD")}));
    const QStringList valid = {QStringLiteral("2"),
                               QStringLiteral("0012ABCD"),
                               QStringLiteral("2018-07-03_14:05:09"),
                               QStringLiteral("2018-07-03_14:15:09"),
                               QStringLiteral("Northwind"),
                               QStringLiteral("2018-07-03"),
                               QStringLiteral("St. Marien"),
                               QStringLiteral("TRK-1")};
    for (int c = 0; c < 8; ++c)
        QCOMPARE(list()->item(1, c)->text(), valid[c]);
    // The short file has no readable text fields, so delivery company, receiving company and
    // transport number stay empty instead of showing bytes from the junk.
    for (int c : {4, 6, 7})
        QCOMPARE(list()->item(0, c)->text(), QString());
}

void TestCDlgStatistics::pageCounts_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<int>("lastRows");
    // A page holds 25 rows. Fifty entries fill two pages exactly and must not add an empty third,
    // while one more entry opens a third page with a single row.
    QTest::newRow("50") << 50 << QStringLiteral("2") << 25;
    QTest::newRow("51") << 51 << QStringLiteral("3") << 1;
}

void TestCDlgStatistics::pageCounts() {
    QFETCH(int, entries);
    QFETCH(QString, pages);
    QFETCH(int, lastRows);
    writeLogs(entries);
    makePage();
    QCOMPARE(pageCount(), pages);
    QCOMPARE(list()->rowCount(), 25);
    QCOMPARE(list()->item(0, 0)->text(), QStringLiteral("1"));
    click("lastPageButton");
    QCOMPARE(currentPage(), pages);
    QCOMPARE(list()->rowCount(), lastRows);
    // The numbers run on across the pages, so the last row of the last page carries the total
    // number of entries.
    QCOMPARE(list()->item(lastRows - 1, 0)->text(), QString::number(entries));
}

void TestCDlgStatistics::pagingStopsAtBothEnds() {
    writeLogs(51);
    makePage();
    const QString firstRow = list()->item(0, 1)->text();
    click("previousPageButton");
    QCOMPARE(currentPage(), QStringLiteral("1"));
    QCOMPARE(list()->item(0, 1)->text(), firstRow);
    click("nextPageButton");
    QCOMPARE(currentPage(), QStringLiteral("2"));
    QCOMPARE(list()->item(0, 0)->text(), QStringLiteral("26"));
    click("nextPageButton");
    // The second of these clicks is made on page 3 already and must leave it there.
    click("nextPageButton");
    QCOMPARE(currentPage(), QStringLiteral("3"));
    QCOMPARE(list()->rowCount(), 1);
    click("previousPageButton");
    QCOMPARE(currentPage(), QStringLiteral("2"));
    click("homePageButton");
    QCOMPARE(currentPage(), QStringLiteral("1"));
    QCOMPARE(list()->item(0, 1)->text(), firstRow);
}

void TestCDlgStatistics::goClampsThePage_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("rows");
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("1") << 25;
    QTest::newRow("negative") << QStringLiteral("-4") << QStringLiteral("1") << 25;
    QTest::newRow("in range") << QStringLiteral("2") << QStringLiteral("2") << 25;
    // 99 is brought down to the last page, 3, which holds the one entry left after two pages of
    // 25.
    QTest::newRow("too large") << QStringLiteral("99") << QStringLiteral("3") << 1;
}

void TestCDlgStatistics::goClampsThePage() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, rows);
    writeLogs(51);
    makePage();
    auto* edit = control<QLineEdit>("currentPageEdit");
    // The field already holds the current page, so without clearing it the typed digits would be
    // added to the "1".
    edit->clear();
    QTest::keyClicks(edit, typed);
    click("goButton");
    QCOMPARE(currentPage(), shown);
    QCOMPARE(list()->rowCount(), rows);
}

void TestCDlgStatistics::goWithTextShowsEnterAnInteger() {
    writeLogs(51);
    makePage();
    click("nextPageButton");
    auto* edit = control<QLineEdit>("currentPageEdit");
    edit->setText(QStringLiteral("two"));
    QString shown;
    answerNextMessageBox(&shown);
    click("goButton");
    QCOMPARE(shown, QStringLiteral("Warning|Enter an integer."));
    // Refused text is replaced by the page still shown, so the field and the rows agree again.
    QCOMPARE(currentPage(), QStringLiteral("2"));
    QCOMPARE(list()->item(0, 0)->text(), QStringLiteral("26"));
}

void TestCDlgStatistics::pageCountFieldRestoresItself() {
    writeLogs(51);
    makePage();
    control<QLineEdit>("currentPageEdit")->setText(QStringLiteral("3")); // typed but not applied
    control<QLineEdit>("queryEdit")->setText(QStringLiteral("abc"));
    // An edit of the page count makes the page write its fields anew. The count goes back to 3,
    // and the unapplied "3" and the query text disappear with it.
    QTest::keyClicks(control<QLineEdit>("pageCountEdit"), QStringLiteral("7"));
    QCOMPARE(pageCount(), QStringLiteral("3"));
    QCOMPARE(currentPage(), QStringLiteral("1"));
    QCOMPARE(control<QLineEdit>("queryEdit")->text(), QString());
}

void TestCDlgStatistics::timeQueryBounds() {
    writeLogs(5); // starts at kBase + 0h ... 4h
    makePage();
    auto* start = control<QDateTimeEdit>("startPicker");
    auto* end = control<QDateTimeEdit>("endPicker");
    const QDateTime second = QDateTime::fromSecsSinceEpoch(kBase + 3600, Qt::LocalTime);
    // Start and end are the same second and the log that starts then is found, so both ends of the
    // range belong to it.
    start->setDateTime(second);
    end->setDateTime(second);
    click("queryButton");
    QCOMPARE(column(1), QStringList{QStringLiteral("00000002")});
    QCOMPARE(currentPage(), QStringLiteral("1"));
    QCOMPARE(pageCount(), QStringLiteral("1"));

    // The range now covers 1h to 3h after kBase, which takes in serials 2, 3 and 4.
    end->setDateTime(second.addSecs(2 * 3600));
    click("queryButton");
    QCOMPARE(column(1).size(), 3);

    // A start later than the end is no error. It gives an empty result with a page count of 0.
    start->setDateTime(second.addSecs(1));
    end->setDateTime(second);
    click("queryButton");
    QCOMPARE(list()->rowCount(), 0);
    QCOMPARE(pageCount(), QStringLiteral("0"));

    // Stop time: each log has 10 readings of 300 s.
    QTest::mouseClick(control<QRadioButton>("stopTimeRadio"), Qt::LeftButton);
    // The second log stops 10 * 300 = 3000 s after its start. Both pickers are set to that second,
    // so a query that still compared start times would find nothing.
    start->setDateTime(second.addSecs(3000));
    end->setDateTime(second.addSecs(3000));
    click("queryButton");
    QCOMPARE(column(1), QStringList{QStringLiteral("00000002")});
}

void TestCDlgStatistics::textQueries_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("serials");
    // Typed in small letters while the serial is shown in capitals, so the match must ignore case.
    // "NORTH" checks the same for the company.
    QTest::newRow("serial ab12") << QStringLiteral("deviceSerialRadio") << QStringLiteral("ab12")
                                 << QStringList{QStringLiteral("00AB1234")};
    // The device serial query looks in the whole file name, date included. Two names carry June
    // 2018 and the third carries July, so two rows come back.
    QTest::newRow("date in the name") << QStringLiteral("deviceSerialRadio") << QStringLiteral("2018-06")
                                      << QStringList{QStringLiteral("00AB1234"), QStringLiteral("00000001")};
    QTest::newRow("delivery company") << QStringLiteral("deliveryCompanyRadio") << QStringLiteral("NORTH")
                                      << QStringList{QStringLiteral("0012ABCD")};
    // An empty text matches every entry, including those whose transport number is empty.
    QTest::newRow("empty text") << QStringLiteral("transportNumberRadio") << QString()
                                << QStringList{QStringLiteral("00AB1234"), QStringLiteral("00000001"),
                                               QStringLiteral("0012ABCD")};
}

void TestCDlgStatistics::textQueries() {
    QFETCH(QString, radio);
    QFETCH(QString, text);
    QFETCH(QStringList, serials);
    TestLog log;
    log.serialNumber = 0x00AB1234;
    QVERIFY(writeTestLog(dataFolder(), QStringLiteral("00AB1234_2018-06-01_10-00-00.bin"), log));
    log.serialNumber = 1;
    QVERIFY(writeTestLog(dataFolder(), QStringLiteral("00000001_2018-06-30_23-59-59.bin"), log));
    // Set after the first two files are written, so only the third carries this company. Its
    // serial number field still holds 1, while 0012ABCD is expected from the list: the serial
    // shown comes from the file name.
    log.deliveryCompany = QStringLiteral("Northwind");
    QVERIFY(writeTestLog(dataFolder(), QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"), log));
    makePage();
    auto* edit = control<QLineEdit>("queryEdit");
    edit->setText(QStringLiteral("left over"));
    QTest::mouseClick(control<QRadioButton>(radio.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(edit->text(), QString()); // a text kind starts from an empty text
    QTest::keyClicks(edit, text);
    click("queryButton");
    QStringList got = column(1);
    // Both lists are sorted because this test is about which files match, not about the order in
    // which the scan lists them.
    got.sort();
    serials.sort();
    QCOMPARE(got, serials);
    QCOMPARE(edit->text(), text);
}

void TestCDlgStatistics::cancelShowsEverythingAgain() {
    writeLogs(30);
    makePage();
    QTest::mouseClick(control<QRadioButton>("deviceSerialRadio"), Qt::LeftButton);
    // One of the 30 downloads has this serial, so the query leaves a single row. Cancel then has
    // to bring back the full first page of 25 and the count of 2.
    QTest::keyClicks(control<QLineEdit>("queryEdit"), QStringLiteral("00000007"));
    click("queryButton");
    QCOMPARE(list()->rowCount(), 1);
    click("cancelButton");
    QVERIFY(control<QRadioButton>("startTimeRadio")->isChecked());
    QVERIFY(!control<QRadioButton>("deviceSerialRadio")->isChecked());
    QCOMPARE(control<QLineEdit>("queryEdit")->text(), QString());
    QCOMPARE(list()->rowCount(), 25);
    QCOMPARE(pageCount(), QStringLiteral("2"));
}

void TestCDlgStatistics::sortToggles() {
    writeLogs(4);
    makePage();
    const QStringList ascending = {QStringLiteral("2018-06-03_04:26:40"), QStringLiteral("2018-06-03_05:26:40"),
                                   QStringLiteral("2018-06-03_06:26:40"), QStringLiteral("2018-06-03_07:26:40")};
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    clickHeader(2);
    QCOMPARE(column(2), ascending);
    clickHeader(2);
    QCOMPARE(column(2), descending);
    QCOMPARE(column(0), QStringList({"1", "2", "3", "4"})); // numbers are positions, not file order
    clickHeader(0);                                         // sorts nothing, but the next column starts ascending
    // Clicking the number column leaves the rows alone but makes the page forget which column was
    // sorted last. A click on column 2 would otherwise just turn the direction round.
    QCOMPARE(column(2), descending);
    clickHeader(2);
    QCOMPARE(column(2), ascending);

    // Equal delivery companies keep their order (here ascending start times), in both directions.
    clickHeader(4);
    QCOMPARE(column(4), QStringList({"Even Co", "Even Co", "Odd Co", "Odd Co"}));
    // The logs at positions 0 and 2 belong to "Even Co", those at 1 and 3 to "Odd Co". Within each
    // company the earlier order by start time remains.
    QCOMPARE(column(2), QStringList({ascending[0], ascending[2], ascending[1], ascending[3]}));
    clickHeader(4);
    // Descending is not the ascending list read backwards, which would give 3, 1, 2, 0. The groups
    // change places while the order inside each stays, which gives 1, 3, 0, 2.
    QCOMPARE(column(2), QStringList({ascending[1], ascending[3], ascending[0], ascending[2]}));
}

void TestCDlgStatistics::sortStateSurvivesRescan() {
    writeLogs(3);
    makePage();
    clickHeader(2);
    const QStringList ascending = column(2);
    m_page->RescanHistory();
    // The list is emptied at once and filled again later from the event loop, hence the wait on
    // the next line.
    QCOMPARE(list()->rowCount(), 0);
    QTRY_COMPARE(list()->rowCount(), 3);
    clickHeader(2); // the same column again: the other direction
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    // Had the rescan dropped the remembered column, this click would have sorted ascending again.
    QCOMPARE(column(2), descending);
}

void TestCDlgStatistics::oneCheckedRowAtATime() {
    writeLogs(3);
    makePage();
    list()->item(0, 0)->setCheckState(Qt::Checked);
    // The check mark and the selection go together: checking a row selects it, and removing the
    // mark clears the selection.
    QVERIFY(list()->selectionModel()->isRowSelected(0, QModelIndex()));
    list()->item(2, 0)->setCheckState(Qt::Checked);
    QCOMPARE(list()->item(0, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(list()->item(2, 0)->checkState(), Qt::Checked);
    QVERIFY(list()->selectionModel()->isRowSelected(2, QModelIndex()));
    QVERIFY(!list()->selectionModel()->isRowSelected(0, QModelIndex()));
    list()->item(2, 0)->setCheckState(Qt::Unchecked);
    QVERIFY(!list()->selectionModel()->hasSelection());

    list()->item(1, 0)->setCheckState(Qt::Checked);
    // Next on the last page does not fill the table again, so the mark survives. A sort does fill
    // it again and loses the mark.
    click("nextPageButton"); // a single page: nothing changes
    QCOMPARE(list()->item(1, 0)->checkState(), Qt::Checked);
    clickHeader(3); // a new fill clears the checks
    QCOMPARE(list()->item(1, 0)->checkState(), Qt::Unchecked);
}

void TestCDlgStatistics::loadOpensTheCheckedRow() {
    writeLogs(30);
    makePage();
    click("nextPageButton");
    // Page 2 holds entries 26 to 30, so table row 3 is entry 29. Loading from here shows that the
    // row is counted from the start of its page and not from the start of the whole list.
    list()->item(3, 0)->setCheckState(Qt::Checked);
    const QString serial = list()->item(3, 1)->text();
    click("loadButton");
    QCOMPARE(m_loaded.size(), 1);
    QVERIFY(m_loaded[0].startsWith(dataFolder() + QLatin1Char('/') + serial + QLatin1Char('_')));
    // The callback gets a full path to an existing file, not just the name shown in the list.
    QVERIFY(QFileInfo(m_loaded[0]).isFile());
    // The path is noted during the click, while the switch arrives as an event, so only the latter
    // needs waiting for.
    QTRY_COMPARE(m_mainWindow->showLoadedLog, 1);
}

void TestCDlgStatistics::loadWithoutCheckedRowOnlySwitches() {
    writeLogs(3);
    makePage();
    // Load goes by the check mark, not by the selection. With nothing checked it opens no file but
    // still switches to the chart.
    list()->selectRow(1); // selected but not checked
    click("loadButton");
    QTRY_COMPARE(m_mainWindow->showLoadedLog, 1);
    QVERIFY(m_loaded.isEmpty());
}

void TestCDlgStatistics::doubleClickLoadsThatRow() {
    writeLogs(3);
    makePage();
    // Another row is checked first, to show that the double-click moves the mark and loads its own
    // row, not the one checked before.
    list()->item(0, 0)->setCheckState(Qt::Checked);
    QWidget* viewport = list()->viewport();
    const QPoint onRow = list()->visualRect(list()->model()->index(2, 3)).center();
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onRow);
    QCOMPARE(list()->item(2, 0)->checkState(), Qt::Checked);
    QCOMPARE(list()->item(0, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(m_loaded.size(), 1);
    QVERIFY(m_loaded[0].contains(list()->item(2, 1)->text()));
    QTRY_COMPARE(m_mainWindow->showLoadedLog, 1);

    // Below the rows: Load as the button does (the row checked above is loaded again).
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(100, viewport->height() - 5));
    QCOMPARE(m_loaded.size(), 2);
    QTRY_COMPARE(m_mainWindow->showLoadedLog, 2);
}

// By keyboard alone: the arrows move to a row and Return (or Enter) opens it, as a double-click does;
// on an empty list the key opens nothing and does not switch pages.
void TestCDlgStatistics::keyboardOpensTheCurrentRow_data() {
    QTest::addColumn<int>("logs");
    QTest::addColumn<int>("key");
    QTest::newRow("Return on the third row") << 3 << int(Qt::Key_Return);
    QTest::newRow("Enter on the third row") << 3 << int(Qt::Key_Enter);
    QTest::newRow("Return on an empty list") << 0 << int(Qt::Key_Return);
}

void TestCDlgStatistics::keyboardOpensTheCurrentRow() {
    QFETCH(int, logs);
    QFETCH(int, key);
    writeLogs(logs);
    makePage();
    QTableWidget* rows = list();
    rows->setFocus();
    // Starting at row 0, the two Down presses below lead to row 2.
    if (logs > 0)
        rows->setCurrentCell(0, 1);
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key(key));
    if (logs == 0) {
        // Gives a wrongly posted switch request time to arrive. Checked at once, the count would
        // be 0 in either case.
        QTest::qWait(50);
        QVERIFY(m_loaded.isEmpty());
        QCOMPARE(m_mainWindow->showLoadedLog, 0);
        return;
    }
    QCOMPARE(rows->currentRow(), 2);
    QCOMPARE(m_loaded.size(), 1);
    QVERIFY(m_loaded[0].contains(rows->item(2, 1)->text()));
    // Opening by key also checks the row, so the mark shows which log was loaded, as it does after
    // a double-click.
    QCOMPARE(rows->item(2, 0)->checkState(), Qt::Checked);
    QTRY_COMPARE(m_mainWindow->showLoadedLog, 1);
    QVERIFY(rows->toolTip().contains(QStringLiteral("Return")));
}

// Tab and Shift+Tab leave the list for the controls before and after it instead of walking its cells.
void TestCDlgStatistics::tabLeavesTheList() {
    writeLogs(3);
    makePage();
    // Keyboard focus needs an active window. Without this wait focusWidget() could be null.
    QApplication::setActiveWindow(m_page.get());
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    for (Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
        list()->setFocus();
        QTRY_VERIFY(list()->hasFocus());
        QTest::keyClick(list(), Qt::Key_Tab, modifier);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        // The focus must be outside the list altogether. A child of the table, such as its
        // viewport, would still mean that Tab had stayed inside.
        QVERIFY2(focus != list() && !list()->isAncestorOf(focus), qPrintable(focus->objectName()));
    }
}

void TestCDlgStatistics::rescanRebuildsTheList() {
    writeLogs(3);
    makePage();
    // Removes the whole root while the page is open. The rescan has to cope with that and make the
    // data folder again, which is checked below.
    QVERIFY(QDir(dataRoot()).removeRecursively());
    m_page->RescanHistory();
    QCOMPARE(list()->rowCount(), 0);
    // The row count is 0 both before and after this scan, so it cannot tell when the scan is done.
    // The page count was 1 and becomes 0 only with the new result.
    QTRY_COMPARE(pageCount(), QStringLiteral("0")); // written when the scan has been shown
    QVERIFY(QFileInfo(dataFolder()).isDir());
    QCOMPARE(list()->rowCount(), 0);
    writeLogs(2);
    m_page->RescanHistory();
    QTRY_COMPARE(list()->rowCount(), 2);
}

namespace {

// Three simulated trips a day apart, each naming the batch B2311-07 in its product list.
void writeTrips() {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        TripOptions trip;
        trip.seed = seed;
        // Seed 1 gives a trip one day after the base time, seed 2 two days and seed 3 three days.
        // The different seeds also keep the three trips from being copies of each other.
        trip.now = 1719835200 + std::int64_t(seed) * 86400;
        const LoggerImage image = makeSimulatedTrip(trip, *TestSupport::shippedTables());
        QVERIFY(writeBinFile(dataFolder() + QStringLiteral("/trip%1.bin").arg(seed), image));
    }
}

// The journey window once it is open (it is read off the GUI thread first); null when it never opens.
JourneyDialog* openJourneyDialog() {
    JourneyDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&dialog] { return (dialog = qobject_cast<JourneyDialog*>(QApplication::activeModalWidget())); },
                    20000);
    return dialog;
}

} // namespace

// The page's Journey shows the journey olvix-cli journey prints for the same batch, line for line; a
// download that names no batch is no leg, and one that cannot be read is named above the figures.
void TestCDlgStatistics::journeyOfTheBatchAskedFor() {
    writeTrips();
    // These two must appear neither in the query result nor among the legs, so that the expected
    // number stays 3 with five files in the folder.
    writeLogs(2); // downloads without products
    makePage();
    QTest::mouseClick(control<QRadioButton>("batchNumberRadio"), Qt::LeftButton);
    // The trips carry the batch as B2311-07, so finding them with small letters shows that case is
    // ignored. The window title and the printed text keep the spelling typed here.
    QTest::keyClicks(control<QLineEdit>("queryEdit"), QStringLiteral("b2311-07"));
    click("queryButton");
    QCOMPARE(list()->rowCount(), 3);
    click("journeyButton");
    JourneyDialog* dialog = openJourneyDialog();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->journey().legs.size(), std::size_t(3));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Journey of batch b2311-07"));

    QProcess cli;
    cli.start(TestSupport::binDir() + QStringLiteral("/olvix-cli"), {QStringLiteral("journey"), QStringLiteral("b2311-07")});
    QVERIFY(cli.waitForFinished(60000));
    const QString printed = QString::fromUtf8(cli.readAllStandardOutput());
    // Checked before the comparison, so that two empty texts cannot pass as equal.
    QVERIFY2(printed.startsWith(QStringLiteral("batch b2311-07: 3 leg(s)")), qPrintable(printed));
    QCOMPARE(dialog->figuresText(), printed);
    // Its PDF is the one olvix-cli makes again from the downloads it carries.
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("journey.pdf"));
    QString error;
    QVERIFY2(dialog->savePdf(pdf, &error), qPrintable(error));
    QProcess verify;
    verify.start(TestSupport::binDir() + QStringLiteral("/olvix-cli"), {QStringLiteral("verify"), pdf});
    QVERIFY(verify.waitForFinished(60000));
    // Both output streams are joined, so that an error message of the program appears in the
    // failure text.
    const QString verdict = QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
    QVERIFY2(verify.exitCode() == 0 && verdict.contains(QStringLiteral("fingerprint: matches")), qPrintable(verdict));
    // With this variable set the run also saves pictures of the window and the page into the named
    // folder. Nothing is checked about them.
    if (qEnvironmentVariableIsSet("OLVIX_JOURNEY_PNG_DIR")) {
        const QString dir = qEnvironmentVariable("OLVIX_JOURNEY_PNG_DIR");
        dialog->grab().save(dir + QStringLiteral("/journey-window.png"));
        m_page->grab().save(dir + QStringLiteral("/history-page.png"));
    }
    // Closes the window before the page is used again. While it stayed open it would block clicks
    // on the page, and openJourneyDialog() would find the old window.
    dialog->reject();

    // A damaged download of the batch: it is named, and the other legs still shown.
    QFile cut(dataFolder() + QStringLiteral("/trip3.bin"));
    // Cuts the third trip to 100 bytes. The page is not rescanned, so its row is still listed
    // while the file can no longer be read as a download.
    QVERIFY(cut.resize(100));
    click("journeyButton");
    dialog = openJourneyDialog();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->journey().legs.size(), std::size_t(2));
    QVERIFY2(dialog->figuresText().startsWith(QStringLiteral("left out: ") + dataFolder() +
                                              QStringLiteral("/trip3.bin: not one whole download")),
             qPrintable(dialog->figuresText()));
    // Its PDF would look whole without the cut download: none is written.
    QVERIFY(!dialog->savePdf(out.filePath(QStringLiteral("partial.pdf")), &error));
    QVERIFY2(error.contains(QStringLiteral("not written")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("partial.pdf"))));
    dialog->reject();
}

void TestCDlgStatistics::journeyNeedsABatch_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The serial query is chosen and no row is ticked, so neither the query nor the list supplies
    // a batch. The page has to ask for one.
    QTest::newRow("no batch asked, no row ticked")
        << "deviceSerialRadio" << "" << "Info|Which batch? Choose Product Batch Number and type the batch, or tick a "
                                        "download whose product list names one batch.";
    QTest::newRow("a batch no download names")
        << "batchNumberRadio" << "NOPE-1" << "Info|No download in the Data folder names batch NOPE-1.";
}

void TestCDlgStatistics::journeyNeedsABatch() {
    QFETCH(QString, radio);
    QFETCH(QString, text);
    QFETCH(QString, message);
    writeTrips();
    makePage();
    QTest::mouseClick(control<QRadioButton>(radio.toLatin1().constData()), Qt::LeftButton);
    // keyClicks with an empty text types nothing, so the first row goes on with the query field
    // empty.
    QTest::keyClicks(control<QLineEdit>("queryEdit"), text);
    QString said;
    // Has to come before the click, which does not return until the box is answered.
    answerNextMessageBox(&said);
    click("journeyButton");
    QCOMPARE(said, message);
}

QTEST_MAIN(TestCDlgStatistics)
#include "TestCDlgStatistics.moc"
