/*
 * Drives a skinned button with synthetic mouse, key, enter and leave events and checks its state,
 * its clicks and the picture it paints. The skin pictures are mostly flat colours, so a single
 * pixel of a grabbed image tells which one was chosen. Radio buttons uncheck their group through
 * posted messages, so the group tests look at the state around a call to processEvents(). Tests
 * that depend on focus or shortcuts show a window and wait until it is active; the others work on
 * buttons that are never shown.
 */
#include "gui/widgets/CxSkinButton.h"
#include "platform/UserMessages.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <utility>

namespace {

// The five colours must stay different from one another, since comparing a grabbed pixel with them
// is how a test knows which picture was painted.
const QColor kNormal(200, 0, 0);
const QColor kDown(0, 200, 0);
const QColor kOver(0, 0, 200);
const QColor kDisabled(120, 120, 120);
const QColor kFocus(200, 200, 0);

// A flat picture keeps its colour however it is stretched or tiled, so the sampled point doesn't
// matter as long as the picture covers it.
QPixmap filled(const QColor& colour) {
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return pixmap;
}

// Passes the pictures in the order normal, down, hover, disabled, focus; a null pixmap stands for
// a picture the skin lacks. The last argument leaves the caption unshifted in the down state.
void skin(CxSkinButton* button, bool withOver = true, bool withDisabled = true) {
    button->applySkin(filled(kNormal), filled(kDown), withOver ? filled(kOver) : QPixmap(),
                      withDisabled ? filled(kDisabled) : QPixmap(), filled(kFocus), false);
}

// grab() paints the widget at once, even one that was never shown, so the result reflects the
// current state without waiting for a paint event. The default point lies inside the 20 by 20
// buttons used here.
QColor shownColour(CxSkinButton* button, QPoint at = QPoint(2, 2)) {
    return button->grab().toImage().pixelColor(at);
}

// Mouse events straight to the button, with the left button state a real mouse would report.
void mouse(CxSkinButton* button, QEvent::Type type, QPoint pos) {
    // Qt expects a move event to name no button as its cause; buttons still held down are reported
    // separately.
    const Qt::MouseButton which = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The held buttons are those after the event, so a release reports none. For a move, isDown()
    // alone is not enough: it is already false once the cursor has been dragged off, yet the move
    // back must still carry the left button. That is why isMousePressed() is asked too.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove
                                      ? (button->isDown() || button->isMousePressed() ? Qt::LeftButton : Qt::NoButton)
                                      : Qt::LeftButton;
    // The event lives on the stack, so it has to be sent, not posted: the event queue would take
    // ownership and delete it later. Sending also means the button has handled it when this
    // function returns.
    QMouseEvent event(type, QPointF(pos), QPointF(button->mapToGlobal(pos)), which, held, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &event);
}

// Both points are in the button's own coordinates: the first falls within a 20 by 20 button, the
// second well beyond it.
const QPoint kInside(10, 10);
const QPoint kOutside(100, 100);

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data only fills a table, and the
// slot of the same name then runs once per row. The helpers sit in the plain private section, so
// they are not taken for tests.
class TestCxSkinButton : public QObject {
    Q_OBJECT

private:
    // The main window's column: radios 0-4 one group, 5-6 the next, then two push buttons.
    struct Column {
        // Owns the buttons as their Qt parent, so the raw pointers in the list are valid only as
        // long as the Column lives. Moving the Column hands over the window and leaves them valid.
        std::unique_ptr<QWidget> window;
        QList<CxSkinButton*> buttons;
    };

    static Column makeColumn() {
        Column column;
        column.window = std::make_unique<QWidget>();
        for (int i = 0; i < 9; ++i) {
            auto* button =
                new CxSkinButton(i < 7 ? CxSkinButton::RadioButton : CxSkinButton::PushButton, column.window.get());
            // A step of 25 for buttons 20 high leaves gaps, so no button covers another.
            button->setGeometry(0, i * 25, 20, 20);
            // A group runs from one start mark to the next: marks at 0, 5 and 7 give 0-4 and 5-6,
            // and the mark at 7 keeps the push buttons out of the second radio group.
            button->setGroupStart(i == 0 || i == 5 || i == 7);
            skin(button);
            column.buttons.append(button);
        }
        return column;
    }

private slots:
    void groupsFollowCreationOrder() {
        Column column = makeColumn();
        const auto& b = column.buttons;
        QCOMPARE(b[2]->groupMembers(), (QList<CxSkinButton*>{b[0], b[1], b[2], b[3], b[4]}));
        QCOMPARE(b[0]->groupMembers(), b[2]->groupMembers());
        QCOMPARE(b[6]->groupMembers(), (QList<CxSkinButton*>{b[5], b[6]}));
        // Raising a button reorders the parent's children, not the group.
        b[0]->raise();
        QCOMPARE(b[4]->groupMembers(), (QList<CxSkinButton*>{b[0], b[1], b[2], b[3], b[4]}));
        // Without a parent there are no siblings to search, and the group is the button itself.
        CxSkinButton lone(CxSkinButton::RadioButton, nullptr);
        QCOMPARE(lone.groupMembers(), QList<CxSkinButton*>{&lone});
    }

