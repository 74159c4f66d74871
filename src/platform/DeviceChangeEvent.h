#pragma once

#include <QMetaType>
#include <QString>

// One raw device-change event, as the udev monitor or the virtual device directory reports it.
struct DeviceChangeEvent {
    QString action;     // "add", "remove", or another udev action ("change", "bind", ...)
    QString subsystem;  // "hidraw" for every event the notifier passes on
    QString devicePath; // the device node (/dev/hidrawN) or the virtual device's socket path
    QString hidId;      // HID_ID of the device's HID parent; known for "add" events, often empty on "remove"
};

Q_DECLARE_METATYPE(DeviceChangeEvent)
