#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString programDir() {
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    // Without an application object (early start-up, small tools) fall back to /proc.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.exists() ? QFileInfo(exe.symLinkTarget()).absolutePath() : QDir::currentPath();
}

QString dataRoot() {
    const QString fromEnv = qEnvironmentVariable("NIMBREL_ROOT");
    QString root = fromEnv.isEmpty() ? QDir::homePath() + QStringLiteral("/Nimbrel") : fromEnv;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

QString dataFolder() {
    return dataRoot() + QStringLiteral("/Data");
}

QString dataReftableFolder() {
    return dataRoot() + QStringLiteral("/reftable");
}

bool EnsureFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    QDir().mkdir(path);
    return QFileInfo(path).isDir();
}

bool ensureDataRoot() {
    // The root may be set anywhere through $NIMBREL_ROOT, so its parents are made too.
    if (!QFileInfo(dataRoot()).isDir())
        QDir().mkpath(dataRoot());
    return QFileInfo(dataRoot()).isDir();
}

bool ensureDataFolder() {
    return ensureDataRoot() && EnsureFolder(dataFolder());
}
