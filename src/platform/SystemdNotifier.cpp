#include "platform/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

namespace {

// A status is one line of the protocol: line breaks in it would start new assignments.
QByteArray statusLine(const QString& status) {
    QString text = status;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArrayLiteral("STATUS=") + text.toUtf8();
}

} // namespace

void SystemdNotifier::ready(const QString& status) {
    sd_notify(0, (QByteArrayLiteral("READY=1\n") + statusLine(status)).constData());
}

void SystemdNotifier::status(const QString& status) {
    sd_notify(0, statusLine(status).constData());
}

void SystemdNotifier::stopping(const QString& status) {
    sd_notify(0, (QByteArrayLiteral("STOPPING=1\n") + statusLine(status)).constData());
}
