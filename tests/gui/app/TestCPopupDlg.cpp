/*
 * Drives the path prompt CPopupDlg through its own widgets, found by object name, and checks the
 * public savePath it leaves behind. Every test builds a fresh dialog from the same PDF settings,
 * so nothing passes from one test to the next. Where exec or OnBrowse blocks in a modal loop, the
 * test first queues a zero-delay timer, whose lambda plays the user once that loop runs.
 */
#include "TestSupport.h"
#include "gui/app/CPopupDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestCPopupDlg : public QObject {
    Q_OBJECT

    static CPopupDlg* makePdfPopup(CPopupDlg& dialog) {
        // To be filled in before OnInitDialog, which carries savePath into the edit and
        // confirmText onto the button.
        dialog.defaultExtension = QStringLiteral("pdf");
        dialog.fileFilter = QStringLiteral("PDF(*.pdf)");
        dialog.savePath = QStringLiteral("/data/Data/0012AB34.pdf");
        dialog.confirmText = QStringLiteral("Save PDF");
        return &dialog;
    }

private slots:
    void showsPathAndConfirmText() {
        CPopupDlg dialog;
        makePdfPopup(dialog)->OnInitDialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save"));
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("pathEdit"));
        auto* confirm = dialog.findChild<QPushButton*>(QStringLiteral("confirmButton"));
        auto* browse = dialog.findChild<QPushButton*>(QStringLiteral("browseButton"));
        QVERIFY(edit && confirm && browse);
        QCOMPARE(edit->text(), QStringLiteral("/data/Data/0012AB34.pdf"));
        QCOMPARE(confirm->text(), QStringLiteral("Save PDF"));
        QCOMPARE(browse->text(), QStringLiteral("Browser"));
        // Everything inside the dialog, the buttons wide enough for their texts.
        for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(dialog.rect().contains(child->geometry()), qPrintable(child->objectName()));
        QVERIFY(confirm->width() >= confirm->fontMetrics().horizontalAdvance(confirm->text()));
        // QRect::right() is the last column inside the rectangle, so an edit ending at column 199
        // passes with a button starting at 200.
        QVERIFY(edit->geometry().right() < browse->geometry().left());

        const QString picture = qEnvironmentVariable("NIMBREL_ROOT", QDir::tempPath()) + "/popup.png";
        // Saving a pixmap does not create folders, so the target folder has to exist first.
        QDir().mkpath(QFileInfo(picture).absolutePath());
        dialog.show();
        QVERIFY(dialog.grab().save(picture));
    }

    void typedPathIsHandedOver() {
        CPopupDlg dialog;
        makePdfPopup(dialog);
        const QString typed = QStringLiteral(u"/tmp/Berichte/Kühlkette März.pdf");
        // Queued before exec(), which returns only when the dialog closes; the captured locals
        // therefore outlive the lambda's run.
        QTimer::singleShot(0, &dialog, [&dialog, &typed] {
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("pathEdit"));
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("/tmp/"));
            // mid(5) drops the five characters of "/tmp/" already typed and leaves
            // "Berichte/Kühlkette März.pdf".
            edit->insert(typed.mid(5)); // what a keyboard with those letters types
            dialog.findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.savePath, typed);
    }

    void escapeCancelsAndKeepsThePath() {
        CPopupDlg dialog;
        makePdfPopup(dialog);
        QTimer::singleShot(0, &dialog, [&dialog] {
            // The typed letter makes the edit differ from savePath, so the last check shows that
            // Escape discards the edited text.
            QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("pathEdit")), QStringLiteral("x"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(dialog.savePath, QStringLiteral("/data/Data/0012AB34.pdf"));
    }

    void browserCancelledKeepsTheText_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("cancelled") << false;
        QTest::newRow("chosen") << true;
    }

    void browserCancelledKeepsTheText() {
        QFETCH(bool, choose);
        QTemporaryDir dir;
        CPopupDlg dialog;
        makePdfPopup(dialog);
        // The fresh folder holds no second.pdf, so the overwrite question, which must stay
        // enabled, does not interrupt accept().
        dialog.savePath = dir.filePath(QStringLiteral("first.pdf"));
        dialog.OnInitDialog();
        bool seen = false;
        bool saveDialog = false;
        QTimer::singleShot(0, &dialog, [&seen, &saveDialog, choose, &dir] {
            // The cast succeeds only if a QFileDialog is the active modal widget; otherwise seen
            // stays false and the check after OnBrowse fails.
            auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (fileDialog == nullptr)
                return;
            seen = true;
            saveDialog = fileDialog->acceptMode() == QFileDialog::AcceptSave &&
                         fileDialog->defaultSuffix() == QLatin1String("pdf") &&
                         fileDialog->nameFilters() == QStringList{QStringLiteral("PDF(*.pdf)")} &&
                         !fileDialog->testOption(QFileDialog::DontConfirmOverwrite);
            if (!choose) {
                fileDialog->reject();
                return;
            }
            // A name without extension gets the default one.
            fileDialog->selectFile(dir.filePath(QStringLiteral("second")));
            // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
            // QFileDialog's own version still runs.
            static_cast<QDialog*>(fileDialog)->accept();
        });
        dialog.OnBrowse();
        QVERIFY(seen);
        QVERIFY(saveDialog);
        const QString expected = dir.filePath(choose ? QStringLiteral("second.pdf") : QStringLiteral("first.pdf"));
        QCOMPARE(dialog.savePath, expected);
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("pathEdit"))->text(), expected);
    }
};

OLVIX_TEST_MAIN(TestCPopupDlg)
#include "TestCPopupDlg.moc"
