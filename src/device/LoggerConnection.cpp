#include "device/LoggerConnection.h"

#include "platform/DeviceError.h"
#include "platform/HidDevices.h"
#include "platform/VirtualHid.h"

LoggerConnection::~LoggerConnection() {
    closeLogger();
}

std::uint32_t LoggerConnection::findLogger() {
    QList<HidDeviceInfo> devices;
    // Only devices named as loggers are looked at (and, for virtual ones, probed).
    const std::uint32_t result = enumerateHidDevices(devices, &isLoggerHidId);
    const HidDeviceInfo* first = nullptr;
    for (const HidDeviceInfo& device : devices) {
        if (!isUsableLogger(device))
            continue;
        if (device.devicePath == devicePath)
            return DeviceError::kSuccess; // the logger known (or just arrived) is still there
        if (first == nullptr)
            first = &device;
    }
    if (first != nullptr && !keepToDevicePath) {
        devicePath = first->devicePath;
        return DeviceError::kSuccess;
    }
    return result;
}

std::uint32_t LoggerConnection::openLogger() {
    closeLogger();
    const std::uint32_t found = findLogger();
    if (devicePath.isEmpty())
        return found != DeviceError::kSuccess ? found : DeviceError::kNoMoreItems;
    // The kernel hands a device number on to the next device that comes: the remembered node must
    // still be a logger before any command goes to it.
    const std::optional<HidId> id = hidIdOfDevicePath(devicePath);
    if (!id || id->vendor != kLoggerVendorId || id->product != kLoggerProductId)
        return DeviceError::kNoSuchDevice;
    return openHidDevice(devicePath, deviceHandle);
}

void LoggerConnection::closeLogger() {
    if (deviceHandle)
        deviceHandle->close();
    deviceHandle.reset();
}

bool LoggerConnection::registerDeviceNotifications() {
    auto notifier = std::make_unique<DeviceChangeNotifier>();
    if (!notifier->start(virtualHidEnabled() ? virtualHidDirectory() : QString()))
        return false;
    notificationHandle = std::move(notifier);
    return true;
}

DeviceChange LoggerConnection::onDeviceChange(const DeviceChangeEvent& event) {
    const DeviceChange change = classifyDeviceChange(event, devicePath);
    if (change == DeviceChange::LoggerRemoval)
        deviceConnected = false;
    return change;
}
