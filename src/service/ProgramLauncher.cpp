#include "service/ProgramLauncher.h"

#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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

// Both ends closed on exec, and on every path out of launch().
class Pipe {
public:
    Pipe() { m_ok = ::pipe2(m_fd, O_CLOEXEC) == 0; }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return m_ok; }
    int readEnd() const { return m_fd[0]; }
    int writeEnd() const { return m_fd[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    void closeEnd(int end) {
        if (m_fd[end] >= 0)
            ::close(m_fd[end]);
        m_fd[end] = -1;
    }

    int m_fd[2] = {-1, -1};
    bool m_ok = false;
};

// The child between fork and exec: only async-signal-safe calls. It waits until the parent closes
// the write end of `release` (or dies), then becomes the program; if exec fails, its errno goes
// through `failure`.
[[noreturn]] void becomeProgram(const Pipe& release, const Pipe& failure, int input, const char* path,
                                char* const argv[], char* const envp[]) {
    // Its own copy of the write end would keep the read below from ever seeing the end.
    ::close(release.writeEnd());
    ::close(failure.readEnd());
    char byte = 0;
    while (::read(release.readEnd(), &byte, 1) < 0 && errno == EINTR) {
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);
    ::setpgid(0, 0);
    if (input == STDIN_FILENO)
        ::fcntl(input, F_SETFD, 0); // the service had no standard input: this one stays open on exec
    else
        ::dup2(input, STDIN_FILENO);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, envp);
    const int error = errno;
    while (::write(failure.writeEnd(), &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

} // namespace

ProgramLauncher::~ProgramLauncher() {
    // Copies still running belong to the user now; only the ended ones are collected.
    reapExited();
}

pid_t ProgramLauncher::launch(const QString& program, const QStringList& environment, QString* error,
                              const std::function<void(pid_t)>& beforeStart) {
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

    const auto failed = [error](const QString& reason) {
        if (error != nullptr)
            *error = reason;
        return -1;
    };
    Pipe release;
    Pipe failure;
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!release.ok() || !failure.ok() || input < 0) {
        const int reason = errno;
        if (input >= 0)
            ::close(input);
        return failed(
            QStringLiteral("cannot prepare the start: %1").arg(QString::fromLocal8Bit(std::strerror(reason))));
    }
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeProgram(release, failure, input, path.constData(), argv, envp.data());
    const int forkError = errno;
    ::close(input);
    release.closeRead();
    failure.closeWrite();
    if (pid < 0)
        return failed(QString::fromLocal8Bit(std::strerror(forkError)));

    if (beforeStart)
        beforeStart(pid);
    release.closeWrite();
    // End of file: the exec succeeded. An errno: it failed and the child has ended.
    int execError = 0;
    ssize_t n;
    do {
        n = ::read(failure.readEnd(), &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof execError)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return failed(QString::fromLocal8Bit(std::strerror(execError)));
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
