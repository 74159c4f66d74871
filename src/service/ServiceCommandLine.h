#pragma once

#include <QStringList>

// What one start of OlvixService does, chosen by its command line.
enum class ServiceAction {
    Install,        // "/install": install (or replace) the service
    InstallDelayed, // "/delaystart": the same, started a while after log-in
    Uninstall,      // "/uninstall": stop and remove the service; nothing when it is not installed
    Session,        // "/session": give this desktop session the service (the autostart entry runs it)
    Help,           // "--help" or "-h" as an argument: print the usage, nothing else
    Version,        // "--version" as an argument: print the version, nothing else
    Run,            // none of them: run as the service
};

// Searches the arguments (without the program path, which on Linux may well hold "/install" as a
// folder name), joined by spaces, case-sensitively for "/install", then "/delaystart", then
// "/uninstall", then "/session"; the first found decides and the rest is ignored. Without any of them,
// an argument "--help" (or "-h"), then "--version", asks for the usage or the version: nothing is
// installed, started or watched.
ServiceAction serviceActionFor(const QStringList& arguments);
