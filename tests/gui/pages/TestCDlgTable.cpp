#include "analysis/TripFixture.h"
#include "gui/pages/table/CDlgTable.h"
#include "gui/pages/table/CLineColorList.h"
#include "gui/widgets/FieldExchange.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

constexpr std::int64_t kStart = 1700000000; // 2023-11-14 22:13:20 UTC
constexpr int kInterval = 300;

LoggerParameters parameters() {
    LoggerParameters p;
    p.programmingTime = static_cast<std::uint32_t>(kStart - 60);
    p.startOffsetSeconds = 60;
    p.logIntervalSeconds = kInterval;
    return p;
}

std::vector<double> readings(int count) {
    std::vector<double> t;
    for (int i = 0; i < count; ++i)
        t.push_back(3.0 + (i % 40) * 0.1);
    return t;
}

// Closes every message box that comes up while it lives and keeps their texts.
class MessageBoxCatcher : public QObject {
public:
    MessageBoxCatcher() {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

} // namespace

class TestCDlgTable : public QObject {
    Q_OBJECT

    std::unique_ptr<CDlgTable> m_page;

    CDlgTable& page(const std::vector<double>& temperatures) {
        m_page = std::make_unique<CDlgTable>(nullptr, QDateTime::fromSecsSinceEpoch(kStart));
        m_page->SetLog(samplesOf(temperatures), parameters());
        m_page->FillTablePage();
        return *m_page;
    }

    void click(const char* name) { m_page->findChild<QPushButton*>(QLatin1String(name))->click(); }
    QLineEdit* edit(const char* name) { return m_page->findChild<QLineEdit*>(QLatin1String(name)); }
    QString cell(int row, int column) { return m_page->list()->item(row, column)->text(); }

private slots:
    void initTestCase() { TestSupport::setTimeZone("UTC"); }
    void cleanup() { m_page.reset(); }

    void controlsAndColumns() {
        CDlgTable& p = page(readings(3));
        QCOMPARE(p.columnHeadings(), (QStringList{QStringLiteral("Number"), QStringLiteral("Record time"),
                                                  QStringLiteral(u"Temperature\u2103")}));
        QCOMPARE(p.list()->geometry(), QRect(20, 20, 500, 624));
        QCOMPARE(p.list()->columnWidth(1), 250);
        auto* start = p.findChild<QDateTimeEdit*>(QStringLiteral("startTime"));
        QCOMPARE(start->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(start->dateTime().toSecsSinceEpoch(), kStart);
        QCOMPARE(p.queryKind(), 1);
        QCOMPARE(edit("pageNumber")->text(), QStringLiteral("1"));
        QCOMPARE(edit("maximumTemperature")->text(), QStringLiteral("70"));
        QCOMPARE(edit("minimumTemperature")->text(), QStringLiteral("-30"));
        QCOMPARE(cell(0, 0), QStringLiteral("1"));
        QCOMPARE(cell(2, 1), QStringLiteral("2023-11-14 22:23:20"));
        QCOMPARE(cell(2, 2), QStringLiteral("3.2"));
    }

    void pagingStaysInsideTheList_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("pageStart");
        QTest::addColumn<int>("rows");
        const QString home = QStringLiteral("homePage");
        const QString previous = QStringLiteral("previousPage");
        const QString next = QStringLiteral("nextPage");
        const QString last = QStringLiteral("lastPage");
        QTest::newRow("70, first page") << 70 << QStringList{} << 0 << 35;
        QTest::newRow("70, last") << 70 << QStringList{last} << 35 << 35;
        QTest::newRow("70, next on the last page") << 70 << QStringList{last, next} << 35 << 35;
        QTest::newRow("70, previous on the first page") << 70 << QStringList{previous} << 0 << 35;
        QTest::newRow("70, next then previous") << 70 << QStringList{next, previous} << 0 << 35;
        QTest::newRow("71, last") << 71 << QStringList{last} << 70 << 1;
        QTest::newRow("71, next twice") << 71 << QStringList{next, next, next} << 70 << 1;
        QTest::newRow("71, last then home") << 71 << QStringList{last, home} << 0 << 35;
        QTest::newRow("empty") << 0 << QStringList{next, last, previous, home, last} << 0 << 0;
    }

