/*
 * Works out where the sockets of virtual devices are kept and translates between a socket's file
 * name, a HID identity and a device-change event. No state is held: the environment is read again
 * on each call. virtualDeviceName() and parseVirtualDeviceName() are the two ends of one name
 * format and must change together; virtualDeviceEvent() leans on the parser to drop other names.
 */
#include "platform/VirtualHid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

bool virtualHidEnabled() {
    return qEnvironmentVariable("OLVIX_VIRTUAL_HID") == QLatin1String("1");
}

QString virtualHidDirectory() {
    const QString explicitDir = qEnvironmentVariable("OLVIX_VIRTUAL_HID_DIR");
    if (!explicitDir.isEmpty())
        return QDir::cleanPath(explicitDir);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir::cleanPath(runtime + QStringLiteral("/olvix-virtual-hid"));
    return QStringLiteral("/tmp/olvix-virtual-hid-%1").arg(::getuid());
}

bool ensureVirtualHidDirectory(const QString& directory) {
    const QByteArray native = QFile::encodeName(directory);
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link fails the S_ISDIR test below even when it
    // points to a directory of this user.
    if (::lstat(native.constData(), &st) != 0) {
        const QString parent = QFileInfo(directory).absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        // EEXIST is accepted because another process may create the directory after the first
        // lstat(); the second one then looks at what is really there.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

QString virtualDeviceName(std::uint16_t vendor, std::uint16_t product, const QString& tag) {
    return QStringLiteral("hid-%1-%2-%3")
        .arg(vendor, 4, 16, QLatin1Char('0'))
        .arg(product, 4, 16, QLatin1Char('0'))
        .arg(tag);
}

std::optional<HidId> parseVirtualDeviceName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^hid-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-[^/]+$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return HidId{kVirtualBus, match.captured(1).toUInt(nullptr, 16), match.captured(2).toUInt(nullptr, 16)};
}

std::optional<DeviceChangeEvent> virtualDeviceEvent(const QString& directory, std::uint32_t inotifyMask,
                                                    const QString& name) {
    const std::optional<HidId> id = parseVirtualDeviceName(name);
    if (!id)
        return std::nullopt;
    DeviceChangeEvent event;
    // A device plugged in by VirtualHidDevice::plug() arrives as IN_MOVED_TO, since its socket is
    // renamed to the final name.
    if (inotifyMask & (IN_CREATE | IN_MOVED_TO))
        event.action = QStringLiteral("add");
    else if (inotifyMask & (IN_DELETE | IN_MOVED_FROM))
        event.action = QStringLiteral("remove");
    else
        return std::nullopt;
    event.subsystem = QStringLiteral("hidraw");
    event.devicePath = directory + QLatin1Char('/') + name;
    event.hidId = formatHidId(*id);
    return event;
}
