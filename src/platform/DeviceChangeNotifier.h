#pragma once

#include "platform/DeviceChangeEvent.h"

#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Watches for HID devices coming and going, inside the Qt event loop of the thread that owns it:
// - a udev monitor on the subsystem "hidraw" (real devices; action "add" or "remove" and the rest);
// - when virtual devices are enabled (OLVIX_VIRTUAL_HID=1), an inotify watch on the virtual device
//   directory, whose sockets appearing and going are reported as "add" and "remove".
//
// Every event is passed on raw through deviceChanged(); deciding whether it concerns the logger is
// the listener's business (LoggerConnection::onDeviceChange). Typical use in a window:
//
//     connection.registerDeviceNotifications();            // creates and starts the notifier
//     connect(connection.notifier(), &DeviceChangeNotifier::deviceChanged, this, &MainWindow::onDevice);
//
// The udev monitor and the inotify descriptor are released with the object. A listener must not
// destroy the notifier from inside its slot (deleteLater() is fine).
class DeviceChangeNotifier : public QObject {
    Q_OBJECT

public:
    explicit DeviceChangeNotifier(QObject* parent = nullptr);
    ~DeviceChangeNotifier() override;

    // Starts watching: the udev monitor always, the virtual directory `virtualDirectory` when it is not
    // empty (the directory is created if missing). True when at least one of the watches is in place.
    bool start(const QString& virtualDirectory);

    bool watchesUdev() const { return m_monitor != nullptr; }
    bool watchesVirtualDirectory() const { return m_inotifyFd >= 0; }

signals:
    void deviceChanged(const DeviceChangeEvent& event);

private:
    void readUdevEvents();
    void readInotifyEvents();
    void stop();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_udevNotifier = nullptr;
    int m_inotifyFd = -1;
    QSocketNotifier* m_inotifyNotifier = nullptr;
    QString m_virtualDirectory;
};
