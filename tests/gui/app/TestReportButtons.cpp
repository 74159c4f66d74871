// Save PDF and Save Excel in the real window: the popup filled with the page's destination, the
// page's export, and the message that says whether the report was written.

#include "AuditRecords.h"
#include "TestSupport.h"
#include "audit/AuditTrail.h"
#include "gui/app/COlvixDlg.h"
#include "gui/app/CPopupDlg.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/reports/CDlgExcel.h"
#include "gui/pages/reports/CDlgPdf.h"
#include "gui/widgets/CxSkinButton.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/LogFileFixture.h"
#include "platform/Paths.h"
#include "report/ReportFixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The keywords of a report: the PDF's document information, the workbook's properties.
QString keywordsOf(const QString& path) {
    // The ending alone chooses the tool: whatever does not end in ".pdf" is read as a workbook,
    // which is a zip archive even when its name ends in ".xls". Without a match the result is an
    // empty string, so missing keywords show up as a failed comparison in the caller.
    if (path.endsWith(QLatin1String(".pdf"))) {
        const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}));
        // Multiline mode lets ^ and $ match at each line of the pdfinfo output; without it the
        // keywords would be found only if they were the whole output.
        static const QRegularExpression keywords(QStringLiteral("^Keywords: *(.*)$"),
                                                 QRegularExpression::MultilineOption);
        return keywords.match(info).captured(1);
    }
    const QString core = QString::fromUtf8(
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("docProps/core.xml")}));
    static const QRegularExpression keywords(QStringLiteral("<cp:keywords>([^<]*)</cp:keywords>"));
    return keywords.match(core).captured(1);
}

// Copies of what a message box said, since the box itself may be gone by the time a test looks.
struct Box {
    QString title;
    QString text;
};

// Answers the popup (typing `path` when given, then confirming or cancelling) and records the message
// boxes that follow, closing each.
class PopupAnswer : public QObject {
public:
    // Left empty, it makes the popup keep the path it offers, which is how the tests see the
    // default or the remembered path in use.
    QString path;
    bool confirm = true;
    // The path the popup offered before anything was typed. It keeps its value until the next
    // popup, and init() does not clear it.
    QString shownPath;
    QString shownConfirmText;
    // Grows with each message box until a test clears it, so the expected sizes count from the
    // last clear().
    QList<Box> boxes;

protected:
    // Installed on the application, this sees the events of all its objects and picks out the
    // dialogs as they are shown. A click in a test returns only after the popup and the message
    // are closed, so the answers have to come from here and not from the lines after the click.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* popup = qobject_cast<CPopupDlg*>(watched)) {
            // The answer waits for the event loop, so the popup has finished showing before it is
            // filled in and closed. With the popup as context the call is dropped if the popup is
            // destroyed first.
            QTimer::singleShot(0, popup, [this, popup] {
                auto* edit = popup->findChild<QLineEdit*>(QStringLiteral("pathEdit"));
                // Read before `path` is typed, or the offered path would be lost.
                shownPath = edit->text();
                auto* button = popup->findChild<QPushButton*>(QStringLiteral("confirmButton"));
                shownConfirmText = button->text();
                if (!path.isEmpty())
                    edit->setText(path);
                if (confirm)
                    button->click();
                else
                    popup->reject();
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            // The title and text are noted at once, and the closing is left to the event loop as
            // for the popup.
            boxes.append({box->windowTitle(), box->text()});
            QTimer::singleShot(0, box, [box] { box->accept(); });
        }
        // The event is only watched; returning true would keep it from the dialog.
        return false;
    }
};

} // namespace

class TestReportButtons : public QObject {
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    // One object serves all the tests, because the filter is installed once. What one test leaves
    // in it reaches the next unless init() resets it.
    PopupAnswer m_answer;

    COlvixDlg::Options options() const { return {m_dir->filePath(QStringLiteral("config.ini")), QString()}; }

