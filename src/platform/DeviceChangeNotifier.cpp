/*
 * Turns udev messages and inotify records into DeviceChangeEvent values and emits them through one
 * signal. start() opens the two sources independently, so one may fail while the other works, and
 * ties each descriptor to a QSocketNotifier. When the event loop finds a descriptor readable, the
 * matching read method drains it and emits each event in turn. stop() undoes all of this and
 * leaves the members null or -1, the state that the watches...() queries read as not watching.
 */
#include "platform/DeviceChangeNotifier.h"

#include "platform/VirtualHid.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

QString fromUdev(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

DeviceChangeNotifier::DeviceChangeNotifier(QObject* parent) : QObject(parent) {
    // Queued connections can carry the event type only once it is registered.
    qRegisterMetaType<DeviceChangeEvent>();
}

DeviceChangeNotifier::~DeviceChangeNotifier() {
    stop();
}

bool DeviceChangeNotifier::start(const QString& virtualDirectory) {
    // Releases what an earlier start() opened, so a repeated call leaks no descriptor and leaves
    // no second notifier.
    stop();

    m_udev = udev_new();
    if (m_udev != nullptr) {
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        // The filter has to be set before receiving is enabled. If either call fails the monitor
        // is dropped, so a non-null m_monitor means one that is listening.
        if (m_monitor != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
             udev_monitor_enable_receiving(m_monitor) < 0)) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }
    if (m_monitor != nullptr) {
        m_udevNotifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(m_udevNotifier, &QSocketNotifier::activated, this, &DeviceChangeNotifier::readUdevEvents);
    }

    if (!virtualDirectory.isEmpty() && ensureVirtualHidDirectory(virtualDirectory)) {
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && inotify_add_watch(fd, QFile::encodeName(virtualDirectory).constData(),
                                         IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) >= 0) {
            // The descriptor is stored only once the watch is in place; otherwise
            // watchesVirtualDirectory() would report a watch that does not exist.
            m_inotifyFd = fd;
            m_virtualDirectory = virtualDirectory;
            m_inotifyNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_inotifyNotifier, &QSocketNotifier::activated, this, &DeviceChangeNotifier::readInotifyEvents);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    return watchesUdev() || watchesVirtualDirectory();
}

void DeviceChangeNotifier::stop() {
    // The notifier goes before the monitor that owns its descriptor, so the event loop does not
    // poll a closed one. The inotify pair below keeps the same order.
    delete m_udevNotifier;
    m_udevNotifier = nullptr;
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev != nullptr)
        udev_unref(m_udev);
    m_udev = nullptr;

    delete m_inotifyNotifier;
    m_inotifyNotifier = nullptr;
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
    m_inotifyFd = -1;
    m_virtualDirectory.clear();
}

void DeviceChangeNotifier::readUdevEvents() {
    // A receiver may end this notifier's life (the window closing while it answers an event): nothing of
    // the object is touched after an emit that saw it go.
    const QPointer<DeviceChangeNotifier> alive(this);
    // The monitor socket does not block: take every event that is waiting.
    while (alive && m_monitor != nullptr) {
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr)
            break;
        DeviceChangeEvent event;
        event.action = fromUdev(udev_device_get_action(device));
        event.subsystem = fromUdev(udev_device_get_subsystem(device));
        event.devicePath = fromUdev(udev_device_get_devnode(device));
        // The parent belongs to the device and carries no reference of its own, so HID_ID must be
        // copied out before the unref below.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        if (hid != nullptr)
            event.hidId = fromUdev(udev_device_get_property_value(hid, "HID_ID"));
        udev_device_unref(device);
        emit deviceChanged(event);
    }
}

void DeviceChangeNotifier::readInotifyEvents() {
    const QPointer<DeviceChangeNotifier> alive(this); // see readUdevEvents
    alignas(inotify_event) char buffer[4096];
    while (alive) {
        const ssize_t n = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        // The whole buffer is decoded before the first emit, because decoding reads
        // m_virtualDirectory and a receiver may end this object.
        QList<DeviceChangeEvent> events;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            // A record without a name concerns the watched directory itself, not an entry in it.
            if (raw->len > 0) {
                const QString name = QFile::decodeName(raw->name);
                if (const auto event = virtualDeviceEvent(m_virtualDirectory, raw->mask, name))
                    events.append(*event);
            }
            // Records vary in length: a 16-byte header with len 16 puts the next record 32 bytes
            // further on.
            offset += sizeof(inotify_event) + raw->len;
        }
        for (const DeviceChangeEvent& event : events) {
            if (!alive)
                return;
            emit deviceChanged(event);
        }
    }
}
