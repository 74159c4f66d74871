#include "device/SimulatedLogger.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

SimulatedLogger::SimulatedLogger(const QString& directory, unsigned seed, QObject* parent)
    : QObject(parent), m_directory(directory), m_seed(seed) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimulatedLogger::~SimulatedLogger() {
    unplug();
}

QString SimulatedLogger::programPath() {
    return programDir() + QStringLiteral("/olvix-logger-sim");
}

bool SimulatedLogger::isPlugged() const {
    return m_process.state() != QProcess::NotRunning;
}

bool SimulatedLogger::plug() {
    if (isPlugged())
        return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OLVIX_VIRTUAL_HID_DIR"), m_directory);
    m_process.setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("--seed"), QString::number(m_seed)};
    if (!m_memoryDir)
        m_memoryDir = std::make_unique<QTemporaryDir>();
    if (m_memoryDir->isValid()) {
        // The memory it had when it was unplugged; the extra arguments may serve another image.
        if (QFileInfo::exists(memoryPath()))
            arguments << QStringLiteral("--image") << memoryPath();
        arguments << QStringLiteral("--save") << memoryPath();
    }
    // Its life is tied to this program's: it ends when its input closes or this program dies.
    arguments << QStringLiteral("--end-with-input");
    for (const QString& folder : m_ownedFolders)
        arguments << QStringLiteral("--owner-folder") << folder;
    if (m_memoryDir->isValid())
        arguments << QStringLiteral("--owner-folder") << m_memoryDir->path();
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (::getppid() != parent)
            ::raise(SIGHUP); // this program died before the signal was armed
    });
    m_process.start(programPath(), arguments + m_extraArguments);
    if (!m_process.waitForStarted(3000))
        return false;
    // The simulator prints "plugged <path>" once its socket is in place.
    while (m_process.state() == QProcess::Running && !m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(5000))
            break;
    }
    const QByteArray line = m_process.readLine();
    return line.startsWith("plugged");
}

QString SimulatedLogger::memoryPath() const {
    return m_memoryDir && m_memoryDir->isValid() ? m_memoryDir->filePath(QStringLiteral("memory.bin")) : QString();
}

void SimulatedLogger::unplug() {
    if (!isPlugged())
        return;
    m_process.terminate(); // SIGTERM: the simulator removes its socket and ends
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void SimulatedLogger::toggle() {
    if (isPlugged())
        unplug();
    else
        plug();
}
