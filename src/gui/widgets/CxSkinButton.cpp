/*
 * Implements a picture button that acts as a push button, check box or radio button, with a check
 * state kept apart from the pressed state of QAbstractButton. Mouse, Space and shortcut input go
 * through applyClickToCheck before the click is sent, so a clicked handler sees the new state.
 * Checking a radio button posts an uncheck event to the rest of its group, which is found from
 * creation order and group-start marks among the siblings. paintEvent picks one picture from the
 * state and draws border, focus frame and caption over it.
 */
#include "gui/widgets/CxSkinButton.h"

#include "gui/widgets/CxSkinButtonAccessible.h"
#include "platform/UserMessages.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

#include <algorithm>

namespace {

quint64 nextCreationOrder() {
    static quint64 counter = 0;
    return ++counter;
}

// Starts at 1, which leaves 0 free: event() takes an order of 0 as an uncheck without conditions.
qint64 nextCheckOrder() {
    static qint64 counter = 0;
    return ++counter;
}

} // namespace

CxSkinButton::CxSkinButton(QWidget* parent) : CxSkinButton(PushButton, parent) {}

CxSkinButton::CxSkinButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_buttonKind(kind), m_textColor(palette().color(QPalette::ButtonText)),
      m_creationOrder(nextCreationOrder()) {
    // Lets mouseMoveEvent arrive with no button held, so a move alone can bring up the hover
    // picture.
    setMouseTracking(true);
    CxSkinButtonAccessible::installFactory();
}

void CxSkinButton::applySkin(const QPixmap& normal, const QPixmap& down, const QPixmap& over, const QPixmap& disabled,
                             const QPixmap& focus, bool shiftTextWhenDown) {
    m_normalBitmap = normal;
    m_downBitmap = down;
    m_overBitmap = over;
    m_disabledBitmap = disabled;
    m_focusBitmap = focus;
    // Border, draw mode and focus margin are reset here, so a caller wanting other values must set
    // them after applySkin.
    m_borderEnabled = false;
    m_drawMode = DrawStretch;
    m_shiftTextWhenDown = shiftTextWhenDown;
    m_focusMargin = 0;
    updateGeometry();
    update();
}

void CxSkinButton::setTooltipText(const QString& text) {
    setToolTip(text);
}

void CxSkinButton::setButtonKind(Kind kind) {
    m_buttonKind = kind;
    if (kind == PushButton && m_checked) {
        changeCheck(false);
        update();
    }
}

// Changes the check and tells screen readers, but only on a real change. It does not repaint, so
// its callers call update() themselves.
void CxSkinButton::changeCheck(bool checked) {
    if (m_checked == checked)
        return;
    m_checked = checked;
    QAccessible::State changed;
    // Marks which state changed, not its new value.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void CxSkinButton::setCheck(bool check) {
    changeCheck(check && m_buttonKind != PushButton);
    if (m_checked && m_buttonKind == RadioButton) {
        // Also runs when the button was already checked, so the newest choice has the highest
        // order. The unchecks are queued: until the event loop delivers them, two buttons of a
        // group can be checked.
        m_checkOrder = nextCheckOrder();
        for (CxSkinButton* member : groupMembers()) {
            if (member != this)
                QCoreApplication::postEvent(member,
                                            new UserMessageEvent(UserMessage::UM_SKIN_UNCHECK, 0, m_checkOrder));
        }
    }
    update();
}

void CxSkinButton::setGroupStart(bool start) {
    m_groupStart = start;
}

QList<CxSkinButton*> CxSkinButton::groupMembers() const {
    QList<CxSkinButton*> siblings;
    if (parentWidget() != nullptr) {
        for (QObject* child : parentWidget()->children()) {
            if (auto* button = qobject_cast<CxSkinButton*>(child))
                siblings.append(button);
        }
    }
    if (siblings.isEmpty())
        return {const_cast<CxSkinButton*>(this)};
    // Groups follow creation order, since the parent's child list changes when a widget is raised
    // or lowered.
    std::sort(siblings.begin(), siblings.end(),
              [](const CxSkinButton* a, const CxSkinButton* b) { return a->m_creationOrder < b->m_creationOrder; });

    // Walk back to the nearest group start, then forward to the next one. With A, B, C and D
    // created in that order and starts at A and C, B gives A and B, and D gives C and D. The kind
    // of a button plays no part here.
    qsizetype first = siblings.indexOf(const_cast<CxSkinButton*>(this));
    while (first > 0 && !siblings.at(first)->m_groupStart)
        --first;
    qsizetype end = first + 1;
    while (end < siblings.size() && !siblings.at(end)->m_groupStart)
        ++end;
    return siblings.mid(first, end - first);
}

void CxSkinButton::setDrawMode(DrawMode mode) {
    m_drawMode = mode;
    update();
}

void CxSkinButton::setBorderEnabled(bool enabled) {
    m_borderEnabled = enabled;
    update();
}

void CxSkinButton::setShiftTextWhenDown(bool shift) {
    m_shiftTextWhenDown = shift;
    update();
}

void CxSkinButton::setFocusMargin(int margin) {
    m_focusMargin = std::max(0, margin);
    update();
}

void CxSkinButton::setMultiLineText(bool multiLine) {
    m_multiLineText = multiLine;
    update();
}

void CxSkinButton::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