    // A saved download with readings, opened as the history page opens one.
    void openDownload(COlvixDlg& window, int samples) {
        // The serial number decides the default name of a report: 0x0012AB34 gives "0012AB34".
        // Zero samples make a log without readings.
        TestLog log;
        log.serialNumber = 0x0012AB34;
        log.samples = samples;
        log.standardSampleValue = 46000;
        log.sensorSampleValue = 46000;
        log.lowerLimitCode = 150;
        log.upperLimitCode = 200;
        log.deliveryCompany = QStringLiteral("Northwind Pharma");
        // A failure here leaves only this helper; the calling test is marked as failed but runs
        // on.
        QVERIFY(writeTestLog(m_dir->path(), QStringLiteral("log.bin"), log));
        window.loadLogFile(m_dir->filePath(QStringLiteral("log.bin")));
    }

private slots:
    void initTestCase() {
        qApp->installEventFilter(&m_answer);
        qputenv("OLVIX_INSTANCE_NAME",
                QByteArray("olvix-report-test-") + QByteArray::number(QCoreApplication::applicationPid()));
    }

    // Runs before each test and each data row. The previous folder is deleted with its reports and
    // audit trail, and the root points to an empty one, so the file lists and audit records
    // checked later belong to one row alone.
    void init() {
        delete m_dir;
        m_dir = new QTemporaryDir;
        qputenv("NIMBREL_ROOT", m_dir->filePath(QStringLiteral("root")).toLocal8Bit());
        m_answer.boxes.clear();
        m_answer.path.clear();
        m_answer.confirm = true;
    }

    void cleanupTestCase() { delete m_dir; }

