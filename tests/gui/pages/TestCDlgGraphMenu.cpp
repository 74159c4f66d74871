// The chart page's right-click menu: "Export CSV..." and the entries its owner adds.

#include "AuditRecords.h"
#include "analysis/ReadingsCsv.h"
#include "analysis/TripFixture.h"
#include "audit/AuditTrail.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/Paths.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

#include <functional>

namespace {

// Right-clicks the page and hands the open menu to `inspect` (which closes it or picks an entry).
void rightClick(CDlgGraph& page, const std::function<void(QMenu*)>& inspect) {
    bool seen = false;
    // The timer is queued before the event is sent because sendEvent does not return until the
    // menu has closed. The callback therefore runs inside the menu's own event loop, while the
    // locals it captures by reference are still alive.
    QTimer::singleShot(0, &page, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        seen = menu != nullptr;
        if (menu == nullptr)
            return;
        inspect(menu);
        // An inspector that only reads the entries leaves the menu open. Closing it here ends the
        // menu's loop, so that sendEvent can return.
        if (menu->isVisible())
            menu->close();
    });
    const QPoint at(400, 300);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, page.mapToGlobal(at));
    QApplication::sendEvent(&page, &event);
    QVERIFY(seen);
}

// Looks an entry up by object name, so the tests do not depend on its text. Gives null when the
// menu has no such entry.
QAction* findAction(QMenu* menu, const QString& objectName) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

QStringList entryTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Answers the next modal box, keeping its title and text.
struct BoxAnswer {
    QString title;
    QString text;
    // Must be called before the step that opens the box, since that step blocks until the box is
    // answered. While no message box is the active modal widget, the callback arms itself again
    // for the next event loop pass. It writes into this object, so the BoxAnswer must live until
    // the box has come.
    void arm(QObject* context) {
        QTimer::singleShot(0, context, [this, context] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                arm(context);
                return;
            }
            title = box->windowTitle();
            text = box->text();
            // The title and text are copied first. Accepting then ends the box's loop and lets the
            // blocked caller go on.
            box->accept();
        });
    }
};

// A file that cannot be opened reads as empty bytes, so a missing export shows up as a failed
// comparison with the expected content.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests share one decoded trip and one temporary root, both set up in initTestCase. Each test
// builds its own page and hands it the trip through feed(), so page state does not carry over,
// while files under the root do.
class TestCDlgGraphMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<DecodedTrip> m_trip;
    QTemporaryDir m_root;

    void feed(CDlgGraph& page) {
        page.ResetChartView(m_trip->log.samples, m_trip->log.parameters, m_trip->summary, m_trip->lowerLimit,
                            m_trip->upperLimit);
    }