    // Checking the chart button unchecks the rest of its group, by posted messages, and leaves the
    // next group alone.
    void clickingARadioUnchecksItsGroupOnly() {
        Column column = makeColumn();
        const auto& b = column.buttons;
        // Several members checked at once, as only a change of kind can leave them.
        for (int i = 0; i < 7; ++i) {
            // As a check box the button can be checked without unchecking its neighbours, so all
            // seven are still checked when they become radios again.
            b[i]->setButtonKind(CxSkinButton::CheckBox);
            b[i]->setCheck(true);
            b[i]->setButtonKind(CxSkinButton::RadioButton);
        }
        QSignalSpy clicks(b[2], &QAbstractButton::clicked);
        mouse(b[2], QEvent::MouseButtonPress, kInside);
        mouse(b[2], QEvent::MouseButtonRelease, kInside);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(b[2]->getCheck());
        QVERIFY(b[0]->getCheck()); // posted, not sent: nothing changed yet
        QCoreApplication::processEvents();
        // Of the seven checked radios, 0, 1, 3 and 4 lose their check to the click on 2, while 5
        // and 6 belong to the next group and keep theirs.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(b[i]->getCheck(), i == 2 || i == 5 || i == 6);

        // A radio clicked again stays checked.
        mouse(b[2], QEvent::MouseButtonPress, kInside);
        mouse(b[2], QEvent::MouseButtonRelease, kInside);
        QCoreApplication::processEvents();
        QVERIFY(b[2]->getCheck());
    }

    // Two checks in one go (a history load checks the chart button while the history button was just
    // clicked): the later one stands, the group never ends up with nothing checked.
    void laterCheckWins() {
        Column column = makeColumn();
        const auto& b = column.buttons;
        // The uncheck message this queues for b[2] is still waiting when b[2] gets checked. On
        // delivery it has to count as older than that check and be ignored; otherwise, with b[4]
        // unchecked directly, the group would end up empty.
        b[4]->setCheck(true);
        b[2]->setCheck(true);
        b[4]->setCheck(false);
        QCoreApplication::processEvents();
        QVERIFY(b[2]->getCheck());
        QVERIFY(!b[4]->getCheck());

        // Both calls queue messages for the rest of the group, including each other. Only the ones
        // from b[1] are newer than the checks they meet, so they clear b[0] and the b[2] left over
        // from above.
        b[0]->setCheck(true);
        b[1]->setCheck(true);
        QCoreApplication::processEvents();
        QVERIFY(!b[0]->getCheck());
        QVERIFY(b[1]->getCheck());
        QVERIFY(!b[2]->getCheck());

        // The message as others may post it, without an order: it always unchecks.
        QCoreApplication::postEvent(b[1], new UserMessageEvent(UserMessage::UM_SKIN_UNCHECK));
        QCoreApplication::processEvents();
        QVERIFY(!b[1]->getCheck());
    }

    void checkStateByKind_data() {
        // The kind travels as an int, which needs no metatype declaration for the enum; the test
        // casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("afterOneClick");
        QTest::addColumn<bool>("afterTwoClicks");
        QTest::newRow("push") << int(CxSkinButton::PushButton) << false << false;
        QTest::newRow("check box") << int(CxSkinButton::CheckBox) << true << false;
        QTest::newRow("radio") << int(CxSkinButton::RadioButton) << true << true;
    }

    void checkStateByKind() {
        QFETCH(int, kind);
        QFETCH(bool, afterOneClick);
        QFETCH(bool, afterTwoClicks);
        CxSkinButton button(CxSkinButton::Kind(kind), nullptr);
        // The size must contain kInside, or the release would count as outside and give no click.
        button.resize(20, 20);
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        mouse(&button, QEvent::MouseButtonPress, kInside);
        mouse(&button, QEvent::MouseButtonRelease, kInside);
        QCOMPARE(button.getCheck(), afterOneClick);
        // A double click arrives as press, release, double click, release: a second click.
        mouse(&button, QEvent::MouseButtonDblClick, kInside);
        mouse(&button, QEvent::MouseButtonRelease, kInside);
        QCOMPARE(button.getCheck(), afterTwoClicks);
        QCOMPARE(clicks.count(), 2);
        // A push button never reports itself checked.
        button.setCheck(true);
        // For the two other kinds this also shows that setCheck() takes effect without a click,
        // whatever state the two clicks left.
        QCOMPARE(button.getCheck(), kind != CxSkinButton::PushButton);
    }