    void withoutReadingsNothingIsWritten_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("extension");
        // 1005 is the button for the PDF and 1006 the one for the workbook, in all the tests here.
        QTest::newRow("pdf") << 1005 << "pdf";
        QTest::newRow("excel") << 1006 << "xls";
    }

    void withoutReadingsNothingIsWritten() {
        QFETCH(int, button);
        QFETCH(QString, extension);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // No log yet: the time-based default in the report folder.
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        // The parts after the year may have one digit or two, so both 2031_3_7_9_5_0.pdf and
        // 2031_11_12_10_15_30.pdf match.
        QVERIFY2(QFileInfo(m_answer.shownPath)
                     .fileName()
                     .contains(QRegularExpression(
                         QStringLiteral("^\\d{4}_\\d{1,2}_\\d{1,2}_\\d{1,2}_\\d{1,2}_\\d{1,2}\\.") + extension + "$")),
                 qPrintable(m_answer.shownPath));
        QCOMPARE(QFileInfo(m_answer.shownPath).absolutePath(), dataFolder());
        QCOMPARE(m_answer.boxes.size(), 1);
        QCOMPARE(m_answer.boxes[0].title, QStringLiteral("Warning"));
        QCOMPARE(m_answer.boxes[0].text, QStringLiteral("Please Insert Device"));
        QVERIFY(!QFileInfo::exists(m_answer.shownPath));
        // A log without readings is no different.
        m_answer.boxes.clear();
        openDownload(window, 0);
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QCOMPARE(m_answer.boxes.size(), 1);
        QCOMPARE(m_answer.boxes[0].text, QStringLiteral("Please Insert Device"));
        // The whole folder is searched, so a report written under another name would be found too.
        QCOMPARE(QDir(dataFolder()).entryList({"*." + extension}, QDir::Files), QStringList());
    }

    void savedReportsAndTheirMessages_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("confirmText");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("failure");
        QTest::newRow("pdf") << 1005 << "Save PDF"
                             << "PDF save success"
                             << "PDF save FAILED";
        QTest::newRow("excel") << 1006 << "Save Excel"
                               << "Excel Export Success"
                               << "Excel Export FAILED";
    }

    void savedReportsAndTheirMessages() {
        QFETCH(int, button);
        QFETCH(QString, confirmText);
        QFETCH(QString, success);
        QFETCH(QString, failure);
        const QString extension = button == 1005 ? QStringLiteral("pdf") : QStringLiteral("xls");
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        openDownload(window, 20);

        // The default destination after a load: the serial text in the report folder.
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        // The serial number is written as eight hexadecimal digits with its leading zeros.
        const QString defaultPath = dataFolder() + QStringLiteral("/0012AB34.") + extension;
        QCOMPARE(m_answer.shownPath, defaultPath);
        QCOMPARE(m_answer.shownConfirmText, confirmText);
        QCOMPARE(m_answer.boxes.size(), 1);
        QCOMPARE(m_answer.boxes[0].title, QStringLiteral("Info"));
        QCOMPARE(m_answer.boxes[0].text, success);
        // Existence alone would let an empty or barely started file pass.
        QVERIFY(QFileInfo(defaultPath).size() > 1000);
        QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/graph.bmp")));
        // The report names the download it was made from by the SHA-256 of its file.
        QFile opened(m_dir->filePath(QStringLiteral("log.bin")));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        // Only the first word is the fingerprint; the keywords may go on after a space.
        QCOMPARE(keywordsOf(defaultPath).section(QLatin1Char(' '), 0, 0),
                 QString::fromLatin1(QCryptographicHash::hash(opened.readAll(), QCryptographicHash::Sha256).toHex()));
        // It is, byte for byte, the report that olvix-cli verify has made again from that download.
        QProcess verify;
        // The test needs olvix-cli in the folder of the built programs. If it cannot be started,
        // waitForFinished returns false and the test fails there.
        verify.start(TestSupport::binDir() + QStringLiteral("/olvix-cli"),
                     {QStringLiteral("verify"), defaultPath, m_dir->filePath(QStringLiteral("log.bin"))});
        QVERIFY(verify.waitForFinished(120000));
        const QString said = QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
        // The line break in front demands that the verdict starts a line of its own after earlier
        // output. On failure everything the tool said is shown.
        QVERIFY2(verify.exitCode() == 0 && said.contains(QStringLiteral("\nreport: exactly the one Olvix ")),
                 qPrintable(said));

        // A path of the user's own is offered again the next time.
        const QString own = m_dir->filePath(QStringLiteral("own.") + extension);
        m_answer.path = own;
        m_answer.boxes.clear();
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QVERIFY(QFileInfo(own).size() > 1000);
        // With nothing typed the popup keeps what it offers, so this click writes to `own` a
        // second time; the audit trail below counts that export as well.
        m_answer.path.clear();
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QCOMPARE(m_answer.shownPath, own);

        // Cancelled: nothing written, the path kept.
        QFile::remove(own);
        m_answer.confirm = false;
        m_answer.boxes.clear();
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QVERIFY(m_answer.boxes.isEmpty());
        QVERIFY(!QFileInfo::exists(own));

        // A folder that does not exist: the failure is said, with the path and the reason in words.
        m_answer.confirm = true;
        // The cancelled popup added no message, so the list is still empty and the failure is its
        // only entry.
        m_answer.path = m_dir->filePath(QStringLiteral("missing/r.") + extension);
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QCOMPARE(m_answer.boxes.size(), 1);
        QCOMPARE(m_answer.boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(m_answer.boxes[0].text,
                 failure + QStringLiteral("\n") + m_answer.path + QStringLiteral(": No such file or directory"));

        // The reports written are in the audit trail with their fingerprints, and so is the failure.
        const QList<AuditRecord> records = auditRecordsOf(dataRoot());
        // The order follows the clicks above: the start of the trail, the default path, the user's
        // own path twice, then the failure. The cancelled export left no record. Both lists share
        // their indexes, so record 1 is the default report and record 4 the failure.
        QStringList actions = auditActionsOf(dataRoot());
        QCOMPARE(actions, (QStringList{kAuditTrailStarted, kAuditReportExported, kAuditReportExported,
                                       kAuditReportExported, kAuditFailed}));
        QCOMPARE(records[1].facts.value(QStringLiteral("path")).toString(), defaultPath);
        QCOMPARE(records[1].facts.value(QStringLiteral("format")).toString(),
                 extension == QLatin1String("pdf") ? QStringLiteral("pdf") : QStringLiteral("excel"));
        QString hex;
        // The default path was written only once, so the file still has the content whose
        // fingerprint was recorded.
        QVERIFY(fileSha256(defaultPath, &hex));
        QCOMPARE(records[1].facts.value(QStringLiteral("sha256")).toString(), hex);
        QCOMPARE(records[1].facts.value(QStringLiteral("download")).toString(), downloadSha256(window.logData().image));
        QCOMPARE(records[4].facts.value(QStringLiteral("error")).toString(),
                 m_answer.path + QStringLiteral(": No such file or directory"));

        // Another log becomes current: the default comes back.
        openDownload(window, 5);
        m_answer.path.clear();
        m_answer.confirm = false;
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QCOMPARE(m_answer.shownPath, defaultPath);
    }

    // A destination that is a download kept in the Data folder, here reached through a link, is refused
    // with the reason, and the download stays whole.
    void aKeptDownloadIsNeverReplaced_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("failure");
        QTest::newRow("pdf") << 1005 << "PDF save FAILED";
        QTest::newRow("excel") << 1006 << "Excel Export FAILED";
    }

    void aKeptDownloadIsNeverReplaced() {
        QFETCH(int, button);
        QFETCH(QString, failure);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        openDownload(window, 20);
        const QString kept = dataFolder() + QStringLiteral("/0012AB34_2018-07-03_14-05-09.bin");
        QVERIFY(QFile::copy(m_dir->filePath(QStringLiteral("log.bin")), kept));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Kept in memory to be compared with the file after the refused export.
        const QByteArray before = file.readAll();
        file.close();
        // The link lies outside the Data folder and its name has no report ending, so only
        // following it to its target reveals the kept download.
        const QString link = m_dir->filePath(QStringLiteral("report-link"));
        QVERIFY(QFile::link(kept, link));

        m_answer.path = link;
        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QCOMPARE(m_answer.boxes.size(), 1);
        QCOMPARE(m_answer.boxes[0].title, QStringLiteral("Error"));
        // The first line must be the usual failure text; of the reason only the mention of the
        // Data folder is fixed.
        QVERIFY2(m_answer.boxes[0].text.startsWith(failure + QLatin1Char('\n')) &&
                     m_answer.boxes[0].text.contains(QLatin1String("Data folder")),
                 qPrintable(m_answer.boxes[0].text));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // The link must still be a link: a report that took its place would leave the download
        // whole and yet have been written.
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void pageEditsReachBothReports() {
        // A product added and a transport text typed on the parameter page are in both reports at once,
        // before any Write to the logger.
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        openDownload(window, 20);
        CDlgParameters* page = window.parametersPage();
        // A control that is missing or is not a line edit fails the check, but that ends only this
        // lambda and the test goes on to the next field.
        const auto type = [page](int id, const QString& text) {
            auto* edit = qobject_cast<QLineEdit*>(page->control(id));
            QVERIFY(edit != nullptr);
            edit->setText(text);
        };
        type(1083, QStringLiteral("P-7"));
        type(1078, QStringLiteral(u"Tetanus 冷链"));
        // The leading zeros matter: if this were treated as a number, 123 would appear in the
        // reports.
        type(1015, QStringLiteral("00123"));
        type(1013, QStringLiteral("kg"));
        type(1014, QStringLiteral("12"));
        type(1019, QStringLiteral("TRK 00480"));
        // The product's fields have to be filled before this click, which adds them. The transport
        // text in 1019 is not part of the product and reaches the reports from the page.
        qobject_cast<QPushButton*>(page->control(1080))->click();
        QCOMPARE(m_answer.boxes.size(), 1);
        QCOMPARE(m_answer.boxes[0].text, QStringLiteral("Add Success"));

        const QString pdf = m_dir->filePath(QStringLiteral("edits.pdf"));
        const QString workbook = m_dir->filePath(QStringLiteral("edits.xls"));
        m_answer.path = pdf;
        QTest::mouseClick(window.button(1005), Qt::LeftButton);
        m_answer.path = workbook;
        QTest::mouseClick(window.button(1006), Qt::LeftButton);
        // The list was not cleared in between: one message for the added product and one for each
        // report.
        QCOMPARE(m_answer.boxes.size(), 3);
        QCOMPARE(m_answer.boxes[1].text, QStringLiteral("PDF save success"));
        QCOMPARE(m_answer.boxes[2].text, QStringLiteral("Excel Export Success"));

        const QString text = plainText(pdf);
        for (const QString& expected :
             {QStringLiteral(u"Transport Number: TRK 00480"), QStringLiteral(u"P-7 Tetanus 冷链 00123")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        // The workbook keeps its texts in this part. Finding 00123 here shows that it was stored
        // as text, since a number would stand in the sheet itself without its zeros.
        const QString strings = QString::fromUtf8(
            runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), workbook, QStringLiteral("xl/sharedStrings.xml")}));
        for (const QString& expected :
             {QStringLiteral("<t>TRK 00480</t>"), QStringLiteral("<t>P-7</t>"), QStringLiteral(u"<t>Tetanus 冷链</t>"),
              QStringLiteral("<t>00123</t>"), QStringLiteral("<t>kg</t>")})
            QVERIFY2(strings.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + strings));
    }
};

OLVIX_TEST_MAIN(TestReportButtons)
#include "TestReportButtons.moc"
