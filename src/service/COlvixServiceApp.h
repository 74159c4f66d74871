#pragma once

// The program OlvixService: installs or removes itself as a user service, or runs as that service.
//
//     OlvixService /install      install (as root), replacing an earlier installation
//     OlvixService /delaystart   the same, the service starting a while after log-in
//     OlvixService /uninstall    stop and remove the service; nothing when it is not installed
//     OlvixService /session      hand this desktop session's display to the user's service manager and
//                                start the service there (the autostart entry does this at log-in)
//     OlvixService               run: watch for the logger and start Olvix (what the unit does)
//
// A failure is one line "OlvixService: <what>" on standard error, a second with the details, and
// exit code 1. Success is silent, with exit code 0.
class COlvixServiceApp {
public:
    static int run(int argc, char** argv);

private:
    static int install(bool delayed);
    static int uninstall();
    static int startForSession();
    static int runService();
};
