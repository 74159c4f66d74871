/*
 * Finds HID devices in two places, udev's hidraw subsystem and a directory of sockets, and opens
 * them behind one transport interface. Both listings filter on the same HID_ID text and fill the
 * same entry type, whose devicePath is what the opening and identity functions take. Those two
 * look at the path afresh with stat and choose by the type of file found, so they rely on nothing
 * remembered from a listing.
 */
#include "platform/HidDevices.h"

#include "platform/DeviceError.h"
#include "platform/HidrawTransport.h"
#include "platform/VirtualHid.h"
#include "platform/VirtualHidTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// udev returns null for a missing property or node, which becomes an empty string. The text is
// copied, so it outlives the device it came from.
QString fromUdev(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

std::uint32_t enumerateHidrawDevices(QList<HidDeviceInfo>& devices, const HidDeviceFilter& wanted) {
    devices.clear();
    udev* context = udev_new();
    if (context == nullptr)
        return DeviceError::kNotEnoughMemory;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate == nullptr) {
        udev_unref(context);
        return DeviceError::kNotEnoughMemory;
    }
    std::uint32_t result = DeviceError::kSuccess;
    if (udev_enumerate_add_match_subsystem(enumerate, "hidraw") < 0 || udev_enumerate_scan_devices(enumerate) < 0)
        result = DeviceError::kGeneralFailure;

    udev_list_entry* entry = nullptr;
    // After a failed scan the loop gets an empty list, so control still reaches the two unref
    // calls below.
    udev_list_entry_foreach(entry, result == 0 ? udev_enumerate_get_list_entry(enumerate) : nullptr) {
        udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        // A device can vanish between the scan and this lookup; it is left out and the rest are
        // still listed.
        if (device == nullptr)
            continue;
        HidDeviceInfo info;
        info.instanceId = fromUdev(udev_device_get_syspath(device));
        info.devicePath = fromUdev(udev_device_get_devnode(device));
        // The parent belongs to the child device and is released with it.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        if (hid != nullptr)
            info.hidId = fromUdev(udev_device_get_property_value(hid, "HID_ID"));
        if (wanted && !wanted(info.hidId)) {
            udev_device_unref(device);
            continue;
        }
        info.hasProblem =
            info.devicePath.isEmpty() || ::access(QFile::encodeName(info.devicePath).constData(), F_OK) != 0;
        devices.append(info);
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    return result;
}

QList<HidDeviceInfo> enumerateVirtualHidDevices(const QString& directory, const HidDeviceFilter& wanted) {
    QList<HidDeviceInfo> devices;
    // QDir::System is what makes Qt list sockets; it lets other special files through as well, so
    // the type is checked below.
    const QStringList names = QDir(directory).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const std::optional<HidId> id = parseVirtualDeviceName(name);
        if (!id)
            continue;
        const QString hidId = formatHidId(*id);
        if (wanted && !wanted(hidId))
            continue;
        const QString path = directory + QLatin1Char('/') + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a socket is not listed.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        HidDeviceInfo info;
        info.devicePath = path;
        info.instanceId = path;
        info.hidId = hidId;
        // Like a device in an error state: nothing answers behind the socket.
        VirtualHidTransport probe;
        info.hasProblem = probe.open(path, kVirtualProbeTimeoutMs) != DeviceError::kSuccess;
        devices.append(info);
    }
    return devices;
}

std::uint32_t enumerateHidDevices(QList<HidDeviceInfo>& devices, const HidDeviceFilter& wanted) {
    // This call clears the list, so it has to come before the append. Virtual devices are added
    // even when it fails: the result can be an error while the list has entries.
    const std::uint32_t result = enumerateHidrawDevices(devices, wanted);
    if (virtualHidEnabled())
        devices.append(enumerateVirtualHidDevices(virtualHidDirectory(), wanted));
    return result;
}

std::optional<HidId> hidIdOfDevicePath(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if (S_ISSOCK(st.st_mode))
        return parseVirtualDeviceName(QFileInfo(path).fileName());
    if (!S_ISCHR(st.st_mode))
        return std::nullopt;
    udev* context = udev_new();
    if (context == nullptr)
        return std::nullopt;
    std::optional<HidId> id;
    // Looking up by device number finds the device whatever name or link the path used.
    if (udev_device* device = udev_device_new_from_devnum(context, 'c', st.st_rdev)) {
        const char* subsystem = udev_device_get_subsystem(device);
        // The parent belongs to the child device and is released with it.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        // Other character devices, such as input event nodes, can have a HID parent too, so the
        // subsystem must be hidraw.
        if (subsystem != nullptr && qstrcmp(subsystem, "hidraw") == 0 && hid != nullptr)
            id = parseHidId(fromUdev(udev_device_get_property_value(hid, "HID_ID")));
        udev_device_unref(device);
    }
    udev_unref(context);
    return id;
}

std::uint32_t openHidDevice(const QString& path, std::unique_ptr<HidTransport>& transport) {
    transport.reset();
    if (path.isEmpty())
        return DeviceError::kPathNotFound;
    struct stat st {};
    std::unique_ptr<HidTransport> device;
    // A path that stat cannot examine goes to the hidraw backend, whose open then supplies the
    // error code.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        device = std::make_unique<VirtualHidTransport>();
    else
        device = std::make_unique<HidrawTransport>();
    const std::uint32_t result = device->open(path);
    if (result == DeviceError::kSuccess)
        transport = std::move(device);
    return result;
}
