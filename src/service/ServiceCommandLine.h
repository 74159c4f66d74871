#pragma once

#include <QStringList>

// What one start of OlvixService does, chosen by its command line.
enum class ServiceAction {
    Install,        // "/install": install (or replace) the service
    InstallDelayed, // "/delaystart": the same, started a while after log-in
    Uninstall,      // "/uninstall": stop and remove the service; nothing when it is not installed
    Session,        // "/session": give this desktop session the service (the autostart entry runs it)
    Run,            // none of them: run as the service
};

// Searches the arguments (without the program path, which on Linux may well hold "/install" as a
// folder name), joined by spaces, case-sensitively for "/install", then "/delaystart", then
// "/uninstall", then "/session"; the first found decides and the rest is ignored.
ServiceAction serviceActionFor(const QStringList& arguments);
