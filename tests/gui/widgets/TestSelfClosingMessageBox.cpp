/*
 * Puts self-closing and program message boxes on screen and checks their texts, buttons and
 * results. A blocking call such as run returns only when its box has closed, so whatever acts on
 * that box is scheduled on a timer beforehand and fires inside the call. answerNextBox finds the
 * box and gives it to a callback, which records its properties and presses a button. The held-open
 * and key tests use showModal instead, act on the box directly and collect the result with
 * waitUntilClosed. Tests whose box could stay up also arm a guard that closes it.
 */
#include "gui/widgets/SelfClosingMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// The programBoxes table has a column of this enum, and QTest can store and fetch such a column
// only when the meta-type system knows the type.
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// Waits for the next modal message box and hands it to answer (which must close it).
void answerNextBox(const std::function<void(QMessageBox*)>& answer) {
    // Has no parent because this function returns before the box exists; the timer frees itself in
    // the callback below. Its ticks arrive once the caller's blocking call runs an event loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        // Stopped before answering, so that an event loop run by the answer cannot bring a second
        // tick and a second answer. Deletion is deferred because the timer is still emitting the
        // signal that led here.
        poll->stop();
        poll->deleteLater();
        answer(box);
    });
    poll->start();
}

// Clicks the real button where the box has one, so that its own click handling runs. Without such
// a button, done closes the box with the same code and the blocking call still returns.
void press(QMessageBox* box, QMessageBox::StandardButton which) {
    QAbstractButton* button = box->button(which);
    if (button != nullptr)
        button->click();
    else
        box->done(which);
}

// Closes whatever modal box is still open after a long time, so that a box that does not close by
// itself makes the test fail instead of hanging.
void guardAgainstHanging(QObject* context) {
    // Destroying the context object cancels the shot, so each test keeps a local one and a late
    // shot cannot close a later test's box. 20000 ms is twice the longest time-out used here, so
    // the guard does not cut in on a box that behaves.
    QTimer::singleShot(20000, context, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
}

} // namespace

class TestSelfClosingMessageBox : public QObject {
    Q_OBJECT

private slots:
    void closesByItselfAfterTheTimeout_data() {
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("zero") << 0;
        QTest::newRow("short") << 50;
        QTest::newRow("half a second") << 500;
    }

