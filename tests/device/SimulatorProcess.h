#pragma once

// The logger simulator for the device tests: olvix-logger-sim of the build as a second process, reached
// through the virtual device directory ($OLVIX_VIRTUAL_HID_DIR) like a real logger through udev.

#include "TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// One olvix-logger-sim process: started = plugged in, stopped = unplugged.
class Simulator {
public:
    ~Simulator() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QStringList& arguments) {
        m_process.setProgram(TestSupport::binDir() + QStringLiteral("/olvix-logger-sim"));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
