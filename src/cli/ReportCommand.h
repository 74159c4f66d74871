#pragma once

#include <QStringList>

// "olvix-cli report ...": runs olvix-report from this program's folder with the same arguments (no
// shell), its output and errors passed through, and returns its exit code; 2 when it cannot be run.
int runReportCommand(const QStringList& arguments);
