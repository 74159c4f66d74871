/*
 * Runs modal message boxes, either with a countdown that closes them or plain ones that wait for
 * an answer. The self-closing box arms a single-shot timer when shown, and the timer's handler
 * sets a flag before ending the dialog. The plain boxes all go through runBox(), which returns the
 * button chosen.
 */
#include "widgets/SelfClosingMessageBox.h"

#include <QLocale>
#include <QTimer>

SelfClosingMessageBox::SelfClosingMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                             int timeoutMs, QWidget* parent)
    : QMessageBox(icon, title, text, QMessageBox::Ok, parent), m_timer(new QTimer(this)), m_timeoutMs(timeoutMs) {
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        // Ends exec() with the same result as a click on OK, so only m_timedOut tells the two
        // apart.
        done(QMessageBox::Ok);
    });
}

void SelfClosingMessageBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    // A further show event during the countdown does not restart it. A negative time-out leaves
    // the timer unstarted.
    if (m_timeoutMs >= 0 && !m_timer->isActive())
        m_timer->start(m_timeoutMs);
}

SelfClosingMessageBox::Outcome SelfClosingMessageBox::run(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                          const QString& text, int timeoutMs) {
    // The box lives on the stack, so the outcome must be read from it before returning.
    SelfClosingMessageBox box(icon, title, text, timeoutMs, parent);
    box.exec();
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
    // Escape or closing the window counts as Cancel and gives false.
    return runBox(parent, QMessageBox::Warning, QStringLiteral("Warning"), text,
                  QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

} // namespace ProgramMessageBox
