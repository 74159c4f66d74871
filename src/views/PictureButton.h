#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A push button drawn from two pictures stretched over it: the normal one, and the pressed one while the
// mouse holds it down. Hover, focus and disabled states show the normal picture; a missing picture is
// replaced by the button face colour. It carries no caption; its name is its tooltip.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

    void setPictures(const QPixmap& normal, const QPixmap& pressed);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_pressed;
};
