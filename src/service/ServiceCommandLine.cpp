/*
 * Maps the arguments to one action through a fixed order of tests, the slash words as substrings
 * and the dash options as whole arguments.
 */
#include "service/ServiceCommandLine.h"

ServiceAction serviceActionFor(const QStringList& arguments) {
    const QString line = arguments.join(QLatin1Char(' '));
    // "/uninstall" does not contain "/install" (its slash is followed by "un"), so this earlier
    // test does not catch it.
    if (line.contains(QLatin1String("/install")))
        return ServiceAction::Install;
    if (line.contains(QLatin1String("/delaystart")))
        return ServiceAction::InstallDelayed;
    if (line.contains(QLatin1String("/uninstall")))
        return ServiceAction::Uninstall;
    if (line.contains(QLatin1String("/session")))
        return ServiceAction::Session;
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
        return ServiceAction::Help;
    if (arguments.contains(QStringLiteral("--version")))
        return ServiceAction::Version;
    return ServiceAction::Run;
}