    void pressMoveOffRelease_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("backOn");
        // Three kinds with two endings each make six rows; the number in the name keeps the rows
        // apart.
        for (int kind : {CxSkinButton::PushButton, CxSkinButton::CheckBox, CxSkinButton::RadioButton}) {
            QTest::addRow("kind %d released off", kind) << kind << false;
            QTest::addRow("kind %d moved back on", kind) << kind << true;
        }
    }

    void pressMoveOffRelease() {
        QFETCH(int, kind);
        QFETCH(bool, backOn);
        CxSkinButton button(CxSkinButton::Kind(kind), nullptr);
        button.resize(20, 20);
        skin(&button);
        QSignalSpy clicks(&button, &QAbstractButton::clicked);

        mouse(&button, QEvent::MouseButtonPress, kInside);
        // Pressed and down are separate states: pressed begins with the button press, while down
        // also needs the cursor to be over the button.
        QVERIFY(button.isMousePressed());
        QCOMPARE(shownColour(&button), kDown);
        mouse(&button, QEvent::MouseMove, kOutside);
        QVERIFY(!button.isDown());
        QCOMPARE(shownColour(&button), kNormal); // pressed state follows the cursor
        if (backOn) {
            mouse(&button, QEvent::MouseMove, kInside);
            QCOMPARE(shownColour(&button), kDown);
        }
        // The place of the release decides: inside gives one click, outside none, and the check
        // changes only together with a click.
        mouse(&button, QEvent::MouseButtonRelease, backOn ? kInside : kOutside);
        QVERIFY(!button.isMousePressed());
        QCOMPARE(clicks.count(), backOn ? 1 : 0);
        QCOMPARE(button.getCheck(), backOn && kind != CxSkinButton::PushButton);
    }

    void losingFocusWhilePressedCancels() {
        QWidget window;
        auto* button = new CxSkinButton(CxSkinButton::CheckBox, &window);
        auto* other = new CxSkinButton(&window);
        button->setGeometry(0, 0, 20, 20);
        other->setGeometry(0, 30, 20, 20);
        window.show();
        window.activateWindow();
        // Focus changes reach widgets only in the active window, so without this wait the
        // setFocus() calls below might not have any effect on the press.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        mouse(button, QEvent::MouseButtonPress, kInside);
        // The focus leaves between press and release. That must end the press at once, so that the
        // release below, though inside the button, finds nothing to complete.
        other->setFocus();
        QVERIFY(!button->isMousePressed());
        QVERIFY(!button->isDown());
        mouse(button, QEvent::MouseButtonRelease, kInside);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(!button->getCheck());
    }

