/*
 * Runs message boxes that can close themselves after a timeout and report whether the timeout or
 * something else ended them. Showing the box starts the timer; the timer and key presses then both
 * end in done(), which refuses to close while the box is held open. A timeout during a hold is
 * remembered and carried out on release. The ProgramMessageBox functions at the end use plain
 * message boxes that wait for the user.
 */
#include "gui/widgets/SelfClosingMessageBox.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>

SelfClosingMessageBox::SelfClosingMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                             int timeoutMs, QWidget* parent)
    : QMessageBox(icon, title, text, QMessageBox::Ok, parent), m_timer(new QTimer(this)), m_timeoutMs(timeoutMs) {
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    // While held, done() would refuse, so the expiry is only noted for setHeldOpen(). Otherwise
    // m_timedOut is set before done(), because done() emits finished() and a listener may ask for
    // the outcome.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_held) {
            m_expiredWhileHeld = true;
            return;
        }
        m_timedOut = true;
        done(QMessageBox::Ok);
    });
}

void SelfClosingMessageBox::setProgress(int value, int maximum) {
    // The bar is made on the first call; later calls only update it.
    if (m_progress == nullptr) {
        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("progress"));
        m_progress->setFormat(QStringLiteral("%v / %m"));
        m_progress->setMinimumWidth(240);
        // Between the text and the button row, under the text.
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* buttons = findChild<QDialogButtonBox*>();
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        int labelRow = 0, labelColumn = 0, labelRowSpan = 1, labelColumnSpan = 1;
        if (grid != nullptr && buttons != nullptr && label != nullptr && grid->indexOf(buttons) >= 0 &&
            grid->indexOf(label) >= 0) {
            // Both positions are read before the buttons leave the layout, since removal changes
            // the item indexes. With the buttons in row 2, the bar takes row 2 and the buttons
            // move to row 3. A label in column 2 of 3 gives a bar one column wide.
            grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
            grid->getItemPosition(grid->indexOf(label), &labelRow, &labelColumn, &labelRowSpan, &labelColumnSpan);
            grid->removeWidget(buttons);
            grid->addWidget(m_progress, row, labelColumn, 1, grid->columnCount() - labelColumn);
            grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
        } else if (grid != nullptr) {
            // Without a known label and button row, the bar goes below everything at full width.
            grid->addWidget(m_progress, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // The maximum goes first because QProgressBar ignores a value outside its range: going from 50
    // of 100 to 150 of 200 would otherwise leave the bar at 50.
    m_progress->setMaximum(maximum);
    m_progress->setValue(value);
}

void SelfClosingMessageBox::setHeldOpen(bool held) {
    // Has to be cleared before the done() below, which returns early while it is set.
    m_held = held;
    if (QAbstractButton* ok = button(QMessageBox::Ok))
        ok->setEnabled(!held);
    if (!held && m_expiredWhileHeld) {
        m_expiredWhileHeld = false;
        m_timedOut = true;
        done(QMessageBox::Ok);
    }
}

void SelfClosingMessageBox::done(int result) {
    if (m_held)
        return; // Escape or a close request while held: the box stays
    // Lets waitUntilClosed() return at once if the box closed before the wait began.
    m_closed = true;
    QMessageBox::done(result);
}

void SelfClosingMessageBox::showModal() {
    // Set before show(), as a change of modality has no effect on a window already visible.
    setWindowModality(Qt::ApplicationModal);
    show();
}

SelfClosingMessageBox::Outcome SelfClosingMessageBox::waitUntilClosed() {
    if (!m_closed) {
        // A box already on screen, as after showModal(), is waited for in a local loop that
        // finished() ends. One not yet shown goes through exec(), which shows it and blocks.
        if (isVisible()) {
            QEventLoop loop;
            connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::DialogExec);
        } else {
            exec();
        }
    }
    return m_timedOut ? TimedOut : ClosedByUser;
}

void SelfClosingMessageBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    // A negative timeout means the box does not close by itself. The isActive() test keeps a
    // repeated show event from restarting a running countdown.
    if (m_timeoutMs >= 0 && !m_timer->isActive())
        m_timer->start(m_timeoutMs);
}

void SelfClosingMessageBox::keyPressEvent(QKeyEvent* event) {
    // A modifier or lock key alone leaves the box open; other keys that reach this handler close
    // it unless it is held.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        QMessageBox::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Escape may still lead the base class to done(), which refuses during a hold.
    if (m_held) {
        QMessageBox::keyPressEvent(event);
        return;
    }
    event->accept();
    done(QMessageBox::Ok);
}

SelfClosingMessageBox::Outcome SelfClosingMessageBox::run(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                          const QString& text, int timeoutMs) {
    SelfClosingMessageBox box(icon, title, text, timeoutMs, parent);
    box.exec();
    // The result code cannot tell the cases apart, since the timer and a key press both pass Ok;
    // the flag can.
    return box.timedOut() ? TimedOut : ClosedByUser;
}

namespace {

int runBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    return box.exec();
}

} // namespace

namespace ProgramMessageBox {

void warning(QWidget* parent, const QString& text) {
    runBox(parent, QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok);
}

void error(QWidget* parent, const QString& text) {
    runBox(parent, QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
}

void info(QWidget* parent, const QString& text) {
    runBox(parent, QMessageBox::Information, QStringLiteral("Info"), text, QMessageBox::Ok);
}

bool confirmWarning(QWidget* parent, const QString& text) {
    // Escape or closing the window counts as Cancel and so gives false.
    return runBox(parent, QMessageBox::Warning, QStringLiteral("Warning"), text,
                  QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

} // namespace ProgramMessageBox
