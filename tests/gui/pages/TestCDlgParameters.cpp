// The parameter page as the user meets it: its controls, the typing rules, the limits, the lock rule,
// the product buttons and rows, and Write up to the message to the main window and the answer.

#include "BoxRecorder.h"
#include "TestSupport.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/parameters/CNumEdit.h"
#include "gui/pages/parameters/CUpDownCtrl.h"
#include "logdata/LogFileFixture.h"
#include "platform/UserMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Stands in for the main window: counts the settings writes the page asks for.
class MainWindowDouble : public QObject {
public:
    int writeRequests = 0;

protected:
    // Returning true marks the request as handled. Other events go on to QObject::event, which
    // still has to deal with things like timers and queued calls.
    bool event(QEvent* event) override {
        if (event->type() == UserMessage::UM_WRITE_PARAMETERS) {
            ++writeRequests;
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace

// Each test makes its own page around the shared m_image and m_mainWindow, drives the controls by
// their numeric ids, and then looks at the page's state, the recorded boxes, the image and the
// count of write requests. init() resets what the tests share, so they do not depend on their
// order.
class TestCDlgParameters : public QObject {
    Q_OBJECT

private:
    BoxRecorder m_boxes;
    MainWindowDouble m_mainWindow;
    // The page gets the address of this image and a Write encodes the settings into it, so the
    // tests decode it to see what the logger would receive. init() assigns a new value in place,
    // which keeps the address the same.
    LoggerImage m_image;
    ResistanceTable m_calibrated;

    // The argument stands for the "Check WP Enable" setting. It is 0 except in lockRule, because 1
    // starts the page with its lockable controls disabled. The host must be set before a test
    // presses Write, since it carries the window that is asked and the image that is filled.
    std::unique_ptr<CDlgParameters> makePage(int checkWpEnable = 0) {
        auto page = std::make_unique<CDlgParameters>(checkWpEnable);
        page->setHost({&m_mainWindow, &m_image, &m_calibrated, nullptr});
        page->show();
        return page;
    }

    // Finds a control by id and checks its type too. A wrong id or type ends the run with the id
    // in the message, where a null pointer would crash later without saying which control was
    // meant.
    template <typename T> static T* control(const CDlgParameters& page, int id) {
        T* widget = qobject_cast<T*>(page.control(id));
        if (widget == nullptr)
            qFatal("control %d missing", id);
        return widget;
    }

    // QPushButton::click() does nothing on a disabled button, so a test that clicks a locked
    // control sees no effect and gets no error.
    static void click(const CDlgParameters& page, int id) { control<QPushButton>(page, id)->click(); }

    static void typeProduct(CDlgParameters& page, const QString& name, const QString& unit, const QString& quantity) {
        control<QLineEdit>(page, 1078)->setText(name);
        control<QLineEdit>(page, 1013)->setText(unit);
        control<QLineEdit>(page, 1014)->setText(quantity);
    }

    // Joins each recorded box as "title: text", in the order the boxes appeared, so that one
    // comparison covers both parts.
    QStringList boxTexts() const {
        QStringList texts;
        for (const auto& box : m_boxes.boxes)
            texts << box.title + QStringLiteral(": ") + box.text;
        return texts;
    }

private slots:
    void initTestCase() {
        // A filter on the application object sees the events of the widgets in the GUI thread, so
        // m_boxes also notices boxes that the page creates itself.
        qApp->installEventFilter(&m_boxes);
        TestSupport::setTimeZone("UTC");
        const auto tables = TestSupport::shippedTables();
        m_calibrated = tables->middle;
    }

    // Qt Test runs this before every test function and before every data row, so each row starts
    // with no boxes, no requests and a fresh image.
    void init() {
        m_boxes.boxes.clear();
        m_mainWindow.writeRequests = 0;
        m_image = LoggerImage();
    }

    void pageBeforeAnyLogger() {
        const auto page = makePage();
        const auto items = [&](int id) {
            QStringList texts;
            for (int i = 0; i < control<QComboBox>(*page, id)->count(); ++i)
                texts << control<QComboBox>(*page, id)->itemText(i);
            return texts;
        };
        const QStringList delays = {"0min", "5min", "10min", "20min", "30min"};
        QCOMPARE(items(1064), delays);
        QCOMPARE(items(1065), delays);
        QCOMPARE(items(1066), (QStringList{"30sec", "1min", "5min", "10min", "30min"}));
        QCOMPARE(control<QComboBox>(*page, 1064)->currentText(), QStringLiteral("10min"));
        QCOMPARE(control<QComboBox>(*page, 1065)->currentText(), QStringLiteral("30min"));
        QCOMPARE(control<QComboBox>(*page, 1066)->currentText(), QStringLiteral("30sec"));
        // Of the two, 1065 can be changed here because the page was made without "Check WP
        // Enable"; lockRule makes it with 1 and finds 1065 disabled. 1066 is disabled in both
        // cases.
        QVERIFY(!control<QComboBox>(*page, 1066)->isEnabled());
        QVERIFY(control<QComboBox>(*page, 1065)->isEnabled());
        QCOMPARE(control<QLineEdit>(*page, 1038)->text(), QStringLiteral("3"));
        QCOMPARE(control<QLineEdit>(*page, 1037)->text(), QStringLiteral("Manual"));
        QCOMPARE(control<QLineEdit>(*page, 1006)->text(), QStringLiteral("30"));
        QCOMPARE(control<QLineEdit>(*page, 1005)->text(), QStringLiteral("0"));
        QCOMPARE(control<QDateTimeEdit>(*page, 1035)->date(), QDate::currentDate());

        auto* list = control<QTableWidget>(*page, 1073);
        QStringList headings;
        for (int c = 0; c < list->columnCount(); ++c)
            headings << list->horizontalHeaderItem(c)->text();
        QCOMPARE(headings, (QStringList{"     Number", "Product Name", "Specification Model", "Product Batch Number",
                                        "Period of validity", "Unit", "Quantity", "Shipment Number"}));
        // Each column has at least its width and room for its heading.
        const int widths[] = {100, 150, 150, 100, 80, 80, 80, 120};
        for (int c = 0; c < list->columnCount(); ++c) {
            QVERIFY(list->columnWidth(c) >= widths[c]);
            // The comparison is strict, so a heading exactly as wide as its column fails: the
            // header needs some room around its text.
            QVERIFY(list->horizontalHeader()->fontMetrics().horizontalAdvance(headings[c]) < list->columnWidth(c));
        }
    }

    void textsFitAndDoNotOverlap() {
        // With the fonts installed here every static text is shown whole, on its own ground.
        const auto page = makePage();
        const QList<QLabel*> labels = page->findChildren<QLabel*>();
        // Without a lower bound, a page on which no labels were found would pass the loop below
        // without checking anything.
        QVERIFY(labels.size() >= 28);
        for (QLabel* label : labels) {
            const QString text = label->text();
            // A wrapped label may use several lines, so its height at the present width is what
            // counts. An unwrapped one must fit on a single line, so its text width is compared.
            if (label->wordWrap()) {
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(text));
            } else {
                QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->width(), qPrintable(text));
            }
            // geometry() is relative to the parent widget, so the overlap check keeps to the
            // page's direct children. Children without an object name are left out.
            for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other != label && !other->objectName().isEmpty())
                    QVERIFY2(!label->geometry().intersects(other->geometry()),
                             qPrintable(text + QStringLiteral(" overlaps ") + other->objectName()));
            }
        }
        for (int id : {1080, 1081, 1090, 1024, 1028}) {
            auto* button = control<QPushButton>(*page, id);
            // The 8 pixels leave room for the button's frame beside the text.
            QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width());
        }
    }

    void typingRules() {
        const auto page = makePage();
        auto* quantity = control<CNumEdit>(*page, 1014);
        quantity->setFocus();
        // The letter is dropped and the typing goes on, so "12a3" gives "123" and not "12".
        QTest::keyClicks(quantity, QStringLiteral("12a3"));
        QCOMPARE(quantity->text(), QStringLiteral("123"));
        QTest::keyClick(quantity, Qt::Key_Backspace);
        QCOMPARE(quantity->text(), QStringLiteral("12"));
        // A paste is filtered by the same rule as typing. Of "4 x-5" the digits 4 and 5 remain,
        // and they go in at the caret after "12", which gives 1245. The minus sign is dropped as
        // well, so a quantity cannot become negative this way.
        QGuiApplication::clipboard()->setText(QStringLiteral("4 x-5"));
        quantity->paste();
        QCOMPARE(quantity->text(), QStringLiteral("1245"));
        QCOMPARE(page->state().quantity, 1245);

        // A paste of 25 characters keeps the first 20 with the caret after them.
        auto* delivery = control<QLineEdit>(*page, 1020);
        QGuiApplication::clipboard()->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));
        delivery->paste();
        QCOMPARE(delivery->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(delivery->cursorPosition(), 20);
        // The page's state has to follow the shortened text, not the 25 characters that were on
        // the clipboard.
        QCOMPARE(page->state().deliveryCompany, delivery->text());

        auto* unit = control<QLineEdit>(*page, 1013);
        QTest::keyClicks(unit, QStringLiteral("boxes"));
        QCOMPARE(unit->text(), QStringLiteral("bo")); // an entry keeps two characters
        auto* batch = control<QLineEdit>(*page, 1015);
        QTest::keyClicks(batch, QString(18, QLatin1Char('7')));
        QCOMPARE(batch->text().size(), 16);
    }

    void limitsMoveByTheirUpDownOnly() {
        const auto page = makePage();
        QSignalSpy changed(page.get(), &CDlgParameters::limitsChanged);
        auto* upper = control<QLineEdit>(*page, 1006);
        auto* upperUpDown = control<CUpDownCtrl>(*page, 1043);
        QVERIFY(upper->isReadOnly());
        QCOMPARE(upperUpDown->buddy(), upper);
        // The edit is read-only, so typed digits are ignored. The Up key pressed in the same edit
        // still moves the value, by one step at a time.
        QTest::keyClicks(upper, QStringLiteral("5"));
        QCOMPARE(upper->text(), QStringLiteral("30"));
        upper->setFocus();
        QTest::keyClick(upper, Qt::Key_Up);
        QCOMPARE(upper->text(), QStringLiteral("31"));
        QCOMPARE(page->state().upperLimit, 31.0);
        // From 31 it takes 39 clicks to reach 70. The other 11 hit the end of the range and must
        // change nothing.
        for (int i = 0; i < 50; ++i)
            upperUpDown->findChild<QToolButton*>(QStringLiteral("up"))->click();
        QCOMPARE(upper->text(), QStringLiteral("70")); // the range ends at 70
        QCOMPARE(page->state().upperLimit, 70.0);

        auto* lower = control<QLineEdit>(*page, 1005);
        lower->setFocus();
        // From 0 it takes 30 steps to reach -30, and the last 10 key presses have no effect.
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(lower, Qt::Key_Down);
        QCOMPARE(lower->text(), QStringLiteral("-30"));
        QCOMPARE(page->state().lowerLimit, -30.0);
        // One key press from 30 to 31, 39 clicks up to 70 and 30 steps down to -30 make 70
        // signals. Steps against either end of the range must not emit limitsChanged, or the count
        // would be higher.
        QCOMPARE(changed.count(), 1 + 39 + 30); // only real moves count
    }

    void lockRule() {
        const auto page = makePage(1);
        // Counts the disabled controls among the lockable ones, so that "none" and "all" can each
        // be checked as a number.
        const auto lockedControls = [&] {
            int locked = 0;
            for (int id : CDlgParameters::lockableControls())
                locked += page->control(id)->isEnabled() ? 0 : 1;
            return locked;
        };
        const int all = int(CDlgParameters::lockableControls().size());
        QCOMPARE(lockedControls(), all); // locked before any logger is read
        page->ShowParameters(m_image, m_calibrated, true);
        QCOMPARE(lockedControls(), 0);
        // lockedControls() is 0 at this point, yet these two are disabled. So neither belongs to
        // lockableControls(), and each follows a rule of its own.
        QVERIFY(!control<QComboBox>(*page, 1066)->isEnabled());
        QVERIFY(!control<QComboBox>(*page, 1065)->isEnabled()); // not while "Check WP Enable" is set
        // Changing the flag in the image does not reach the page by itself. ShowParameters has to
        // be called again before the lock follows it.
        encodeField(m_image, Field::writeProtectFlag, 1);
        page->ShowParameters(m_image, m_calibrated, true);
        QCOMPARE(lockedControls(), all);
        // The page is unlocked first, so that the lock checked below comes from the removal and
        // not from the flag set before. With the logger gone the controls lock although the flag
        // passed is 0.
        encodeField(m_image, Field::writeProtectFlag, 0);
        page->ShowParameters(m_image, m_calibrated, true);
        page->ApplyWriteProtection(false, 0); // the logger was removed
        QCOMPARE(lockedControls(), all);
    }

    void productButtonsAndRows() {
        const auto page = makePage();
        auto* list = control<QTableWidget>(*page, 1073);
        // Add with empty fields and Update without a checked row each give their own warning and
        // leave the list empty.
        click(*page, 1080);
        QCOMPARE(boxTexts(), QStringList{"Warning: Please Add Product Information"});
        click(*page, 1090);
        QCOMPARE(boxTexts().last(), QStringLiteral("Warning: Please select Product Information first"));

        control<QDateTimeEdit>(*page, 1036)->setDateTime(QDateTime(QDate(2028, 6, 11), QTime(9, 30), Qt::UTC));
        for (const char* name : {"Insulin", "Vaccine", "Serum"}) {
            typeProduct(*page, QLatin1String(name), QStringLiteral("box"), QStringLiteral("65535"));
            click(*page, 1080);
        }
        QCOMPARE(boxTexts().last(), QStringLiteral("Info: Add Success"));
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("Insulin"));
        QCOMPARE(list->item(0, 4)->text(), QStringLiteral("2028-06-11"));
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("bo")); // as the logger will keep it
        QCOMPARE(list->item(0, 6)->text(), QStringLiteral("65535"));
        QCOMPARE(control<QLineEdit>(*page, 1078)->text(), QStringLiteral("Serum")); // the fields keep their text

        // Checking a row loads its entry and unchecks the others; a double-click checks.
        list->item(0, 0)->setCheckState(Qt::Checked);
        QCOMPARE(control<QLineEdit>(*page, 1078)->text(), QStringLiteral("Insulin"));
        QCOMPARE(list->currentRow(), 0);
        // The point lies in column 2, away from the check box in column 0, so a check mark that
        // appears comes from the double-click and not from hitting the box.
        const QPoint onRow = list->visualItemRect(list->item(1, 2)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onRow); // a double-click starts with a press
        QCOMPARE(list->item(1, 0)->checkState(), Qt::Unchecked);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onRow);
        QCOMPARE(list->item(1, 0)->checkState(), Qt::Checked);
        QCOMPARE(list->item(0, 0)->checkState(), Qt::Unchecked);
        QCOMPARE(control<QLineEdit>(*page, 1078)->text(), QStringLiteral("Vaccine"));

        // Row 1 is still checked, so Update writes the fields into that entry. Its quantity goes
        // from 65535 to 12.
        control<QLineEdit>(*page, 1014)->setText(QStringLiteral("12"));
        click(*page, 1090);
        QCOMPARE(boxTexts().last(), QStringLiteral("Info: Update success"));
        QCOMPARE(list->item(1, 6)->text(), QStringLiteral("12"));

        // Sets the check mark again, so that button 1081 has a checked row whether or not Update
        // kept the mark.
        list->item(1, 0)->setCheckState(Qt::Checked);
        click(*page, 1081); // no question, no message
        const int shown = int(m_boxes.boxes.size());
        QCOMPARE(list->rowCount(), 2);
        // With Vaccine removed, Serum moves up from row 2 to row 1.
        QCOMPARE(list->item(1, 1)->text(), QStringLiteral("Serum"));
        QCOMPARE(int(m_boxes.boxes.size()), shown);
    }

    // Every edit takes no more than the logger keeps of its text, counted in the UTF-16 units it
    // stores, never half a pair; a Write then gives the logger exactly what the page shows.
    void editsTakeWhatTheLoggerKeeps_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The character lies above U+FFFF, so UTF-16 needs two units for it, a high and a low
        // surrogate. Cutting between them would store half a character.
        const QString clef = QStringLiteral(u"\U0001D11E"); // two UTF-16 units
        QTest::newRow("transport number, 15 characters") << 1019 << "TRK-1234567890X"
                                                         << "TRK-123456";
        QTest::newRow("transport number, Chinese")
            << 1019 << QStringLiteral(u"运单一二三四五六七八九十") << QStringLiteral(u"运单一二三四五六七八");
        // Nine letters and a pair make 11 units against a limit of 10. A plain cut would keep the
        // first half of the pair, so the whole pair goes and 9 units remain.
        QTest::newRow("transport number, pair at the cut") << 1019 << "TRK-12345" + clef << "TRK-12345";
        QTest::newRow("transport number, 10 characters") << 1019 << "TRK-123456"
                                                         << "TRK-123456";
        QTest::newRow("unit, 4 characters") << 1013 << "each"
                                            << "ea";
        QTest::newRow("unit, Chinese") << 1013 << QStringLiteral(u"盒子箱") << QStringLiteral(u"盒子");
        // One pair fills the two units of this field exactly and must stay. In the next row "g"
        // takes the first unit, which leaves too little room for the pair.
        QTest::newRow("unit, one pair") << 1013 << clef << clef;
        QTest::newRow("unit, pair at the cut") << 1013 << "g" + clef << "g";
        QTest::newRow("transport company, 25 characters")
            << 1018 << QString(25, QLatin1Char('T')) << QString(20, QLatin1Char('T'));
        QTest::newRow("batch number, 18 characters")
            << 1015 << QString(18, QLatin1Char('7')) << QString(16, QLatin1Char('7'));
        QTest::newRow("product name, 21 characters")
            << 1078 << QString(21, QLatin1Char('N')) << QString(20, QLatin1Char('N'));
    }

    void editsTakeWhatTheLoggerKeeps() {
        QFETCH(int, id);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const auto page = makePage();
        // Fills what Add and Write ask for. It comes before the edit under test is set, because
        // for ids 1013 and 1078 the typed text has to replace the value put in here.
        typeProduct(*page, QStringLiteral("Insulin"), QStringLiteral("kg"), QStringLiteral("5"));
        control<QLineEdit>(*page, 1020)->setText(QStringLiteral("Northwind"));
        control<QLineEdit>(*page, 1021)->setText(QStringLiteral("St. Marien"));
        auto* edit = control<QLineEdit>(*page, id);
        edit->setText(typed);
        QCOMPARE(edit->text(), shown);
        // Add takes the product fields into the list and Write then encodes the list and the
        // transport fields into m_image. Without Add, Write would stop with the missing product
        // warning.
        click(*page, 1080);
        click(*page, 1024);
        // The request reaches the main window as an event, so the count may still be 0 when
        // click() returns. The macro runs the event loop until it becomes 1.
        QTRY_COMPARE(m_mainWindow.writeRequests, 1);

        ProductList written;
        written.DecodeProductList(m_image);
        QCOMPARE(int(written.entries().size()), 1);
        const ProductInfo& product = written.entries()[0];
        const TransportInfo transport = decodeTransportInfo(m_image);
        // Maps each edit's id to the text decoded from the image, so that one comparison serves
        // every data row.
        const QHash<int, QString> inLogger = {{1019, transport.transportNumber},
                                              {1018, transport.transportCompany},
                                              {1013, product.unit},
                                              {1015, product.batchNumber},
                                              {1078, product.productName}};
        QCOMPARE(inLogger.value(id), shown);
        QCOMPARE(control<QTableWidget>(*page, 1073)->item(0, 5)->text(), product.unit);
    }

    // A Quantity above what an entry holds (16 bits) is refused, and the list stays as it was.
    void quantityAboveTheLimitIsRefused_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("quantities"); // the list's Quantity column afterwards
        const QString addRefused = QStringLiteral("Error: Add Failed - Quantity Upper Limit is 65535");
        const QString updateRefused = QStringLiteral("Error: Update FAILED - Quantity Upper Limit is 65535!");
        QTest::newRow("Add 65535") << 1080 << "65535"
                                   << "Info: Add Success" << QStringList{"5", "65535"};
        QTest::newRow("Add 65536") << 1080 << "65536" << addRefused << QStringList{"5"};
        QTest::newRow("Add 70000") << 1080 << "70000" << addRefused << QStringList{"5"};
        // 99999999999 is beyond a 32-bit int as well, so this row checks that such a number is
        // refused and not turned into a smaller one. In the same way 70000 cut to 16 bits would be
        // 4464, which must not end up in the list.
        QTest::newRow("Add 11 digits") << 1080 << "99999999999" << addRefused << QStringList{"5"};
        QTest::newRow("Update 65535") << 1090 << "65535"
                                      << "Info: Update success" << QStringList{"65535"};
        QTest::newRow("Update 70000") << 1090 << "70000" << updateRefused << QStringList{"5"};
    }

    void quantityAboveTheLimitIsRefused() {
        QFETCH(int, button);
        QFETCH(QString, quantity);
        QFETCH(QString, box);
        QFETCH(QStringList, quantities);
        const auto page = makePage();
        auto* list = control<QTableWidget>(*page, 1073);
        typeProduct(*page, QStringLiteral("Insulin"), QStringLiteral("kg"), QStringLiteral("5"));
        click(*page, 1080);
        // The size with one entry in the list. A refused Add or Update has to leave it as it is.
        const int used = page->state().products.productBytesUsed();
        // Update works on the checked row. Checking it also loads the entry's quantity 5 into the
        // field, so the new quantity has to be set after this step.
        if (button == 1090)
            list->item(0, 0)->setCheckState(Qt::Checked);
        control<QLineEdit>(*page, 1014)->setText(quantity);
        click(*page, button);
        QCOMPARE(boxTexts().last(), box);
        QStringList shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown << list->item(row, 6)->text();
        QCOMPARE(shown, quantities);
        if (box.startsWith(QLatin1String("Error")))
            QCOMPARE(page->state().products.productBytesUsed(), used);
    }

    void writeChecksThenAsksTheMainWindow() {
        const auto page = makePage();
        // The serial number and this interval are not touched through any control in this test.
        // They are read back after the Write to show that it keeps image fields the user did not
        // edit.
        encodeField(m_image, Field::serialNumber, 0x00900001);
        encodeField(m_image, Field::ledFlashInterval, 12);
        page->ShowParameters(m_image, m_calibrated, true);
        const LoggerImage before = m_image;

        // The checks run in the order products, delivery company, receiving company, and stop at
        // the first one missing. Each press therefore gives a single warning, and filling one gap
        // leads to the next.
        click(*page, 1024); // all three missing: only the first warning
        QCOMPARE(boxTexts(), QStringList{"Warning: Please Add Product Information"});
        typeProduct(*page, QStringLiteral("Insulin"), QStringLiteral("kg"), QStringLiteral("5"));
        click(*page, 1080);
        click(*page, 1024);
        QCOMPARE(boxTexts().last(), QStringLiteral("Warning: Please input Delivery Company"));
        control<QLineEdit>(*page, 1020)->setText(QStringLiteral("Northwind"));
        click(*page, 1024);
        QCOMPARE(boxTexts().last(), QStringLiteral("Warning: Please input Receiving Company"));
        // Delivers any request that is still queued. Without it the count could be 0 merely
        // because the event had not arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(m_mainWindow.writeRequests, 0);
        QVERIFY(m_image.bytes == before.bytes); // a refused Write changes nothing

        control<QLineEdit>(*page, 1021)->setText(QStringLiteral("St. Marien"));
        // Index 1 is "5min", stored as 300 seconds. Index 2 in the next box is "10min", which is
        // stored as a number of readings: 600 s at the 30 s interval makes 20.
        control<QComboBox>(*page, 1064)->setCurrentIndex(1);
        control<QComboBox>(*page, 1065)->setCurrentIndex(2);
        click(*page, 1024);
        QTRY_COMPARE(m_mainWindow.writeRequests, 1);
        QCOMPARE(decodeField(m_image, Field::startDelaySeconds), 300u);
        QCOMPARE(decodeField(m_image, Field::alarmDelayCount), 20u); // 10min of 30 s
        QCOMPARE(decodeField(m_image, Field::ledFlashInterval), 12u);
        QCOMPARE(decodeField(m_image, Field::serialNumber), 0x00900001u);
        QCOMPARE(decodeTextField(m_image, Field::receivingCompany), QStringLiteral("St. Marien"));
        const std::uint8_t* block = m_image.data() + ImageLayout::kProductBlock;
        const int used = page->state().products.productBytesUsed();
        QCOMPARE(block[0], 1);
        // The bytes 0x55 and 0xAA come straight after the used part of the block, at offsets used
        // and used + 1. The rest up to kProductBlockSize must be zero, so that nothing of an
        // older, longer list remains.
        QCOMPARE(int(block[used]), 0x55);
        QCOMPARE(int(block[used + 1]), 0xAA);
        QVERIFY(std::all_of(block + used + 2, block + ImageLayout::kProductBlockSize, [](auto b) { return b == 0; }));

        // postEvent takes ownership of the event, so it has to be allocated with new. The value 1
        // stands for a successful write and 0 for a failed one.
        QCoreApplication::postEvent(page.get(), new UserMessageEvent(UserMessage::UM_WRITE_RESULT, 1));
        QTRY_COMPARE(boxTexts().last(), QStringLiteral("Info: Write Success"));
        QCoreApplication::postEvent(page.get(), new UserMessageEvent(UserMessage::UM_WRITE_RESULT, 0));
        QTRY_COMPARE(boxTexts().last(), QStringLiteral("Error: Write FAILED"));
    }
};

QTEST_MAIN(TestCDlgParameters)
#include "TestCDlgParameters.moc"
