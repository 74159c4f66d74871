/*
 * Writes, enables and removes the files that make the program a user service, and drives systemctl
 * and udevadm to do so. install() clears away an earlier installation, writes the files, enables
 * the unit and, on the live system, tells udev and the running user managers; uninstall() shares
 * removeInstallation() with it. openServiceManager() has to succeed before systemctl() is of use,
 * because it finds the tool. The tools are started through run(), and fail() stores the texts of a
 * failure for the caller.
 */
#include "service/ServiceInstaller.h"

#include "platform/AtomicFileWrite.h"
#include "service/ServiceUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace {

// Every tool is run from a fixed place, never looked up in PATH.
QString systemTool(const QString& name) {
    // The first folder with an executable of that name wins. When none has it the result is empty,
    // which run() reports as a failure without starting anything.
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const QString path = QLatin1String(folder) + name;
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

constexpr int kCommandTimeoutMs = 60000;

// A file, or a link even where it leads nowhere.
bool present(const QString& path) {
    // exists() follows links and is false for one whose target is missing, so the second test is
    // needed to see a dangling link.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

ServiceInstaller::Options ServiceInstaller::defaultOptions() {
    Options options;
    // An unset variable gives an empty string, which selects the live system.
    options.systemRoot = qEnvironmentVariable("OLVIX_SYSTEM_ROOT");
    options.executablePath = QCoreApplication::applicationFilePath();
    options.privileged = ::geteuid() == 0;
    return options;
}

ServiceInstaller::ServiceInstaller(Options options) : m_options(std::move(options)) {
    // The root is prefixed to the file paths and passed as --root=, so it must not depend on the
    // current folder. An empty root has to stay empty: QDir would turn it into the current folder,
    // and the live system would no longer be recognised.
    if (!m_options.systemRoot.isEmpty())
        m_options.systemRoot = QDir(m_options.systemRoot).absolutePath();
}

QString ServiceInstaller::unitPath() const {
    return m_options.systemRoot + QStringLiteral("/etc/systemd/user/") + ServiceUnit::unitName();
}

QString ServiceInstaller::rulePath() const {
    return m_options.systemRoot + QStringLiteral("/etc/udev/rules.d/") + ServiceUnit::udevRuleName();
}

QString ServiceInstaller::autostartPath() const {
    return m_options.systemRoot + QStringLiteral("/etc/xdg/autostart/") + ServiceUnit::autostartName();
}

QString ServiceInstaller::packagedRulePath() const {
    return m_options.systemRoot + QStringLiteral("/usr/lib/udev/rules.d/") + ServiceUnit::udevRuleName();
}

bool ServiceInstaller::holdsOwnRule(const QString& path) {
    // A link (to /dev/null, to an administrator's file) is never one this installer wrote.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    // The comparison is byte for byte. A single changed byte, or a file that cannot be opened,
    // makes the rule count as somebody else's.
    return file.open(QIODevice::ReadOnly) && file.readAll() == ServiceUnit::udevRuleText();
}

bool ServiceInstaller::rulePackaged() const {
    return holdsOwnRule(packagedRulePath());
}

bool ServiceInstaller::isInstalled() const {
    // A foreign rule alone does not count as an installation, so uninstall() then returns at once
    // and install() has nothing to replace.
    return QFileInfo::exists(unitPath()) || holdsOwnRule(rulePath()) || QFileInfo::exists(autostartPath());
}

void ServiceInstaller::noteForeignRule(const QString& what) {
    const QFileInfo info(rulePath());
    const QString found = info.isSymLink()
                              ? QStringLiteral("a link to %1").arg(info.symLinkTarget())
                              : QStringLiteral("a file that differs from the logger's rule of this program");
    m_notes.append(QStringLiteral("%1 is %2: left alone; %3").arg(rulePath(), found, what));
}

bool ServiceInstaller::fail(const QString& error, const QString& detail) {
    m_error = error;
    m_detail = detail;
    return false;
}

bool ServiceInstaller::openServiceManager() {
    const QString error = QStringLiteral("Couldn't open service manager");
    // Root rights are asked for only on the live system; with another root, ordinary file
    // permissions decide.
    if (m_options.systemRoot.isEmpty() && !m_options.privileged)
        return fail(error, QStringLiteral("installing or removing the service needs root rights"));
    m_systemctl = systemTool(QStringLiteral("systemctl"));
    if (m_systemctl.isEmpty())
        return fail(error, QStringLiteral("systemctl was not found"));
    if (!m_options.systemRoot.isEmpty() && !QFileInfo(m_options.systemRoot).isDir())
        return fail(error, QStringLiteral("%1 is not a folder").arg(m_options.systemRoot));
    return true;
}

bool ServiceInstaller::install(bool delayed) {
    m_error.clear();
    m_detail.clear();
    m_notes.clear();
    if (!openServiceManager())
        return false;
    // Removal has to come before the rule checks below: it deletes the installer's own copy in
    // /etc, which would otherwise be taken for a foreign rule there.
    if (isInstalled() && !removeInstallation())
        return false;

    const QString error = QStringLiteral("Couldn't create service");
    const QString execPath = ServiceUnit::execPath(m_options.executablePath);
    if (execPath.isEmpty())
        return fail(error, QStringLiteral("the path %1 cannot be named in a unit file").arg(m_options.executablePath));
    // The rule goes into /etc only where udev does not have it already from /usr/lib (the package's);
    // a file or link in /etc that this installer did not write is an administrator's and wins.
    const bool packaged = rulePackaged();
    const bool foreignRule = present(rulePath());
    const bool writeRule = !packaged && !foreignRule;
    // Takes back only what this run may have written. When writeRule is false, a rule in /etc
    // belongs to someone else and must survive the failure.
    const auto undo = [this, writeRule] {
        QFile::remove(unitPath());
        QFile::remove(autostartPath());
        if (writeRule)
            QFile::remove(rulePath());
    };
    QString detail;
    // The first write that fails ends the chain, so detail describes that one and the later files
    // are not attempted.
    if (!writeFile(unitPath(), ServiceUnit::unitText(execPath, delayed).toUtf8(), &detail) ||
        (writeRule && !writeFile(rulePath(), ServiceUnit::udevRuleText(), &detail)) ||
        !writeFile(autostartPath(),
                   ServiceUnit::autostartText(ServiceUnit::desktopExecPath(m_options.executablePath)).toUtf8(),
                   &detail)) {
        undo();
        return fail(error, detail);
    }
    QString output;
    // Enabling comes after the writes because systemctl reads the [Install] section of the unit
    // file to know which links to make.
    if (!systemctl(rootArguments() +
                       QStringList{QStringLiteral("--global"), QStringLiteral("enable"), ServiceUnit::unitName()},
                   &output)) {
        undo();
        return fail(error, output);
    }
    if (!packaged && foreignRule)
        noteForeignRule(QStringLiteral("the logger's rule was not installed"));
    if (!m_options.systemRoot.isEmpty())
        return true;

    // The live system: udev applies the rule to a logger already plugged in, and every user whose
    // graphical session runs gets the service now rather than at the next log-in. The results are
    // not examined: without udev or a user's service manager these steps have nothing to do.
    reloadUdev();
    for (const UserManager& manager : runningUserManagers()) {
        const QStringList user{QStringLiteral("--user"), QStringLiteral("--machine=") + manager.machine};
        // Each manager has to reload first, or it would not know the unit file just written when
        // asked to start it.
        systemctl(user + QStringList{QStringLiteral("daemon-reload")});
        // is-active exits with 0 only for an active unit, so the result of run() answers the
        // question. --no-block returns once the start is queued; otherwise a delayed unit, which
        // sleeps for 120 s, would outlast the 60 s limit of run().
        if (systemctl(user + QStringList{QStringLiteral("--quiet"), QStringLiteral("is-active"),
                                         QStringLiteral("graphical-session.target")}))
            systemctl(user +
                      QStringList{QStringLiteral("--no-block"), QStringLiteral("start"), ServiceUnit::unitName()});
    }
    return true;
}

bool ServiceInstaller::uninstall() {
    m_error.clear();
    m_detail.clear();
    m_notes.clear();
    // This comes before openServiceManager(), so with nothing installed the call succeeds even
    // without root rights or systemctl.
    if (!isInstalled())
        return true;
    if (!openServiceManager() || !removeInstallation())
        return false;
    // The installer's own copy is gone by now, so a rule still present here is a foreign one.
    if (present(rulePath()) && !rulePackaged())
        noteForeignRule(QStringLiteral("not removed"));
    return true;
}

bool ServiceInstaller::removeInstallation() {
    const QString error = QStringLiteral("Couldn't open service");
    const bool live = m_options.systemRoot.isEmpty();
    // The list is taken once, so the managers told to stop the unit are the ones told to reload
    // later. For another root it is empty and both loops do nothing.
    const QList<UserManager> managers = live ? runningUserManagers() : QList<UserManager>();
    // The service is stopped while its unit file still exists. The result is ignored, so a session
    // in which the service does not run cannot block the removal.
    for (const UserManager& manager : managers)
        systemctl({QStringLiteral("--user"), QStringLiteral("--machine=") + manager.machine, QStringLiteral("stop"),
                   ServiceUnit::unitName()});
    if (QFileInfo::exists(unitPath())) {
        QString output;
        // Disabling comes before the deletions: if it fails, the unit file is still there,
        // isInstalled() stays true and the removal can be repeated.
        if (!systemctl(rootArguments() +
                           QStringList{QStringLiteral("--global"), QStringLiteral("disable"), ServiceUnit::unitName()},
                       &output))
            return fail(error, output);
    }
    QStringList paths{unitPath(), autostartPath()};
    if (holdsOwnRule(rulePath()))
        paths.append(rulePath());
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        // A file that does not exist is skipped, so a partly present installation can be removed
        // as well.
        if (file.exists() && !file.remove())
            return fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    if (live) {
        // Only after the files are deleted does a reload make the managers, and then udev, forget
        // them.
        for (const UserManager& manager : managers)
            systemctl({QStringLiteral("--user"), QStringLiteral("--machine=") + manager.machine,
                       QStringLiteral("daemon-reload")});
        reloadUdev();
    }
    return true;
}

// Creates missing parent folders, writes the content and sets the mode. detail must not be null;
// it is set only on failure.
bool ServiceInstaller::writeFile(const QString& path, const QByteArray& content, QString* detail) {
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        *detail = QStringLiteral("%1: cannot create the folder").arg(folder);
        return false;
    }
    // Every byte reaches the disk before the file takes its final name; a link there is followed.
    QString reason;
    if (!writeFileAtomically(path, content, &reason)) {
        *detail = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    // The user managers read it whatever the installer's umask.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ReadOther)) {
        *detail = QStringLiteral("%1: its permissions cannot be set to 0644").arg(path);
        return false;
    }
    return true;
}

QStringList ServiceInstaller::rootArguments() const {
    // An empty list adds nothing to the concatenated arguments, so the callers need no separate
    // command for the live system.
    if (m_options.systemRoot.isEmpty())
        return {};
    return {QStringLiteral("--root=") + m_options.systemRoot};
}

bool ServiceInstaller::systemctl(const QStringList& arguments, QString* output) {
    return run(m_systemctl, arguments, output);
}

// Runs one tool to its end and returns true only for a normal exit with code 0. output may be
// null; otherwise it is filled on success too. A failed enable reads "systemctl --global enable
// OlvixService.service: failed (exit code 1): " followed by what the tool printed.
bool ServiceInstaller::run(const QString& program, const QStringList& arguments, QString* output) {
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that tries to ask something reads end of file instead of waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool finished = process.waitForStarted() && process.waitForFinished(kCommandTimeoutMs);
    if (!finished) {
        process.kill();
        // Waits for the killed process to end, so that the output it left can be read below.
        process.waitForFinished();
    }
    const QString text = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (output != nullptr) {
        *output = QStringLiteral("%1 %2").arg(QFileInfo(program).fileName(), arguments.join(QLatin1Char(' ')));
        if (!finished)
            *output += QStringLiteral(": did not finish");
        else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            *output += QStringLiteral(": failed (exit code %1)").arg(process.exitCode());
        if (!text.isEmpty())
            *output += QStringLiteral(": ") + text;
    }
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QList<ServiceInstaller::UserManager> ServiceInstaller::runningUserManagers() const {
    // A user's service manager keeps its private socket in /run/user/<uid>/systemd/.
    QList<UserManager> managers;
    const QStringList entries = QDir(QStringLiteral("/run/user")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const uint uid = entry.toUInt(&ok);
        // Folder names that are not numbers are skipped, as are root and users without a manager
        // socket. For example, /run/user/1000 with the socket, for an account named "desk", gives
        // "desk@.host".
        if (!ok || uid == 0 || !QFileInfo(QStringLiteral("/run/user/%1/systemd/private").arg(entry)).exists())
            continue;
        const passwd* user = ::getpwuid(static_cast<uid_t>(uid));
        if (user == nullptr || user->pw_name == nullptr)
            continue;
        managers.append({QString::fromLocal8Bit(user->pw_name) + QStringLiteral("@.host")});
    }
    return managers;
}

void ServiceInstaller::reloadUdev() {
    const QString udevadm = systemTool(QStringLiteral("udevadm"));
    // The reload precedes the trigger so that the replayed events meet the new rules. Without
    // udevadm the path is empty and both calls do nothing.
    run(udevadm, {QStringLiteral("control"), QStringLiteral("--reload")}, nullptr);
    // "change", not "add": the rule's access right is applied to a plugged-in logger without the
    // arrival that would start the program.
    run(udevadm,
        {QStringLiteral("trigger"), QStringLiteral("--action=change"), QStringLiteral("--subsystem-match=hidraw")},
        nullptr);
}
