#include "report/ReportFile.h"

#include "platform/AtomicFileWrite.h"

#include <QFileInfo>

QString reportErrorText(const QString& path, const QString& reason) {
    const QString prefix = path + QStringLiteral(": ");
    return reason.startsWith(prefix) ? reason : prefix + reason;
}

bool saveReportFile(const QString& path, const QByteArray& content, QString* errorText) {
    const auto fail = [&](const QString& reason) {
        if (errorText != nullptr)
            *errorText = reportErrorText(path, reason);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    // The save writes its temporary beside the file a link leads to: that is the folder to clean.
    removeStaleSaveFiles(QFileInfo(saveTargetOf(path)).absolutePath());
    QString reason;
    if (!writeFileAtomically(path, content, &reason))
        return fail(reason);
    return true;
}