    void spaceKeyActsAsAClick_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("afterTwo");
        QTest::newRow("push") << int(CxSkinButton::PushButton) << false;
        QTest::newRow("check box") << int(CxSkinButton::CheckBox) << false;
        QTest::newRow("radio") << int(CxSkinButton::RadioButton) << true;
    }

    void spaceKeyActsAsAClick() {
        QFETCH(int, kind);
        QFETCH(bool, afterTwo);
        CxSkinButton button(CxSkinButton::Kind(kind), nullptr);
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        QTest::keyPress(&button, Qt::Key_Space);
        // The check changes on key down but the click is counted after the release, so code
        // reacting to the click already sees the new state.
        QCOMPARE(button.getCheck(), kind != CxSkinButton::PushButton); // changes on key down
        QTest::keyRelease(&button, Qt::Key_Space);
        QCOMPARE(clicks.count(), 1);
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(button.getCheck(), afterTwo);
        QCOMPARE(clicks.count(), 2);
        // A key other than space must leave the check alone.
        QTest::keyClick(&button, Qt::Key_A);
        QCOMPARE(button.getCheck(), afterTwo);
    }

    // The button's key, pressed again before its click went out, acts as one click: one change of the
    // check, one click; the focus stays where it was; a disabled button ignores its key.
    void shortcutActsAsOneClick_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checkedAfter");
        QTest::addColumn<int>("clicksAfter");
        QTest::newRow("push") << int(CxSkinButton::PushButton) << true << false << 1;
        // A check box shows a doubled action best: two changes would bring it back to unchecked.
        // For a radio or push button only the click count would tell.
        QTest::newRow("check box") << int(CxSkinButton::CheckBox) << true << true << 1;
        QTest::newRow("radio") << int(CxSkinButton::RadioButton) << true << true << 1;
        QTest::newRow("disabled check box") << int(CxSkinButton::CheckBox) << false << false << 0;
    }

    void shortcutActsAsOneClick() {
        QFETCH(int, kind);
        QFETCH(bool, enabled);
        QFETCH(bool, checkedAfter);
        QFETCH(int, clicksAfter);
        QWidget window;
        auto* field = new QLineEdit(&window);
        auto* button = new CxSkinButton(CxSkinButton::Kind(kind), &window);
        button->setGeometry(0, 30, 20, 20);
        // With no focus policy the button can't take the focus from the field, which the last
        // check relies on.
        button->setFocusPolicy(Qt::NoFocus);
        button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
        button->setEnabled(enabled);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // The key goes to the field, not the button, so it can reach the button only as a shortcut
        // of the active window.
        QTest::keyPress(field, Qt::Key_1, Qt::ControlModifier);
        QTest::keyPress(field, Qt::Key_1, Qt::ControlModifier); // again within the pressed moment
        QTest::keyRelease(field, Qt::Key_1, Qt::ControlModifier);
        // The click goes out only after the pressed moment, so the event loop has to run past it.
        // A wrongly added second click would also have time to arrive.
        QTest::qWait(300);
        QCOMPARE(clicks.count(), clicksAfter);
        QCOMPARE(button->getCheck(), checkedAfter);
        QVERIFY(field->hasFocus());
    }

    // Which picture shows: disabled, then down or checked, then hover, then focus, then normal.
    void picturesByState() {
        QWidget window;
        auto* button = new CxSkinButton(CxSkinButton::CheckBox, &window);
        button->setGeometry(0, 0, 20, 20);
        skin(button);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QEvent leave(QEvent::Leave); // wherever the platform's cursor sits
        QCoreApplication::sendEvent(button, &leave);
        button->clearFocus(); // the window gave it the focus when it became active

        QCOMPARE(shownColour(button), kNormal);
        const QPointF local(kInside);
        // The button sits at the window's origin, so the same point serves as local and as window
        // position.
        QEnterEvent enter(local, local, QPointF(button->mapToGlobal(kInside)));
        QCoreApplication::sendEvent(button, &enter);
        QVERIFY(button->hovering());
        QCOMPARE(shownColour(button), kOver);
        QCoreApplication::sendEvent(button, &leave);
        QVERIFY(!button->hovering());
        QCOMPARE(shownColour(button), kNormal);

        // A move without buttons brings the hover back (also after a press cleared it).
        mouse(button, QEvent::MouseMove, kInside);
        QVERIFY(button->hovering());
        mouse(button, QEvent::MouseButtonPress, kInside);
        QVERIFY(!button->hovering());
        QCOMPARE(shownColour(button), kDown);
        mouse(button, QEvent::MouseButtonRelease, kInside);
        QVERIFY(button->getCheck());
        QCOMPARE(shownColour(button), kDown); // checked
        mouse(button, QEvent::MouseMove, kInside);
        QVERIFY(button->hovering());
        QCOMPARE(shownColour(button), kDown); // checked before hover

        // The hover from the last move is still on, so with the check gone, hover and focus now
        // compete.
        button->setCheck(false);
        button->setFocus();
        QCOMPARE(shownColour(button), kOver); // hover before focus
        QCoreApplication::sendEvent(button, &leave);
        QCOMPARE(shownColour(button), kFocus);
        // Checked, focused and disabled at once, so the disabled picture has to win over the
        // others.
        button->setCheck(true);
        button->setEnabled(false);
        QCOMPARE(shownColour(button), kDisabled); // disabled before everything

        // Without the optional pictures: no hover picture falls back, no disabled picture is the face.
        skin(button, false, false);
        QCOMPARE(shownColour(button), button->palette().color(QPalette::Button));
        // Enabled, unchecked and without focus, the button has only the hover left to show;
        // lacking a picture for it, it must paint the normal one.
        button->setEnabled(true);
        button->setCheck(false);
        button->clearFocus();
        QCoreApplication::sendEvent(button, &enter);
        QCOMPARE(shownColour(button), kNormal);
        button->applySkin(QPixmap(), QPixmap(), QPixmap(), QPixmap(), QPixmap(), false);
        QCOMPARE(shownColour(button), button->palette().color(QPalette::Button));
    }

    void drawModes() {
        QPixmap quarters(4, 4);
        quarters.fill(Qt::white);
        {
            // The inner block ends the painter before the pixmap is handed on as a skin picture.
            // Only the top left 2 by 2 pixels are black, so a pixel's colour tells which part of
            // the picture landed there.
            QPainter painter(&quarters);
            painter.fillRect(0, 0, 2, 2, Qt::black);
        }
        CxSkinButton button;
        button.resize(12, 12);
        // Red appears nowhere in the picture, so a red pixel is one the picture did not cover.
        button.setAutoFillBackground(true);
        QPalette palette = button.palette();
        palette.setColor(QPalette::Window, Qt::red);
        palette.setColor(QPalette::Button, Qt::red);
        button.setPalette(palette);
        button.applySkin(quarters, quarters, quarters, quarters, quarters, false);
        QCOMPARE(button.drawMode(), CxSkinButton::DrawStretch);
        // Stretching 4 pixels to 12 makes each one three wide, so black covers 0 to 5 and white
        // starts at 6.
        QImage shown = button.grab().toImage();
        QCOMPARE(shown.pixelColor(1, 1), QColor(Qt::black));
        QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::black)); // stretched three times
        QCOMPARE(shown.pixelColor(6, 6), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(10, 10), QColor(Qt::white));

        button.setDrawMode(CxSkinButton::DrawTile);
        // A tile repeats by remainder of 4: pixel 6 shows picture pixel 2, which is white, and
        // pixel 9 shows pixel 1, which is black.
        shown = button.grab().toImage();
        QCOMPARE(shown.pixelColor(4, 4), QColor(Qt::black)); // repeated every 4 pixels
        QCOMPARE(shown.pixelColor(6, 6), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(9, 9), QColor(Qt::black));

        button.setDrawMode(CxSkinButton::DrawCopy);
        shown = button.grab().toImage();
        QCOMPARE(shown.pixelColor(1, 1), QColor(Qt::black));
        QCOMPARE(shown.pixelColor(3, 3), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(8, 8), QColor(Qt::red)); // outside the picture: background

        // A new skin puts the drawing options back.
        button.setBorderEnabled(true);
        // These options, and the draw mode left at copy above, differ from the values expected
        // after applySkin(), so the checks can see the reset.
        button.setFocusMargin(3);
        button.applySkin(quarters, quarters, quarters, quarters, quarters, true);
        QCOMPARE(button.drawMode(), CxSkinButton::DrawStretch);
        QVERIFY(!button.borderEnabled());
        QCOMPARE(button.focusMargin(), 0);
        QVERIFY(button.shiftTextWhenDown());
    }

    // The caption moves one pixel right and down in the down state only when asked to.
    void captionShiftWhenDown() {
        const auto captionBounds = [](bool shift) {
            CxSkinButton button(CxSkinButton::CheckBox, nullptr);
            button.resize(60, 30);
            button.setText(QStringLiteral("Help"));
            // White for both the normal and the down picture leaves the caption as the only dark
            // part, so the bounds of the dark pixels are those of the text.
            button.applySkin(filled(Qt::white), filled(Qt::white), QPixmap(), QPixmap(), QPixmap(), shift);
            button.setTextColor(Qt::black);
            // Both start as null rectangles; uniting one with the first dark pixel gives just that
            // pixel, and each further one widens it.
            QRect bounds[2];
            for (int state = 0; state < 2; ++state) {
                // Being checked paints the down state, so no mouse press is needed for the second
                // round.
                button.setCheck(state == 1);
                const QImage image = button.grab().toImage();
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (qGray(image.pixel(x, y)) < 128)
                            bounds[state] |= QRect(x, y, 1, 1);
            }
            return std::make_pair(bounds[0], bounds[1]);
        };
        const auto [upShifted, downShifted] = captionBounds(true);
        // At least one dark pixel has to be found, otherwise the rectangles say nothing about the
        // caption.
        QVERIFY(!upShifted.isEmpty());
        QCOMPARE(downShifted, upShifted.translated(1, 1));
        const auto [up, down] = captionBounds(false);
        QCOMPARE(down, up);
    }

    void tooltipText() {
        CxSkinButton button;
        button.setTooltipText(QStringLiteral("Save PDF"));
        QCOMPARE(button.toolTip(), QStringLiteral("Save PDF"));
    }
};

// Widgets need a QApplication, which this macro creates before running the tests. The moc output
// is included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestCxSkinButton)
#include "TestCxSkinButton.moc"
