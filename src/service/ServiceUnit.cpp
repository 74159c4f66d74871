/*
 * Builds the names and texts of the unit file, the autostart entry and the udev rule as plain
 * strings, without touching the disk. The two path functions quote an executable for their own
 * file format, and their results go unchanged into unitText() and autostartText(). execPath() also
 * decides for both formats which paths can be used at all.
 */
#include "service/ServiceUnit.h"

#include "service/UdevRuleText.h"

QString ServiceUnit::unitName() {
    return QStringLiteral("OlvixService.service");
}

QString ServiceUnit::udevRuleName() {
    return QStringLiteral("70-olvix-logger.rules");
}

QString ServiceUnit::autostartName() {
    return QStringLiteral("olvix-service.desktop");
}

QString ServiceUnit::execPath(const QString& executable) {
    if (!executable.startsWith(QLatin1Char('/')))
        return {};
    QString escaped;
    bool quote = false;
    for (const QChar c : executable) {
        // systemd refuses an executable whose name holds control characters, quotes or backslashes.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
            c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\''))
            return {};
        // The '%' is added here and once more below. "/opt/a b%/svc" becomes "/opt/a b%%/svc",
        // with the double quotes around it because of the blank.
        if (c == QLatin1Char('%'))
            escaped += c;
        else if (c.isSpace() || c == QLatin1Char(';'))
            quote = true;
        escaped += c;
    }
    return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

QString ServiceUnit::unitText(const QString& execPath, bool delayed) {
    // StartLimitBurst=3 counts the first start as well, which leaves two automatic restarts within
    // a day.
    QString text = QStringLiteral("# Written by OlvixService /install; removed by OlvixService /uninstall.\n"
                                  "[Unit]\n"
                                  "Description=Temperature record service.\n"
                                  "PartOf=graphical-session.target\n"
                                  "After=graphical-session.target\n"
                                  "# The desktop program is started as the user of the session, never as root or\n"
                                  "# another system user (the login screen's own user has a user manager too).\n"
                                  "ConditionUser=!@system\n"
                                  "StartLimitIntervalSec=1d\n"
                                  "StartLimitBurst=3\n"
                                  "\n"
                                  "[Service]\n"
                                  "Type=notify\n");
    if (delayed) {
        // The start timeout also covers ExecStartPre, so it has to be longer than the sleep: 120 s
        // of delay plus 90 s for the program gives 210 s.
        text += QStringLiteral("ExecStartPre=/bin/sleep %1\n"
                               "TimeoutStartSec=%2\n")
                    .arg(kDelaySeconds)
                    .arg(kDelaySeconds + 90);
    }
    text += QStringLiteral("ExecStart=%1\n"
                           "Restart=on-failure\n"
                           "RestartSec=60\n"
                           "NoNewPrivileges=yes\n"
                           "LockPersonality=yes\n"
                           "RestrictRealtime=yes\n"
                           "RestrictSUIDSGID=yes\n"
                           "SystemCallArchitectures=native\n"
                           "\n"
                           "[Install]\n"
                           "WantedBy=graphical-session.target\n")
                .arg(execPath);
    return text;
}

QString ServiceUnit::desktopExecPath(const QString& executable) {
    // The same paths as in the unit: no control characters, quotes or backslashes to express.
    if (execPath(executable).isEmpty())
        return {};
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped;
    bool quote = false;
    for (const QChar c : executable) {
        if (c == QLatin1Char('%'))
            escaped += c;
        else if (c == QLatin1Char('$') || c == QLatin1Char('`'))
            // "\$" inside the quotes, and the backslash escaped once more by the file: "\\$".
            escaped += QStringLiteral("\\\\");
        // Tested apart from the chain above, because '$' and '`' need the quotes in addition to
        // their backslashes. "/opt/a$b" becomes "/opt/a\\$b" in double quotes.
        if (reserved.contains(c) || c.isSpace())
            quote = true;
        escaped += c;
    }
    return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

QString ServiceUnit::autostartText(const QString& desktopExecPath) {
    // The path is inserted as it is. install() has already given up on paths for which
    // desktopExecPath() is empty, so Exec= names a program there.
    return QStringLiteral("# Written by OlvixService /install; removed by OlvixService /uninstall.\n"
                          "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=OlvixService\n"
                          "Comment=Temperature record service.\n"
                          "Exec=%1 /session\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "# A session that systemd runs reaches graphical-session.target, which starts the unit.\n"
                          "X-systemd-skip=true\n")
        .arg(desktopExecPath);
}

QByteArray ServiceUnit::udevRuleText() {
    // ServiceInstaller both writes these bytes and compares files with them to recognise its own
    // rule. After a change to the text, a copy written earlier counts as foreign and is left in
    // place.
    return QByteArray(kUdevRuleText);
}