    void closesByItselfAfterTheTimeout() {
        QFETCH(int, timeoutMs);
        QObject guard;
        guardAgainstHanging(&guard);
        QElapsedTimer clock;
        clock.start();
        const auto outcome =
            SelfClosingMessageBox::run(nullptr, QMessageBox::Information, QStringLiteral("Data reading"),
                                       QStringLiteral("Detection of device insertion, data reading..."), timeoutMs);
        QCOMPARE(outcome, SelfClosingMessageBox::TimedOut);
        // Only closing early is an error; a busy machine may close the box late.
        QVERIFY2(clock.elapsed() >= timeoutMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void showsItsTextsAndOnlyOk() {
        QWidget owner;
        owner.show();
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget* parent = nullptr;
        // The callback writes to the locals above by reference while run is still blocking, so
        // they are alive when it fires. The properties are copied out because the checks come
        // after the box has closed.
        answerNextBox([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            parent = box->parentWidget();
            press(box, QMessageBox::Ok);
        });
        const auto outcome =
            SelfClosingMessageBox::run(&owner, QMessageBox::Information, QStringLiteral("Data read completed"),
                                       QStringLiteral("Detection of device insertion, Data read completed"), 10000);
        QCOMPARE(outcome, SelfClosingMessageBox::ClosedByUser);
        QCOMPARE(title, QStringLiteral("Data read completed"));
        QCOMPARE(text, QStringLiteral("Detection of device insertion, Data read completed"));
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(parent, &owner);
    }

    void negativeTimeoutWaitsForOk() {
        QObject guard;
        guardAgainstHanging(&guard);
        bool stillOpen = false;
        // Looks at the box after 300 ms from inside run's event loop. Had -1 been treated as an
        // expired time-out, the box would be gone and stillOpen would stay false. Pressing OK is
        // what lets run return.
        QTimer::singleShot(300, &guard, [&stillOpen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            stillOpen = box != nullptr && box->isVisible();
            if (box != nullptr)
                press(box, QMessageBox::Ok);
        });
        const auto outcome =
            SelfClosingMessageBox::run(nullptr, QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"), -1);
        QVERIFY(stillOpen);
        QCOMPARE(outcome, SelfClosingMessageBox::ClosedByUser);
    }

    // Held open (while the logger is read) the box outlives its time-out and takes no OK or Escape; once
    // released after the time-out it closes at once, released before it closes when the time-out passes.
    void heldOpenBoxWaitsForTheRelease_data() {
        QTest::addColumn<int>("releaseAfterMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("released after the time-out") << 300 << 50;
        QTest::newRow("released before the time-out") << 50 << 300;
    }

    void heldOpenBoxWaitsForTheRelease() {
        QFETCH(int, releaseAfterMs);
        QFETCH(int, timeoutMs);
        QObject guard;
        guardAgainstHanging(&guard);
        SelfClosingMessageBox box(QMessageBox::Information, QStringLiteral("Data reading"),
                                  QStringLiteral("Detection of device insertion, data reading..."), timeoutMs);
        box.setProgress(0, 197);
        box.setHeldOpen(true);
        box.showModal();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(!box.button(QMessageBox::Ok)->isEnabled());
        QTest::keyClick(&box, Qt::Key_Escape);
        box.setProgress(120, 197);
        QTest::qWait(releaseAfterMs);
        QVERIFY(box.isVisible());
        QCOMPARE(box.progressBar()->value(), 120);
        QCOMPARE(box.progressBar()->maximum(), 197);
        // The bar's geometry is relative to its parent, the box's is in screen coordinates. Moving
        // the bar's rectangle by the box's top-left corner makes them comparable, so a bar
        // reaching outside the box is noticed.
        QVERIFY(box.geometry().contains(box.progressBar()->geometry().translated(box.geometry().topLeft())));
        // In the first row 300 < 50 is false, so the box must be gone when this call returns. In
        // the second 50 < 300 is true, so it stays up and waitUntilClosed sits out the rest of the
        // time-out. Both must report TimedOut, the first even though the box closed before the
        // wait began.
        box.setHeldOpen(false);
        QCOMPARE(box.isVisible(), releaseAfterMs < timeoutMs); // past its time-out it is gone at once
        QCOMPARE(box.waitUntilClosed(), SelfClosingMessageBox::TimedOut);
        QVERIFY(!box.isVisible());
    }

    // A notice does not keep the keyboard: any key closes it at once, a modifier alone does not, and
    // while held open (the logger being read) no key closes it.
    void keyClosesTheNotice_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("closes");
        QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false << true;
        QTest::newRow("Ctrl+3") << int(Qt::Key_3) << int(Qt::ControlModifier) << false << true;
        QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << false << false;
        QTest::newRow("a letter while held") << int(Qt::Key_A) << int(Qt::NoModifier) << true << false;
    }

    void keyClosesTheNotice() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, held);
        QFETCH(bool, closes);
        QObject guard;
        guardAgainstHanging(&guard);
        SelfClosingMessageBox box(QMessageBox::Information, QStringLiteral("Data read completed"),
                                  QStringLiteral("Detection of device insertion, Data read completed"), 10000);
        box.setHeldOpen(held);
        box.showModal();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // A typed key goes to the widget with the focus, which may be a child of the box, so the
        // key is sent there. Without a focus widget the box gets it directly.
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &box;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box.isVisible(), !closes);
        if (!closes) {
            // The hold is lifted before the box is closed by hand. This way waitUntilClosed gives
            // ClosedByUser in both branches, instead of running on to the 10000 ms time-out.
            box.setHeldOpen(false);
            box.done(QMessageBox::Ok);
        }
        QCOMPARE(box.waitUntilClosed(), SelfClosingMessageBox::ClosedByUser);
    }

    void programBoxes_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("warning") << 0 << "Warning" << QMessageBox::Warning;
        QTest::newRow("error") << 1 << "Error" << QMessageBox::Critical;
        QTest::newRow("info") << 2 << "Info" << QMessageBox::Information;
    }

    void programBoxes() {
        QFETCH(int, which);
        QFETCH(QString, title);
        QFETCH(QMessageBox::Icon, icon);
        QWidget owner;
        owner.show();
        QMessageBox* seen = nullptr;
        QString seenTitle, seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons seenButtons;
        QWidget* seenParent = nullptr;
        answerNextBox([&](QMessageBox* box) {
            seen = box;
            seenParent = box->parentWidget();
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            seenButtons = box->standardButtons();
            press(box, QMessageBox::Ok);
        });
        const QString text = QStringLiteral("Application is already running, please do not open again!");
        if (which == 0)
            ProgramMessageBox::warning(&owner, text);
        else if (which == 1)
            ProgramMessageBox::error(&owner, text);
        else
            ProgramMessageBox::info(&owner, text);
        // Comes before the comparisons because a box that was never shown would leave the recorded
        // values at their defaults and make the later failures misleading.
        QVERIFY(seen != nullptr);
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenText, text);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seenParent, &owner);
    }

    void confirmationAnswers_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("ok") << int(QMessageBox::Ok) << true;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
    }

    void confirmationAnswers() {
        QFETCH(int, answer);
        QFETCH(bool, expected);
        QWidget owner;
        QMessageBox::StandardButtons buttons;
        QString title;
        // Set up before confirmWarning, which blocks inside the first QCOMPARE below. The callback
        // has filled buttons and title by the time that call returns, so they can be compared only
        // after it.
        answerNextBox([&](QMessageBox* box) {
            buttons = box->standardButtons();
            title = box->windowTitle();
            press(box, QMessageBox::StandardButton(answer));
        });
        QCOMPARE(ProgramMessageBox::confirmWarning(&owner, QStringLiteral("Empty All Data?")), expected);
        QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(title, QStringLiteral("Warning"));
    }
};

QTEST_MAIN(TestSelfClosingMessageBox)
#include "TestSelfClosingMessageBox.moc"
