#pragma once

#include "platform/DeviceChangeEvent.h"
#include "platform/HidId.h"

#include <QString>

#include <cstdint>
#include <optional>

// Virtual HID devices: a device that is not on a bus but behind a Unix SOCK_SEQPACKET socket in one
// directory, one socket per device. Connecting to the socket opens the device; one message is one
// 65-byte report in either direction (byte 0 the report ID). Creating the socket plugs the device
// in, removing it unplugs it. The logger simulator is such a device.
//
// The socket's file name carries the identity: "hid-VVVV-PPPP-TAG" with vendor and product in hex and
// any tag that keeps names apart (the simulator uses its process ID). Names starting with '.' are
// sockets still being set up and are not devices yet.
//
// Discovery and notifications include virtual devices only when OLVIX_VIRTUAL_HID=1.

constexpr std::uint32_t kVirtualBus = 0x0006; // the bus number Linux uses for virtual devices

// True when OLVIX_VIRTUAL_HID is "1".
bool virtualHidEnabled();

// $OLVIX_VIRTUAL_HID_DIR, else $XDG_RUNTIME_DIR/olvix-virtual-hid, else /tmp/olvix-virtual-hid-<uid>.
QString virtualHidDirectory();

// Creates the directory (with its parents, the last one private to the user) when missing. False
// when it cannot be created, or when it is not a real directory owned by the user (someone else
// may not place devices there).
bool ensureVirtualHidDirectory(const QString& directory);

// "hid-0fe6-0413-<tag>".
QString virtualDeviceName(std::uint16_t vendor, std::uint16_t product, const QString& tag);

// The identity a virtual device's file name stands for (bus kVirtualBus), or nothing when the name
// is not one of a device.
std::optional<HidId> parseVirtualDeviceName(const QString& name);

// The device-change event of one inotify event in the virtual directory: a device name that appears
// (created or moved in) is an "add", one that goes (deleted or moved away) a "remove". Other names
// and other events give nothing.
std::optional<DeviceChangeEvent> virtualDeviceEvent(const QString& directory, std::uint32_t inotifyMask,
                                                    const QString& name);
