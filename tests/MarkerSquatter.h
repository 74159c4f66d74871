#pragma once

#include <QProcess>
#include <QStringList>

#include <unistd.h>

// Another user (uid 65534) who takes every name the program's marker may use: abstract names ("@" and
// the name) and socket files, each bound and listened on by a separate program started through setpriv.
// With fullQueue the squatter also fills its own queues, so that a connect to it does not go through.
// Only root can start a process as another user: available() is false otherwise.
class MarkerSquatter {
public:
    static bool available() { return ::geteuid() == 0; }

    ~MarkerSquatter() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts the squatter and waits until it has tried every address. False when it did not come up.
    bool start(const QStringList& addresses, bool fullQueue = false) {
        static const char* script = "import socket, sys\n"
                                    "full = sys.argv[1] == 'full'\n"
                                    "keep = []\n"
                                    "for a in sys.argv[2:]:\n"
                                    "    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                                    "    try:\n"
                                    "        s.bind('\\0' + a[1:] if a.startswith('@') else a)\n"
                                    "        s.listen(0)\n"
                                    "    except OSError:\n"
                                    "        continue\n"
                                    "    keep.append(s)\n"
                                    "    if full:\n"
                                    "        for _ in range(3):\n"
                                    "            c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                                    "            c.setblocking(False)\n"
                                    "            try:\n"
                                    "                c.connect(s.getsockname())\n"
                                    "            except OSError:\n"
                                    "                pass\n"
                                    "            keep.append(c)\n"
                                    "    print(a, flush=True)\n"
                                    "print('ready', flush=True)\n"
                                    "sys.stdin.read()\n";
        QStringList arguments{QStringLiteral("--reuid=65534"),
                              QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"),
                              QStringLiteral("/usr/bin/python3"),
                              QStringLiteral("-c"),
                              QString::fromLatin1(script),
                              fullQueue ? QStringLiteral("full") : QStringLiteral("plain")};
        arguments << addresses;
        m_process.start(QStringLiteral("/usr/bin/setpriv"), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        bound.clear();
        for (;;) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(10000))
                return false;
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line == QLatin1String("ready"))
                    return true;
                bound << line;
            }
        }
    }

    // The addresses the squatter holds.
    QStringList bound;

private:
    QProcess m_process;
};
