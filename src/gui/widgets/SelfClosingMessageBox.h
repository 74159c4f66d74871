#pragma once

#include <QMessageBox>
#include <QString>

class QProgressBar;
class QTimer;

// A modal message box with only an OK button that closes itself after a given time.
//
// It never keeps the keyboard longer than it must: unless it is held open, any key (a modifier alone
// aside) closes it at once, as OK does.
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

    // A progress bar under the text ("value / maximum"), made on the first call.
    void setProgress(int value, int maximum);
    QProgressBar* progressBar() const { return m_progress; }

    // While held open the box stays (its OK is disabled and its time-out waits); when released it closes
    // at once if its time-out has passed meanwhile, else when the time-out passes or OK is pressed.
    void setHeldOpen(bool held);
    bool heldOpen() const { return m_held; }

    // Shows the box application-modal without waiting; waitUntilClosed() then waits for it.
    void showModal();
    // Returns when the box has closed (shows it modally first when it is not shown).
    Outcome waitUntilClosed();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTimer* m_timer;
    QProgressBar* m_progress = nullptr;
    int m_timeoutMs;
    bool m_timedOut = false;
    bool m_held = false;
    bool m_expiredWhileHeld = false;
    bool m_closed = false;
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
