#pragma once

#include <QString>

// Status reports to the service manager that started this process (sd_notify). Each call does
// nothing when the process was not started as a Type=notify service (NOTIFY_SOCKET unset).
class SystemdNotifier {
public:
    // READY=1 with a status text: the service has started up.
    static void ready(const QString& status);
    // STATUS=: what the service is doing now.
    static void status(const QString& status);
    // STOPPING=1 with a status text: the service is shutting down.
    static void stopping(const QString& status);
};
