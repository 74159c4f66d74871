#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// An up-down control: two small arrow buttons beside a buddy edit. Its position is a whole number in
// a range; every change writes the number into the buddy's text and is signalled. The arrow keys
// step it too, in the buddy as on the control itself; holding a button or a key repeats. The control
// takes no focus: the buddy is the field's one Tab stop.
class CUpDownCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CUpDownCtrl(QWidget* parent = nullptr);

    void setBuddy(QLineEdit* buddy);
    QLineEdit* buddy() const { return m_buddy; }
    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // Sets the position (kept inside the range) and the buddy's text, without the signal.
    void setPos(int position);
    int pos() const { return m_position; }

    // One step up (+1) or down (-1), as a click on an arrow does.
    void step(int delta);

signals:
    // The user moved the position.
    void positionChanged(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool stepForKey(int key);

    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};
