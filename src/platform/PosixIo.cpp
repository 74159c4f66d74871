/*
 * Waits on a file descriptor under a time limit and builds Unix socket addresses.
 */
#include "platform/PosixIo.h"

#include "platform/DeviceError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

std::uint32_t waitFor(int fd, short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed before the loop, so signals cannot stretch the wait: interrupted after
    // 150 of 200 ms, poll is called again with at most 50. A negative timeoutMs waits without
    // limit, and 0 only checks.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int remaining = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            remaining = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining);
        // Errors and hang-ups count as ready too; they are left to the next read or write to
        // report.
        if (n > 0)
            return DeviceError::kSuccess;
        if (n == 0)
            return DeviceError::kTimeout;
        if (errno != EINTR)
            return errorFromErrno(errno);
    }
}

} // namespace

std::uint32_t waitReadable(int fd, int timeoutMs) {
    return waitFor(fd, POLLIN, timeoutMs);
}

std::uint32_t waitWritable(int fd, int timeoutMs) {
    return waitFor(fd, POLLOUT, timeoutMs);
}

bool fillUnixAddress(const char* path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    // The terminating zero must fit too: Linux has 108 bytes here, so 107 is the longest path.
    if (length == 0 || length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path, length + 1);
    return true;
}
