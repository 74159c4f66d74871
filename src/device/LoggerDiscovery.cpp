/*
 * Decides by comparing IDs and paths whether an enumerated device or a device-change event
 * concerns the logger. Enumeration and arrivals share one HID_ID test, while a removal is matched
 * by name against the path the caller remembers, so that path must be current when the event is
 * classified.
 */
#include "device/LoggerDiscovery.h"

#include "platform/HidId.h"

bool isLoggerHidId(const QString& hidId) {
    // An ID that does not parse yields no value and counts as not a logger.
    const std::optional<HidId> id = parseHidId(hidId);
    return id && id->vendor == kLoggerVendorId && id->product == kLoggerProductId;
}

bool isUsableLogger(const HidDeviceInfo& device) {
    return !device.hasProblem && !device.devicePath.isEmpty() && isLoggerHidId(device.hidId);
}

bool removalNameMatches(const QString& name, const QString& devicePath) {
    if (name.isEmpty() || devicePath.isEmpty())
        return false;
    const QString upperName = name.toUpper();
    const QString upperPath = devicePath.toUpper();
    // A rejected occurrence does not end the search, as a later one may still end cleanly;
    // "hidraw1" in "/dev/hidraw12" is rejected because "2" follows it.
    for (qsizetype at = upperPath.indexOf(upperName); at >= 0; at = upperPath.indexOf(upperName, at + 1)) {
        const qsizetype end = at + upperName.size();
        if (end == upperPath.size() || !upperPath.at(end).isLetterOrNumber())
            return true;
    }
    return false;
}

DeviceChange classifyDeviceChange(const DeviceChangeEvent& event, const QString& devicePath) {
    if (event.subsystem != QLatin1String("hidraw"))
        return DeviceChange::None;
    if (event.action == QLatin1String("add"))
        return isLoggerHidId(event.hidId) && !event.devicePath.isEmpty() ? DeviceChange::LoggerArrival
                                                                         : DeviceChange::None;
    if (event.action == QLatin1String("remove"))
        return removalNameMatches(event.devicePath, devicePath) ? DeviceChange::LoggerRemoval : DeviceChange::None;
    return DeviceChange::None;
}