    void pagingStaysInsideTheList() {
        QFETCH(int, count);
        QFETCH(QStringList, buttons);
        QFETCH(int, pageStart);
        QFETCH(int, rows);
        CDlgTable& p = page(readings(count));
        for (const QString& b : buttons)
            click(qPrintable(b));
        QCOMPARE(p.pageStart(), pageStart);
        QCOMPARE(p.list()->rowCount(), rows);
        QCOMPARE(edit("pageNumber")->text(), QString::number(pageStart / 35 + 1));
        if (rows > 0) {
            QCOMPARE(cell(0, 0), QString::number(pageStart + 1));
            QCOMPARE(cell(rows - 1, 0), QString::number(pageStart + rows));
        }
    }

    void goClampsToTheList_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("pageStart");
        QTest::addColumn<QString>("message");
        // 100 readings: pages 1 to 3; the page shown before is page 2.
        QTest::newRow("3") << "3" << 70 << QString();
        QTest::newRow("blanks around") << " 1 " << 0 << QString();
        QTest::newRow("0") << "0" << 0 << QString();
        QTest::newRow("negative") << "-4" << 0 << QString();
        QTest::newRow("beyond the last page") << "99" << 70 << QString();
        QTest::newRow("beyond int") << "99999999999" << 70 << QString();
        QTest::newRow("text") << "two" << 35 << kEnterAnInteger;
        QTest::newRow("decimal") << "2.5" << 35 << kEnterAnInteger;
        QTest::newRow("empty") << "" << 35 << kEnterAnInteger;
    }

    void goClampsToTheList() {
        QFETCH(QString, typed);
        QFETCH(int, pageStart);
        QFETCH(QString, message);
        CDlgTable& p = page(readings(100));
        click("nextPage");
        MessageBoxCatcher boxes;
        edit("pageNumber")->setText(typed);
        click("go");
        QCOMPARE(boxes.texts, message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(p.pageStart(), pageStart);
        QCOMPARE(edit("pageNumber")->text(), QString::number(pageStart / 35 + 1));
        QCOMPARE(cell(0, 0), QString::number(pageStart + 1));
    }

    void timeQueryIncludesBothBounds_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("firstIndex");
        // Seconds after the first reading; readings every 300 s.
        QTest::newRow("readings 10 to 20 exactly") << 3000 << 6000 << 11 << 10;
        QTest::newRow("end a second before reading 20") << 3000 << 5999 << 10 << 10;
        QTest::newRow("start a second after reading 10") << 3001 << 6000 << 10 << 11;
        QTest::newRow("start after end") << 6000 << 3000 << 0 << 0;
    }

