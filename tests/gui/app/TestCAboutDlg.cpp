/*
 * Checks the About dialog on its own, without the main window. The first test compares the texts,
 * icon and fixed size and saves a picture of the dialog; the second runs the dialog modally twice
 * and checks the result of OK and of Escape.
 */
#include "gui/app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestCAboutDlg : public QObject {
    Q_OBJECT

private slots:
    void showsTitleTextAndOk() {
        CAboutDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About Olvix"));
        auto* version = dialog.findChild<QLabel*>(QStringLiteral("aboutVersion"));
        QVERIFY(version != nullptr);
        QCOMPARE(version->text(), QStringLiteral("Olvix, Version 1.0"));
        auto* icon = dialog.findChild<QLabel*>(QStringLiteral("aboutIcon"));
        QVERIFY(icon != nullptr);
        QVERIFY(!icon->pixmap().isNull());
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
        QVERIFY(ok != nullptr);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(CAboutDlg::menuEntryText(), QStringLiteral("&About Olvix..."));
        // Everything lies inside the fixed dialog.
        QCOMPARE(dialog.size(), dialog.minimumSize());
        QCOMPARE(dialog.size(), dialog.maximumSize());
        for (QWidget* child : dialog.findChildren<QWidget*>())
            QVERIFY2(dialog.rect().contains(child->geometry()), qPrintable(child->objectName()));

        // Without NIMBREL_ROOT the picture goes to the system's temporary folder.
        const QString picture = qEnvironmentVariable("NIMBREL_ROOT", QDir::tempPath()) + "/about.png";
        QDir().mkpath(QFileInfo(picture).absolutePath());
        dialog.show();
        QVERIFY(dialog.grab().save(picture));
    }

    void okAcceptsEscapeRejects() {
        CAboutDlg dialog;
        // exec() blocks until the dialog closes, so the click is queued first and runs inside
        // exec()'s own event loop. Queued after exec(), it would never run and the test would
        // hang.
        QTimer::singleShot(0, &dialog,
                           [&dialog] { dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestCAboutDlg)
#include "TestCAboutDlg.moc"
