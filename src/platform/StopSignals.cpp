/*
 * Turns the signals in kSignals into one Qt signal in the event loop. onStopSignal writes the
 * number to g_pipe, the notifier wakes readSignals(), and that emits stopRequestedBy() once. The
 * handler has no object to work on, so the pipe and g_received are shared at file level.
 */
#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onStopSignal(int signal) {
    if (g_received != 0) {
        // Asked again while the close is under way: end now, as the signal would by default.
        std::signal(signal, SIG_DFL);
        // This signal is blocked while its handler runs, so the raised one takes effect when the
        // handler returns.
        std::raise(signal);
        return;
    }
    g_received = signal;
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_valid = true;
    for (const int signal : kSignals)
        m_valid = ::sigaction(signal, &action, nullptr) == 0 && m_valid;
}

StopSignals::~StopSignals() {
    // The handlers go first, so that none writes to a closed pipe.
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    g_received = 0;
}

void StopSignals::readSignals() {
    unsigned char number = 0;
    // The pipe is non-blocking, so the loop ends when it is empty.
    while (::read(g_pipe[0], &number, 1) == 1) {
        if (!m_requested) {
            m_requested = true;
            emit stopRequestedBy(number);
        }
    }
}
