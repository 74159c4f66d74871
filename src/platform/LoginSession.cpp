#include "platform/LoginSession.h"

#include <cstdlib>
#include <systemd/sd-login.h>
#include <unistd.h>

namespace {

// logind keeps a record of every seat in /run/systemd/seats/, and there is always one while it runs
// on a machine with a screen. Without it the folder is missing or empty.
bool logindRuns() {
    return sd_get_seats(nullptr) > 0;
}

} // namespace

bool LoginSession::isActiveAtSeat() {
    if (!logindRuns())
        return true;
    char* session = nullptr;
    if (sd_pid_get_session(0, &session) < 0 && sd_uid_get_display(::getuid(), &session) < 0)
        return false;
    char* seat = nullptr;
    const bool active = sd_session_get_seat(session, &seat) >= 0 && sd_session_is_active(session) > 0;
    std::free(seat);
    std::free(session);
    return active;
}
