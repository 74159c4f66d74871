#pragma once

#include "platform/HidDeviceInfo.h"
#include "platform/HidId.h"
#include "platform/HidTransport.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Finding and opening HID devices.

// Which devices a caller wants, by their HID_ID ("bus:vendor:product"); an empty filter takes all.
using HidDeviceFilter = std::function<bool(const QString& hidId)>;

// Every hidraw device udev knows of that the filter takes, in udev's order, with the HID_ID of its HID
// parent. A device without a device node, or whose node does not exist, is listed with hasProblem
// set. Returns 0, or an error code when udev could not be asked (the list is then empty).
std::uint32_t enumerateHidrawDevices(QList<HidDeviceInfo>& devices, const HidDeviceFilter& wanted = {});

// The virtual devices in `directory` that the filter takes, sorted by name. The filter is applied to
// the name first; only the devices it takes are probed with a short connect that never blocks, and a
// socket nobody answers on (left by a simulator that died, or whose owner is stopped or stuck) is
// listed with hasProblem set.
QList<HidDeviceInfo> enumerateVirtualHidDevices(const QString& directory, const HidDeviceFilter& wanted = {});

// How long the probe of a virtual device may wait for its connection.
constexpr int kVirtualProbeTimeoutMs = 200;

// The hidraw devices, followed by the virtual devices when OLVIX_VIRTUAL_HID=1.
std::uint32_t enumerateHidDevices(QList<HidDeviceInfo>& devices, const HidDeviceFilter& wanted = {});

// Who is at `path` now: for a virtual device socket the identity its name carries, for a hidraw node
// the HID_ID of the HID device udev has behind it. Nothing when the path does not exist, is neither,
// or udev knows no HID device there. Device numbers are reused when devices come and go, so a path
// found earlier may lead to another device by now.
std::optional<HidId> hidIdOfDevicePath(const QString& path);

// Opens the device at `path` with the backend that fits it: a socket is a virtual device, anything
// else a hidraw node. On success `transport` holds the open device; on failure it is empty and the
// result is the error of the failed open.
std::uint32_t openHidDevice(const QString& path, std::unique_ptr<HidTransport>& transport);
