/*
 * Looks up the user and host names through the system's C interfaces, with fallbacks when a lookup
 * fails.
 */
#include "platform/UserIdentity.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

QString currentLoginName() {
    const uid_t uid = ::getuid();
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the entry did not fit: 16384 bytes become 32768, and so on up to 1 MiB.
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_name != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString currentHostName() {
    char name[256] = {};
    // The last byte stays zero, so the name is terminated.
    if (::gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}