QSize CxSkinButton::sizeHint() const {
    // The size is in layout units: a picture 200 pixels wide with a device pixel ratio of 2 asks
    // for 100.
    if (!m_normalBitmap.isNull())
        return m_normalBitmap.deviceIndependentSize().toSize();
    return QSize(75, 23);
}

bool CxSkinButton::event(QEvent* event) {
    if (event->type() == UserMessage::UM_SKIN_UNCHECK) {
        // A check of this button made after the one that sent the event stands.
        const auto* message = static_cast<UserMessageEvent*>(event);
        // Say A is checked with order 1 and then B with order 2, before any event is delivered. B
        // gets an uncheck carrying 1, which is not above its 2, and stays checked; A gets 2, above
        // its 1, and is unchecked.
        if (m_checked && (message->lParam() == 0 || message->lParam() > m_checkOrder)) {
            changeCheck(false);
            update();
        }
        return true;
    }
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        // The button's key does what a click does. The focus stays where it is.
        activate();
        return true;
    }
    return QAbstractButton::event(event);
}

void CxSkinButton::drawPicture(QPainter& painter, const QPixmap& picture) const {
    const QRect area = rect();
    switch (m_drawMode) {
    case DrawCopy:
        painter.drawPixmap(0, 0, picture);
        break;
    case DrawTile:
        painter.drawTiledPixmap(area, picture);
        break;
    case DrawStretch:
        painter.drawPixmap(area, picture);
        break;
    }
}

void CxSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const QPalette& colors = palette();

    const QPixmap* picture = &m_normalBitmap;
    bool sunken = false;
    QPoint captionShift(0, 0);
    // The first match wins: disabled, down or checked, hovered, focused, normal. Hover and focus
    // are passed over when they have no picture, while a disabled or down button without one gets
    // the plain fill below.
    if (!isEnabled()) {
        picture = &m_disabledBitmap;
    } else if (isDown() || m_checked) {
        picture = &m_downBitmap;
        sunken = true;
        if (m_shiftTextWhenDown)
            captionShift = QPoint(1, 1);
    } else if (m_hovering && !m_overBitmap.isNull()) {
        picture = &m_overBitmap;
    } else if (hasFocus() && !m_focusBitmap.isNull()) {
        picture = &m_focusBitmap;
    }

    if (picture->isNull())
        painter.fillRect(area, colors.color(QPalette::Button));
    else
        drawPicture(painter, *picture);

    if (m_borderEnabled)
        qDrawWinButton(&painter, area, colors, sunken);

    if (isEnabled() && !sunken && hasFocus() && m_focusMargin > 0) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = area.adjusted(m_focusMargin, m_focusMargin, -m_focusMargin, -m_focusMargin);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }

    if (text().isEmpty())
        return;
    // Two pixels beyond the focus margin on the left and right: a margin of 4 insets the caption
    // by 6, clear of the focus frame.
    const int inset = m_focusMargin + 2;
    const QRect captionArea = area.adjusted(inset, 0, -inset, 0).translated(captionShift);
    const int flags = Qt::AlignCenter | (m_multiLineText ? Qt::TextWordWrap : Qt::TextSingleLine);
    painter.setFont(font());
    if (!isEnabled()) {
        // Embossed: the light colour one pixel down and right, the grey text on top.
        painter.setPen(colors.color(QPalette::Light));
        painter.drawText(captionArea.translated(1, 1), flags, text());
        painter.setPen(colors.color(QPalette::Disabled, QPalette::ButtonText));
    } else {
        painter.setPen(m_textColor);
    }
    painter.drawText(captionArea, flags, text());
}

void CxSkinButton::activate() {
    // The check changes first, then the pressed picture shows for a moment and the click goes out.
    if (!isEnabled())
        return;
    // A button that is already down has a click under way; changing the check again here would
    // flip a check box twice for it.
    if (!isDown())
        applyClickToCheck();
    animateClick();
}

void CxSkinButton::applyClickToCheck() {
    if (m_buttonKind == CheckBox)
        setCheck(!m_checked);
    else if (m_buttonKind == RadioButton)
        setCheck(true);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Pressing ends the hover, so after the release the hover picture returns only with the
        // next move or entry.
        m_hovering = false;
        m_mousePressed = hitButton(event->position().toPoint());
    }
    QAbstractButton::mousePressEvent(event);
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The check changes before the click goes out, and only when released over the button.
        if (m_mousePressed && isDown() && hitButton(event->position().toPoint()))
            applyClickToCheck();
        // Cleared before the base class sends the click, so a handler that takes the focus away
        // leaves no press for focusOutEvent to cancel.
        m_mousePressed = false;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    // While pressed the base class follows the cursor: down over the button, up elsewhere.
    if (!m_mousePressed && !m_hovering) {
        m_hovering = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CxSkinButton::enterEvent(QEnterEvent* event) {
    if (!m_mousePressed && !m_hovering) {
        m_hovering = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
    if (m_hovering) {
        m_hovering = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void CxSkinButton::focusOutEvent(QFocusEvent* event) {
    // Losing the focus in mid-press drops the press, so the release that follows leaves the check
    // unchanged.
    if (m_mousePressed) {
        m_mousePressed = false;
        setDown(false);
    }
    QAbstractButton::focusOutEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event) {
    // The check changes on the press, and the base class sends the click on the release.
    // Auto-repeat is ignored, or holding Space would flip a check box back and forth.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        applyClickToCheck();
    QAbstractButton::keyPressEvent(event);
}
