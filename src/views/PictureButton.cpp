/*
 * Keeps two pictures and picks one at each paint from the button's down state, scaled to the
 * widget's current rectangle.
 */
#include "views/PictureButton.h"

#include <QPainter>

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::setPictures(const QPixmap& normal, const QPixmap& pressed) {
    m_normal = normal;
    m_pressed = pressed;
    // Requests a repaint; otherwise the old picture could stay on screen.
    update();
}

QSize PictureButton::sizeHint() const {
    // The pressed picture has no say in the size.
    return m_normal.isNull() ? QSize(51, 51) : m_normal.size();
}

void PictureButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QPixmap& picture = isDown() ? m_pressed : m_normal;
    if (picture.isNull())
        painter.fillRect(rect(), palette().button());
    else
        painter.drawPixmap(rect(), picture);
}
