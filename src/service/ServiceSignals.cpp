/*
 * Turns SIGTERM, SIGINT and SIGCHLD into Qt signals by reading them from a signalfd whenever its
 * notifier reports data. block() and the constructor use the same set, because an unblocked signal
 * would be delivered the ordinary way.
 */
#include "service/ServiceSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t serviceSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGCHLD);
    return set;
}

} // namespace

void ServiceSignals::block() {
    const sigset_t set = serviceSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ServiceSignals::ServiceSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = serviceSignals();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ServiceSignals::readSignals);
    }
}

ServiceSignals::~ServiceSignals() {
    // The notifier goes first, so it never watches a closed descriptor.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void ServiceSignals::readSignals() {
    // Reads until the non-blocking descriptor is empty, so signals pending together are handled in
    // one activation. Pending SIGCHLDs merge: one childExited() may stand for several children.
    for (;;) {
        signalfd_siginfo info;
        const ssize_t n = ::read(m_fd, &info, sizeof info);
        if (n != static_cast<ssize_t>(sizeof info)) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        if (info.ssi_signo == SIGCHLD)
            emit childExited();
        else
            emit stopRequested(static_cast<int>(info.ssi_signo));
    }
}
