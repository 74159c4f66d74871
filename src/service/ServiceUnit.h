#pragma once

#include <QString>

// The files that make OlvixService a service: the systemd user unit that runs it in every graphical
// session, the autostart entry that starts that unit in sessions without graphical-session.target,
// and the udev rule that lets the user at the screen open the logger.
//
// The unit keeps the restart policy of the service (restart after 60 s, twice a day at most) and only
// the hardening that the desktop program it starts can live with: the program runs inside the
// service's sandbox, so nothing may hide /tmp (the X server's socket), make the home folder (the data
// root) read-only, or take the devices away.
class ServiceUnit {
public:
    static QString unitName();      // "OlvixService.service"
    static QString udevRuleName();  // "70-olvix-logger.rules"
    static QString autostartName(); // "olvix-service.desktop"

    // How long a delayed start waits after log-in, in seconds.
    static constexpr int kDelaySeconds = 120;

    // The executable path as the first word of ExecStart=: in double quotes when it holds a blank or a
    // semicolon, '%' doubled (it starts a specifier). Empty when systemd cannot run it from a unit
    // file: a path that is not absolute, or holds a control character, a quote or a backslash.
    static QString execPath(const QString& executable);

    // The whole unit file. `execPath` as execPath() returns it; `delayed` waits kDelaySeconds
    // before the start.
    static QString unitText(const QString& execPath, bool delayed);

    // The executable path as the program of a desktop entry's Exec= key: in double quotes when it holds
    // a character the key reserves ('$' and '`' then escaped), '%' doubled (it starts a field code),
    // each backslash of the quoting doubled again by the file's own escaping. Empty where execPath()
    // is empty.
    static QString desktopExecPath(const QString& executable);

    // The XDG autostart entry that gives the service to sessions that never reach
    // graphical-session.target: it runs "<executable> /session". Sessions whose autostart systemd
    // runs skip it (they reach the target). `desktopExecPath` as desktopExecPath() returns it.
    static QString autostartText(const QString& desktopExecPath);

    // The udev rule, as shipped in resources/udev/.
    static QByteArray udevRuleText();
};
