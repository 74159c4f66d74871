#pragma once

// The logger simulator for the device tests: olvix-logger-sim of the build as a second process, reached
// through the virtual device directory ($OLVIX_VIRTUAL_HID_DIR) like a real logger through udev.

#include "TestSupport.h"
#include "device/LoggerDiscovery.h"
#include "platform/HidDevices.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace SimulatorSetup {

// Discovery takes a real logger before a virtual one: tests that write must not run with one plugged in.
inline bool realLoggerPlugged() {
    QList<HidDeviceInfo> devices;
    enumerateHidrawDevices(devices);
    return std::any_of(devices.begin(), devices.end(), isUsableLogger);
}

// Virtual devices on, in a directory of the caller's own (short enough for socket paths), which lives as
// long as the returned object.
inline std::unique_ptr<QTemporaryDir> virtualDeviceDirectory(const QString& pattern) {
    auto dir = std::make_unique<QTemporaryDir>(pattern);
    qputenv("OLVIX_VIRTUAL_HID", "1");
    qputenv("OLVIX_VIRTUAL_HID_DIR", QFile::encodeName(dir->filePath(QStringLiteral("devices"))));
    return dir;
}

} // namespace SimulatorSetup

// One olvix-logger-sim process: started = plugged in, stopped = unplugged. Whatever it prints on
// standard error is passed on; a sanitizer report in it fails the test.
class Simulator {
public:
    ~Simulator() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        const QByteArray errors = m_process.readAllStandardError();
        std::fputs(errors.constData(), stderr);
        if (errors.contains("Sanitizer") || errors.contains("runtime error"))
            QTest::qFail("olvix-logger-sim printed a sanitizer report", __FILE__, __LINE__);
    }

    bool start(const QStringList& arguments) {
        m_process.setProgram(TestSupport::binDir() + QStringLiteral("/olvix-logger-sim"));
        m_process.setArguments(arguments);
        m_process.start();
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("plugged ")))
            return false;
        m_path = line.mid(8);
        return true;
    }

    // Unplugs with SIGTERM and waits for the end; true when the program ended normally.
    bool unplug() {
        m_process.terminate();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    // Ends the program without letting it unplug, as a crash would.
    void kill() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    QString path() const { return m_path; }

private:
    QProcess m_process;
    QString m_path;
};
