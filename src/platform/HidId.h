#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The identity of a HID device as udev gives it in the HID_ID property of the HID parent of a hidraw
// node: bus, vendor and product as hexadecimal numbers separated by colons, "0003:00000FE6:00000413".
struct HidId {
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
};

// Parses a HID_ID value. Hex digits in either case; exactly three fields of one to eight digits.
std::optional<HidId> parseHidId(const QString& text);

// The HID_ID text of an identity, upper-case hex with udev's field widths.
QString formatHidId(const HidId& id);
