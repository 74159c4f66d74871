/*
 * Turns clicks and arrow keys into moves of one bounded number. Both arrow buttons, the buddy's
 * key presses (seen through an event filter) and the control's own key presses all end in step().
 * That hands the new value to setPos(), which clamps it and writes the buddy's text, and step()
 * then emits the signal if the value really moved.
 */
#include "gui/pages/parameters/CUpDownCtrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

CUpDownCtrl::CUpDownCtrl(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    // The keys reach it through its buddy, the one Tab stop of the field.
    setFocusPolicy(Qt::NoFocus);
    for (QToolButton* button : {m_up, m_down}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
    }
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(QStringLiteral("Up"));
    m_down->setAccessibleName(QStringLiteral("Down"));
    connect(m_up, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
}

void CUpDownCtrl::setBuddy(QLineEdit* buddy) {
    if (m_buddy != nullptr)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy != nullptr) {
        m_buddy->installEventFilter(this);
        m_buddy->setText(QString::number(m_position));
    }
}

void CUpDownCtrl::setRange(int minimum, int maximum) {
    // Bounds given in reverse order are swapped, since std::clamp requires the lower one first.
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    // Pulls the current position into the new range without a signal: position 50 becomes 60 when
    // the range is set to 60 to 80.
    setPos(m_position);
}

void CUpDownCtrl::setPos(int position) {
    m_position = std::clamp(position, m_minimum, m_maximum);
    if (m_buddy != nullptr)
        m_buddy->setText(QString::number(m_position));
}

void CUpDownCtrl::step(int delta) {
    const int before = m_position;
    setPos(m_position + delta);
    // At a bound the clamp undoes the step (100 + 1 stays 100 with maximum 100), so no signal goes
    // out.
    if (m_position != before)
        emit positionChanged(m_position);
}

bool CUpDownCtrl::stepForKey(int key) {
    if (!isEnabled())
        return false;
    if (key == Qt::Key_Up)
        step(1);
    else if (key == Qt::Key_Down)
        step(-1);
    else
        return false;
    return true;
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the arrow key before the edit gets it. Other keys, and arrows while
    // the control is disabled, go on to the edit.
    if (watched == m_buddy && event->type() == QEvent::KeyPress && stepForKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QWidget::eventFilter(watched, event);
}

void CUpDownCtrl::keyPressEvent(QKeyEvent* event) {
    if (!stepForKey(event->key()))
        QWidget::keyPressEvent(event);
}

void CUpDownCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int upper = height() / 2;
    m_up->setGeometry(0, 0, width(), upper);
    // The lower button takes the odd pixel: height 21 gives 10 above and 11 below.
    m_down->setGeometry(0, upper, width(), height() - upper);
}