private slots:
    void initTestCase() {
        TestSupport::setTimeZone("Europe/Berlin");
        QVERIFY(m_root.isValid());
        // Set before any page exists, so that the data folder and the audit trail lie under the
        // temporary root. The tests later read both back from there.
        qputenv("NIMBREL_ROOT", m_root.path().toUtf8());
        m_trip = decodedTrip(5);
        QVERIFY(m_trip->log.samples.size() > 100);
    }

    void menuOffersExportThenTheOwnersEntries() {
        CDlgGraph page;
        page.show();
        QAction about(QStringLiteral("&About Olvix..."));
        // The action is declared after the page and so is destroyed first. A QAction takes itself
        // off its widgets when destroyed, which leaves the page no dangling entry.
        page.addAction(&about);

        // No log yet: nothing to export.
        rightClick(page, [](QMenu* menu) {
            QCOMPARE(entryTexts(menu), (QStringList{QStringLiteral("Export CSV..."), QStringLiteral("-"),
                                                    QStringLiteral("&About Olvix...")}));
            QVERIFY(!findAction(menu, QStringLiteral("exportCsvAction"))->isEnabled());
        });
        feed(page);
        rightClick(page,
                   [](QMenu* menu) { QVERIFY(findAction(menu, QStringLiteral("exportCsvAction"))->isEnabled()); });
    }

    // The whole road: the menu entry, the save dialog in the Data folder under the download's name, the file.
    void exportThroughTheSaveDialog() {
        CDlgGraph page;
        page.show();
        feed(page);
        const QString expectedName = QStringLiteral("%1_%2.csv")
                                         .arg(serialNumberText(m_trip->log.parameters.serialNumber),
                                              QDateTime::fromSecsSinceEpoch(m_trip->summary.startTime)
                                                  .toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
        QCOMPARE(page.defaultCsvFileName(), expectedName);
        const QString target = m_root.filePath(QStringLiteral("chosen"));

        QString proposedFolder;
        QString proposedName;
        rightClick(page, [&](QMenu* menu) {
            // Armed before trigger(), because triggering the entry opens the save dialog and
            // blocks. The callback then runs in the dialog's loop, where the dialog is the active
            // modal widget.
            QTimer::singleShot(0, &page, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                proposedFolder = dialog->directory().absolutePath();
                // "fileNameEdit" is the object name inside Qt's own widget dialog. A native
                // platform dialog would have no such child.
                proposedName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                dialog->selectFile(target);              // no suffix typed: ".csv" is added
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the cast changes the access and not the function that runs.
                static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept, as the Save button
            });
            findAction(menu, QStringLiteral("exportCsvAction"))->trigger();
        });
        QCOMPARE(proposedFolder, QDir(dataFolder()).absolutePath());
        QCOMPARE(proposedName, expectedName);
        QCOMPARE(fileBytes(target + QStringLiteral(".csv")), readingsCsv(m_trip->log.samples, m_trip->log.parameters));
    }

    // An export names its file and the download in the audit trail; a failed one says what failed there.
    void exportsAreRecorded() {
        // Earlier tests export into the same root. Without this removal their records would come
        // before the three expected below, and the new trail would not begin with its start
        // record.
        QDir(m_root.filePath(QStringLiteral("audit"))).removeRecursively();
        CDlgGraph page;
        feed(page);
        // The page gets the address of the image inside m_trip, which outlives the page. The
        // digest of this image is what the export record must give as "download".
        page.SetDownload(&m_trip->log.image);
        const QString path = m_root.filePath(QStringLiteral("recorded.csv"));
        QVERIFY(page.exportCsvTo(path));
        BoxAnswer box;
        box.arm(&page);
        QVERIFY(!page.exportCsvTo(m_root.filePath(QStringLiteral("no/such/folder/x.csv"))));
        const QList<AuditRecord> records = auditRecordsOf(m_root.path());
        QCOMPARE(auditActionsOf(m_root.path()), (QStringList{kAuditTrailStarted, kAuditCsvExported, kAuditFailed}));
        const QJsonObject exported = records[1].facts;
        QCOMPARE(exported.value(QStringLiteral("path")).toString(), path);
        QCOMPARE(exported.value(QStringLiteral("sha256")).toString(), sha256Hex(fileBytes(path)));
        QCOMPARE(exported.value(QStringLiteral("download")).toString(), downloadSha256(m_trip->log.image));
        QCOMPARE(records[2].facts.value(QStringLiteral("operation")).toString(), QStringLiteral("csv export"));
        QVERIFY(records[2].facts.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/x.csv")));
    }

    // A file that cannot be written: the Error box names it and why; nothing is left under that name and a
    // file already there keeps its content.
    void failedExportSaysWhatFailed_data() {
        // The two rows fail in different ways: in the first the parent folder does not exist, in
        // the second the target path is itself a directory.
        QTest::addColumn<QString>("name");
        QTest::newRow("missing folder") << "no/such/folder/trip.csv";
        QTest::newRow("a folder") << "folder";
    }

    void failedExportSaysWhatFailed() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        CDlgGraph page;
        feed(page);
        BoxAnswer box;
        box.arm(&page);
        const QString path = dir.filePath(name);
        QVERIFY(!page.exportCsvTo(path));
        QCOMPARE(box.title, QStringLiteral("Error"));
        QVERIFY2(box.text.contains(path), qPrintable(box.text));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
        // A failed export must not create the missing parent folders on its way, so even the first
        // one, "no", has to be absent.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
    }
};

QTEST_MAIN(TestCDlgGraphMenu)
#include "TestCDlgGraphMenu.moc"
