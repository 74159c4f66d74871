#pragma once

#include "device/LoggerDiscovery.h"
#include "platform/DeviceChangeEvent.h"
#include "platform/DeviceChangeNotifier.h"
#include "platform/HidTransport.h"

#include <QString>

#include <cstdint>
#include <memory>

// The connection to the logger, owned by the main window for its whole life. No device stays open
// between operations: each download, settings write or clear opens the logger, works and closes it.
//
//     connection.registerDeviceNotifications();                       // once, while the window starts
//     connect(connection.notifier(), &DeviceChangeNotifier::deviceChanged, this, [this](const DeviceChangeEvent& e) {
//         switch (connection.onDeviceChange(e)) {
//         case DeviceChange::LoggerArrival: ... download ...; break;   // e.devicePath is the new logger
//         case DeviceChange::LoggerRemoval: ... deviceConnected is already false ...; break;
//         case DeviceChange::None: break;
//         }
//     });
//
//     if (connection.openLogger() == 0) {                             // a download
//         readAllBlocks(connection.deviceHandle.get(), image);        // LoggerProtocol.h
//         connection.closeLogger();
//     }
//
// Everything runs on the owner's thread and is synchronous; a read from a logger that stops
// answering gives up after two seconds.
class LoggerConnection {
public:
    LoggerConnection() = default;
    ~LoggerConnection();
    LoggerConnection(const LoggerConnection&) = delete;
    LoggerConnection& operator=(const LoggerConnection&) = delete;

    // Finds the logger to work with among the HID devices (and the virtual devices when they are
    // enabled): the one at devicePath while it is there and usable (the logger read last, or the one
    // whose arrival was just announced, so that plugging in a second logger reads the second), else the
    // first usable one, whose path goes into devicePath. devicePath is replaced only when a logger is found.
    // Returns 0 when the devices could be listed (found or not), else the error.
    std::uint32_t findLogger();

    // Closes any open device, runs findLogger and opens devicePath. 0 when the device is open;
    // otherwise the error of the failed open, or, when no path is known at all, the error of
    // discovery (259 when it simply found no logger). A path that no longer leads to a logger (its
    // node now belongs to another device) is not opened: 0xE000020B. Never 0 without an open device.
    std::uint32_t openLogger();

    // Closes the device if it is open.
    void closeLogger();

    // Starts watching for device changes (udev, and the virtual device directory when virtual devices
    // are enabled). True when the watch is in place; notifier() then gives the object to connect to.
    bool registerDeviceNotifications();

    // Classifies one device-change event (see classifyDeviceChange). On the removal of the known
    // logger deviceConnected becomes false.
    DeviceChange onDeviceChange(const DeviceChangeEvent& event);

    // The notifier created by registerDeviceNotifications, or null.
    DeviceChangeNotifier* notifier() const { return notificationHandle.get(); }

    // Path of the logger found last: a /dev/hidrawN node or a virtual device socket. Empty at start.
    QString devicePath;
    // While set, findLogger keeps to devicePath: when that logger has gone, no other one is taken in
    // its place (a logger that arrived is read, or none). Set for the download of an arrival.
    bool keepToDevicePath = false;
    // The open device during an operation, null otherwise. Pass deviceHandle.get() to LoggerProtocol.h.
    std::unique_ptr<HidTransport> deviceHandle;
    // True after a download could open the logger; false after a failed one or a removal (the
    // download session sets it; onDeviceChange clears it).
    bool deviceConnected = false;
    // The registration for device-change events, held for the owner's life.
    std::unique_ptr<DeviceChangeNotifier> notificationHandle;
};
