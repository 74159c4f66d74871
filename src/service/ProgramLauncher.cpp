#include "service/ProgramLauncher.h"

#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// True when the child has ended and was reaped now (or cannot be waited for any more).
bool reaped(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result == pid || (result < 0 && errno == ECHILD);
}

void sleepMs(int ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        m_ok = posix_spawnattr_init(&m_attr) == 0;
        if (!m_ok)
            return;
        m_ok = posix_spawn_file_actions_init(&m_actions) == 0;
        if (!m_ok) {
            posix_spawnattr_destroy(&m_attr);
            return;
        }
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        m_ok = posix_spawnattr_setflags(&m_attr,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0 &&
               posix_spawnattr_setsigmask(&m_attr, &none) == 0 && posix_spawnattr_setsigdefault(&m_attr, &all) == 0 &&
               posix_spawnattr_setpgroup(&m_attr, 0) == 0 &&
               posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return m_ok; }
    const posix_spawnattr_t* attributes() const { return &m_attr; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attr;
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

} // namespace

ProgramLauncher::~ProgramLauncher() {
    // Copies still running belong to the user now; only the ended ones are collected.
    reapExited();
}

pid_t ProgramLauncher::launch(const QString& program, const QStringList& environment, QString* error) {
    QByteArray path = QFile::encodeName(program);
    char* argv[] = {path.data(), nullptr};
    std::vector<QByteArray> entries;
    entries.reserve(environment.size());
    for (const QString& entry : environment)
        entries.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ok()) {
        if (error != nullptr)
            *error = QStringLiteral("cannot prepare the start");
        return -1;
    }
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, path.constData(), setup.actions(), setup.attributes(), argv, envp.data());
    if (result != 0) {
        if (error != nullptr)
            *error = QString::fromLocal8Bit(std::strerror(result));
        return -1;
    }
    m_children.push_back(pid);
    return pid;
}

void ProgramLauncher::reapExited() {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(), reaped), m_children.end());
}

pid_t ProgramLauncher::runningChild() {
    reapExited();
    return m_children.empty() ? 0 : m_children.back();
}

void ProgramLauncher::terminateAll(int graceMs) {
    reapExited();
    for (const pid_t pid : m_children)
        ::kill(pid, SIGTERM);
    constexpr int kStepMs = 20;
    for (int waited = 0; !m_children.empty() && waited < graceMs; waited += kStepMs) {
        sleepMs(kStepMs);
        reapExited();
    }
    for (const pid_t pid : m_children) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_children.clear();
}

QStringList ProgramLauncher::programEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_PID", "WATCHDOG_USEC", "LISTEN_PID", "LISTEN_FDS",
                             "LISTEN_FDNAMES", "MAINPID", "MANAGERPID"})
        environment.remove(QString::fromLatin1(name));
    // The program's toolkit asks the session bus as soon as it shows its first text. A user manager
    // that was not given the bus address still has the session's bus at its standard place; without
    // an address there, the D-Bus library would launch a bus of its own from inside the program.
    const QString busKey = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (environment.value(busKey).isEmpty() && runtime.startsWith(QLatin1Char('/'))) {
        const QString bus = runtime + QStringLiteral("/bus");
        struct stat status {};
        if (::lstat(QFile::encodeName(bus).constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_uid == ::geteuid())
            environment.insert(busKey, QStringLiteral("unix:path=") + bus);
    }
    return environment.toStringList();
}
