#include "report/ReportFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ReportFile::ReportFile(const QString& destination) : m_destination(destination) {
    if (destination.isEmpty()) {
        m_errorText = QStringLiteral("no file name");
        return;
    }
    if (QFile::decodeName(QFile::encodeName(destination)) != destination) {
        m_errorText = QStringLiteral("the file name cannot be encoded");
        return;
    }
    const QFileInfo info(destination);
    const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 16);
    m_temporaryPath = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + suffix +
                      QStringLiteral(".part");
    m_temporaryName = QFile::encodeName(m_temporaryPath);
}

ReportFile::~ReportFile() {
    if (!m_committed && !m_temporaryName.isEmpty())
        ::unlink(m_temporaryName.constData());
}

bool ReportFile::commit() {
    if (!isValid())
        return false;
    const int fd = ::open(m_temporaryName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        m_errorText = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    if (std::rename(m_temporaryName.constData(), QFile::encodeName(m_destination).constData()) != 0) {
        m_errorText = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_committed = true;
    return true;
}
