#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPixmap>

// A button drawn from pictures, one per state, instead of the style's look.
//
// It keeps its own checked state (getCheck / setCheck) so that it serves as a push button, a check
// box or a radio button; Qt's own checkable machinery stays off. A press, a move off the button and a
// release there changes nothing and sends no click. The mouse over the button shows the hover picture.
//
// Radio groups follow the order in which the skinned buttons of one parent were created: a group runs
// from a button marked as group start up to the next such button (or from the first button when none
// is marked before it). A radio button that becomes checked posts UM_SKIN_UNCHECK to every other
// button of its group; each one drops its checked state when the event arrives. The event carries the
// order of the check in lParam, so when two buttons of a group are checked before the events arrive,
// the later check wins (lParam 0 unchecks unconditionally).
//
// A key given with setShortcut() acts as a click, also on a button that takes no focus: the check
// changes, the pressed picture shows for a moment, then the click goes out. A screen reader's Press
// does the same (activate()); it reads the button as a radio button, check box or push button with
// its own checked state, and hears every change of it.
class CxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { PushButton = 0, CheckBox = 2, RadioButton = 4 };
    enum DrawMode { DrawCopy = 0, DrawStretch = 1, DrawTile = 2 };

    explicit CxSkinButton(QWidget* parent = nullptr);
    CxSkinButton(Kind kind, QWidget* parent);

    // Sets the five state pictures (a null pixmap leaves that state without a picture), then: no
    // border, stretch drawing, the caption shifted by (1, 1) in the down state when shiftTextWhenDown,
    // no focus margin; repaints.
    void applySkin(const QPixmap& normal, const QPixmap& down, const QPixmap& over, const QPixmap& disabled,
                   const QPixmap& focus, bool shiftTextWhenDown);

    void setTooltipText(const QString& text);

    Kind buttonKind() const { return m_buttonKind; }
    void setButtonKind(Kind kind);

    // The own checked state. A push button stays unchecked. Checking a radio button posts
    // UM_SKIN_UNCHECK to the other members of its group.
    bool getCheck() const { return m_checked; }
    void setCheck(bool check);

    // What the button's key does: the check changes, the pressed picture shows, then the click goes out
    // (after this returns). Nothing on a disabled button.
    void activate();

    bool groupStart() const { return m_groupStart; }
    void setGroupStart(bool start);
    // The skinned buttons of this button's group, itself included, in creation order.
    QList<CxSkinButton*> groupMembers() const;

    // The mouse is over the button (cleared while the left button is held down on it).
    bool hovering() const { return m_hovering; }
    // The left button went down on this button and has not come up.
    bool isMousePressed() const { return m_mousePressed; }

    DrawMode drawMode() const { return m_drawMode; }
    void setDrawMode(DrawMode mode);
    bool borderEnabled() const { return m_borderEnabled; }
    void setBorderEnabled(bool enabled);
    bool shiftTextWhenDown() const { return m_shiftTextWhenDown; }
    void setShiftTextWhenDown(bool shift);
    int focusMargin() const { return m_focusMargin; }
    void setFocusMargin(int margin);
    bool multiLineText() const { return m_multiLineText; }
    void setMultiLineText(bool multiLine);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What a click does to the checked state: a check box toggles, a radio button becomes checked.
    void applyClickToCheck();
    // Sets m_checked and tells screen readers when it changed.
    void changeCheck(bool checked);
    void drawPicture(QPainter& painter, const QPixmap& picture) const;

    QPixmap m_normalBitmap;
    QPixmap m_downBitmap;
    QPixmap m_overBitmap;
    QPixmap m_disabledBitmap;
    QPixmap m_focusBitmap;
    Kind m_buttonKind = PushButton;
    bool m_checked = false;
    bool m_hovering = false;
    bool m_mousePressed = false;
    DrawMode m_drawMode = DrawStretch;
    bool m_borderEnabled = false;
    bool m_shiftTextWhenDown = false;
    int m_focusMargin = 0;
    bool m_multiLineText = false;
    QColor m_textColor;
    bool m_groupStart = false;
    quint64 m_creationOrder;
    qint64 m_checkOrder = 0; // order of the latest check, for UM_SKIN_UNCHECK
};
