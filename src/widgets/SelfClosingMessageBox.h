#pragma once

#include <QMessageBox>
#include <QString>

class QTimer;

// A modal message box with only an OK button that closes itself after a given time.
//
// The countdown starts when the box is shown. A negative time-out never fires (the box waits for
// OK), as a time-out that large would not in practice; zero closes the box as soon as the event loop
// runs.
class SelfClosingMessageBox : public QMessageBox {
    Q_OBJECT
public:
    enum Outcome { ClosedByUser, TimedOut };

    SelfClosingMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text, int timeoutMs,
                          QWidget* parent = nullptr);

    int timeoutMs() const { return m_timeoutMs; }
    bool timedOut() const { return m_timedOut; }

    // Shows the box modally and returns when it has closed, by itself or by the user.
    static Outcome run(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                       int timeoutMs);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer* m_timer;
    int m_timeoutMs;
    bool m_timedOut = false;
};

// The program's message boxes: modal, owned by parent, English texts, one of three title and icon
// pairs. Each returns when the user has answered.
namespace ProgramMessageBox {
// Title "Warning", warning icon, OK only.
void warning(QWidget* parent, const QString& text);
// Title "Error", error icon, OK only.
void error(QWidget* parent, const QString& text);
// Title "Info", information icon, OK only.
void info(QWidget* parent, const QString& text);
// Title "Warning", warning icon, OK and Cancel; true only when the user answered OK.
bool confirmWarning(QWidget* parent, const QString& text);
} // namespace ProgramMessageBox