    void timeQueryIncludesBothBounds() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, rows);
        QFETCH(int, firstIndex);
        CDlgTable& p = page(readings(100));
        click("lastPage");
        p.findChild<QDateTimeEdit*>(QStringLiteral("startTime"))
            ->setDateTime(QDateTime::fromSecsSinceEpoch(kStart + from));
        p.findChild<QDateTimeEdit*>(QStringLiteral("endTime"))->setDateTime(QDateTime::fromSecsSinceEpoch(kStart + to));
        click("query");
        QCOMPARE(p.rowList().size(), std::size_t(rows));
        QCOMPARE(p.pageStart(), 0);
        QCOMPARE(edit("pageNumber")->text(), QStringLiteral("1"));
        if (rows > 0) {
            // Numbered from 1 again; the times stay those of the readings.
            QCOMPARE(cell(0, 0), QStringLiteral("1"));
            QCOMPARE(cell(0, 1), formatLocalTime(kStart + firstIndex * kInterval));
            QCOMPARE(cell(rows - 1, 0), QString::number(rows));
        }
    }

    void temperatureQueryIncludesBothBounds() {
        CDlgTable& p = page({1.9, 2.0, 5.0, 8.0, 8.1, 2.0});
        p.findChild<QRadioButton*>(QStringLiteral("temperatureQuery"))->click();
        QCOMPARE(p.queryKind(), 2);
        edit("maximumTemperature")->setText(QStringLiteral("8.0"));
        edit("minimumTemperature")->setText(QStringLiteral(" 2 "));
        click("query");
        QCOMPARE(p.list()->rowCount(), 4);
        QCOMPARE(cell(0, 2), QStringLiteral("2.0"));
        QCOMPARE(cell(0, 1), formatLocalTime(kStart + 1 * kInterval));
        QCOMPARE(cell(2, 2), QStringLiteral("8.0"));
        QCOMPARE(cell(3, 0), QStringLiteral("4"));
        QCOMPARE(cell(3, 1), formatLocalTime(kStart + 5 * kInterval));
        QCOMPARE(edit("maximumTemperature")->text(), QStringLiteral("8"));

        // Every query starts from all readings; a minimum above the maximum leaves none.
        edit("minimumTemperature")->setText(QStringLiteral("9"));
        click("query");
        QCOMPARE(p.list()->rowCount(), 0);
        click("cancel");
        QCOMPARE(p.list()->rowCount(), 6);
        QCOMPARE(cell(0, 2), QStringLiteral("1.9"));
    }

    // Readings come out of the conversion as k * 0.1 - 30.0 in binary floating point: a bound typed as
    // the table shows a reading finds that reading, over the whole range of the tables.
    void temperatureQueryFindsWhatTheTableShows() {
        std::vector<double> all;
        for (int k = 0; k <= 1000; ++k)
            all.push_back(k * 0.1 - 30.0);
        CDlgTable& p = page(all);
        p.findChild<QRadioButton*>(QStringLiteral("temperatureQuery"))->click();
        for (int k = 0; k <= 1000; ++k) {
            const QString shown = QString::asprintf("%.1f", all[static_cast<std::size_t>(k)]);
            edit("maximumTemperature")->setText(shown);
            edit("minimumTemperature")->setText(shown);
            click("query");
            QVERIFY2(p.list()->rowCount() == 1, qPrintable(shown));
            QCOMPARE(cell(0, 2), shown);
        }
        // Bounds between two shown values count as the value they round to.
        edit("maximumTemperature")->setText(QStringLiteral("6.24"));
        edit("minimumTemperature")->setText(QStringLiteral("6.16"));
        click("query");
        QCOMPARE(p.list()->rowCount(), 1);
        QCOMPARE(cell(0, 2), QStringLiteral("6.2"));
        edit("maximumTemperature")->setText(QStringLiteral("70"));
        edit("minimumTemperature")->setText(QStringLiteral("-30"));
        click("query");
        QCOMPARE(p.rowList().size(), all.size());
        edit("maximumTemperature")->setText(QStringLiteral("1e300"));
        edit("minimumTemperature")->setText(QStringLiteral("-1e300"));
        click("query");
        QCOMPARE(p.rowList().size(), all.size());
    }

    void fieldThatDoesNotParseStopsTheReading() {
        CDlgTable& p = page({1.0, 3.0, 5.0, 9.0});
        p.findChild<QRadioButton*>(QStringLiteral("temperatureQuery"))->click();
        MessageBoxCatcher boxes;
        edit("maximumTemperature")->setText(QStringLiteral("6"));
        edit("minimumTemperature")->setText(QStringLiteral("2"));
        click("query");
        QCOMPARE(p.list()->rowCount(), 2);

        // The maximum does not parse: it and the minimum keep their values, the query runs with them.
        edit("maximumTemperature")->setText(QStringLiteral("warm"));
        edit("minimumTemperature")->setText(QStringLiteral("0"));
        click("query");
        QCOMPARE(boxes.texts, QStringList{QString::fromLatin1(kEnterANumber)});
        QCOMPARE(p.maximumTemperature(), 6.0);
        QCOMPARE(p.minimumTemperature(), 2.0);
        QCOMPARE(p.list()->rowCount(), 2);
        QCOMPARE(edit("maximumTemperature")->text(), QStringLiteral("6"));
        QCOMPARE(edit("minimumTemperature")->text(), QStringLiteral("2"));

        // A bad page number stops the reading before both temperatures.
        boxes.texts.clear();
        edit("pageNumber")->setText(QStringLiteral("x"));
        edit("maximumTemperature")->setText(QStringLiteral("10"));
        click("query");
        QCOMPARE(boxes.texts, QStringList{QString::fromLatin1(kEnterAnInteger)});
        QCOMPARE(p.maximumTemperature(), 6.0);
        QCOMPARE(p.list()->rowCount(), 2);
    }

    void rowsBeyondALimitAreRed() {
        // Limits 2 and 8: a reading equal to a limit is normal.
        CDlgTable& p = page({8.0, 8.1, 2.0, 1.9, 5.0});
        const bool red[] = {false, true, false, true, false};
        for (int r = 0; r < 5; ++r) {
            const auto colors = p.list()->rowColors(static_cast<std::uint32_t>(r));
            QVERIFY(colors.has_value());
            QCOMPARE(colors->text, red[r] ? QColor(Qt::red) : QColor(Qt::black));
            QCOMPARE(colors->background, QColor(Qt::white));
        }
    }

    void newLogKeepsThePagePosition() {
        CDlgTable& p = page(readings(100));
        click("lastPage");
        QCOMPARE(p.pageStart(), 70);
        p.SetLog(samplesOf(readings(80)), parameters());
        p.FillTablePage();
        QCOMPARE(p.pageStart(), 70);
        QCOMPARE(p.list()->rowCount(), 10);
        QCOMPARE(cell(0, 0), QStringLiteral("71"));
        // A log that ends before that page shows its last page instead of an empty table.
        p.SetLog(samplesOf(readings(50)), parameters());
        p.FillTablePage();
        QCOMPARE(p.pageStart(), 35);
        QCOMPARE(edit("pageNumber")->text(), QStringLiteral("2"));
        QCOMPARE(p.list()->rowCount(), 15);
    }

    void listColoursWholeRowsByPosition() {
        CLineColorList list;
        list.setColumnCount(3);
        list.setRowCount(4);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c)
                list.setItem(r, c, new QTableWidgetItem(QStringLiteral("8888888")));
        }
        list.SetRowColors(1, Qt::green, Qt::white);
        list.SetRowColors(1, Qt::red, Qt::yellow); // the second pair replaces the first
        QCOMPARE(list.rowColors(1)->text, QColor(Qt::red));
        QVERIFY(!list.rowColors(2).has_value());
        list.resize(400, 200);
        const QImage image = list.viewport()->grab().toImage();

        const auto count = [&](int row, int column, QRgb colour) {
            const QRect cellRect = list.visualRect(list.model()->index(row, column));
            int n = 0;
            for (int y = cellRect.top() + 2; y < cellRect.bottom() - 1; ++y) {
                for (int x = cellRect.left() + 2; x < cellRect.right() - 1; ++x)
                    n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
            }
            return n;
        };
        for (int c = 0; c < 3; ++c) {
            QVERIFY2(count(1, c, qRgb(255, 255, 0)) > 20, "yellow background in every column");
            QVERIFY(count(0, c, qRgb(255, 255, 0)) == 0);
            QVERIFY(count(2, c, qRgb(255, 255, 0)) == 0);
        }
    }

    void integerFields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "12" << true << 12;
        QTest::newRow("blanks and tab") << " \t+7 " << true << 7;
        QTest::newRow("negative") << "-3" << true << -3;
        QTest::newRow("too large") << "4294967296" << true << INT_MAX;
        QTest::newRow("too small") << "-4294967296" << true << INT_MIN;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("trailing text") << "12a" << false << 0;
        QTest::newRow("inner blank") << "1 2" << false << 0;
        QTest::newRow("decimal") << "1.0" << false << 0;
    }

    void integerFields() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        int parsed = 0;
        QCOMPARE(parseIntegerField(text, parsed), ok);
        QCOMPARE(parsed, value);
    }

    void numberFields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("decimal") << "2.5" << true << 2.5;
        QTest::newRow("blanks") << " -30 " << true << -30.0;
        QTest::newRow("exponent") << "1e1" << true << 10.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("text") << "warm" << false << 0.0;
        QTest::newRow("comma") << "2,5" << false << 0.0;
        QTest::newRow("infinite") << "inf" << false << 0.0;
        QTest::newRow("trailing text") << "8C" << false << 0.0;
    }

    void numberFields() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double parsed = 0.0;
        QCOMPARE(parseNumberField(text, parsed), ok);
        QCOMPARE(parsed, value);
    }
};

QTEST_MAIN(TestCDlgTable)
#include "TestCDlgTable.moc"
