#pragma once

#include "analysis/Journey.h"

#include <QDateTime>
#include <QString>

// The journey PDF saved for a user, by the window and by olvix-cli journey --pdf alike: refused when
// `path` would replace one of the legs' own files; made with the audit trail's head as it stands
// before; recorded in the trail as a journey report (a failure too). False with the reason in words in
// `error`; a PDF that was written but could not be recorded is false too, and `error` says so.
bool saveJourneyReport(const QString& path, const Journey& journey, const QDateTime& reportDate, QString* error);
