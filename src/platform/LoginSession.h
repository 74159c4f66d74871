#pragma once

// Whether the user of this process sits at the screen.
//
// With logind (sd-login), the session that counts is the login session of this process, or, for a
// process of the user's service manager (which belongs to no session), the user's graphical session.
// It is at the screen when it is the active session of its seat. A machine without logind (or where
// logind knows no seat) has no sessions to choose between, so there every process counts as being
// at the screen.
class LoginSession {
public:
    static bool isActiveAtSeat();
};
