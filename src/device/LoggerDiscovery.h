#pragma once

#include "platform/DeviceChangeEvent.h"
#include "platform/HidDeviceInfo.h"

#include <QString>

#include <cstdint>

// Which HID devices and which device-change events concern the logger. Plain rules, no system calls.

constexpr std::uint32_t kLoggerVendorId = 0x0FE6;
constexpr std::uint32_t kLoggerProductId = 0x0413;

// True when a HID_ID ("bus:vendor:product" in hex, either case) names the logger's vendor and product.
bool isLoggerHidId(const QString& hidId);

// True for an enumerated device that is the logger and has no problem (it has a device node that
// exists, or a virtual device that answers).
bool isUsableLogger(const HidDeviceInfo& device);

enum class DeviceChange {
    None,          // not about the logger: ignore
    LoggerArrival, // a logger was plugged in; event.devicePath is where
    LoggerRemoval, // the logger at the known devicePath was unplugged
};

// Classifies one raw event against the known logger path:
// - "add" of a hidraw device whose HID_ID is the logger's: arrival;
// - "remove" of a hidraw device, with `devicePath` not empty, whose name occurs inside `devicePath`
//   when both are upper-cased: removal of the known logger;
// - everything else: nothing.
DeviceChange classifyDeviceChange(const DeviceChangeEvent& event, const QString& devicePath);

// The removal test on its own. The name must not be empty, and its occurrence inside the path must not
// run on into more letters or digits: /dev/hidraw1 going away is not /dev/hidraw12 going away.
bool removalNameMatches(const QString& name, const QString& devicePath);
