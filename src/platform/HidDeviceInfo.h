#pragma once

#include <QString>

// One HID device found by enumeration.
struct HidDeviceInfo {
    QString devicePath;      // what the device is opened by: /dev/hidrawN, or a virtual device's socket
    QString hidId;           // HID_ID of the device: "bus:vendor:product" in hex
    QString instanceId;      // where the system keeps the device (the sysfs path; the socket for a virtual one)
    bool hasProblem = false; // listed, but cannot be used: no device node, or nothing answers there
};
