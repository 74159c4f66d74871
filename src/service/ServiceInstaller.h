#pragma once

#include <QString>
#include <QStringList>

// Installs OlvixService as a systemd user service for every user, and removes it.
//
// Install writes <root>/etc/systemd/user/OlvixService.service, the udev rule
// <root>/etc/udev/rules.d/70-olvix-logger.rules and the autostart entry
// <root>/etc/xdg/autostart/olvix-service.desktop (which starts the unit in sessions that never reach
// graphical-session.target), enables the unit for every user (systemctl --global enable) and starts
// it in every user session whose graphical session runs (the installing user's among them). An
// existing installation is replaced. Uninstall stops the service in every session, disables it and
// removes the three files; without an installation it does nothing.
//
// The rule in /etc is the installer's only while it holds exactly the rule it writes (a regular
// file). Anything else there (an administrator's edited copy, a link to /dev/null) wins over the
// other rule folders, as udev intends, and is neither replaced nor removed; notes() says so. Where
// <root>/usr/lib/udev/rules.d holds this rule already (the package ships it there), no copy goes
// into /etc, and an earlier copy of the installer's own goes with the replaced installation.
//
// On the live system (root "/") this needs root; the service managers and udev are told when they
// run and left alone when they do not (a package's maintainer scripts may run without them). With
// another root (a test, an image being built) only the files and the enable links under that root
// change, and no root rights are needed.
class ServiceInstaller {
public:
    struct Options {
        QString systemRoot;      // empty: the live system; else the folder that stands for "/"
        QString executablePath;  // the service program the unit starts
        bool privileged = false; // running as root
    };

    // $OLVIX_SYSTEM_ROOT, this executable, the effective user ID.
    static Options defaultOptions();

    explicit ServiceInstaller(Options options);

    bool install(bool delayed);
    // True also when nothing was installed.
    bool uninstall();

    // The unit file, the installer's own udev rule or the autostart entry is in place.
    bool isInstalled() const;

    QString unitPath() const;
    QString rulePath() const;
    QString autostartPath() const;
    QString packagedRulePath() const;

    // After a failure: "Couldn't open service manager", "Couldn't create service" or
    // "Couldn't open service"; detail() tells what exactly failed.
    const QString& error() const { return m_error; }
    const QString& detail() const { return m_detail; }
    // After a success: what was found and left alone, one line each.
    const QStringList& notes() const { return m_notes; }

private:
    struct UserManager {
        QString machine; // "<user>@.host", as systemctl --machine takes it
    };

    bool openServiceManager();
    bool removeInstallation();
    static bool holdsOwnRule(const QString& path);
    bool rulePackaged() const;
    void noteForeignRule(const QString& what);
    static bool writeFile(const QString& path, const QByteArray& content, QString* detail);
    bool systemctl(const QStringList& arguments, QString* output = nullptr);
    bool run(const QString& program, const QStringList& arguments, QString* output);
    QStringList rootArguments() const;
    QList<UserManager> runningUserManagers() const;
    void reloadUdev();
    bool fail(const QString& error, const QString& detail);

    Options m_options;
    QString m_systemctl;
    QString m_error;
    QString m_detail;
    QStringList m_notes;
};
