#pragma once

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>

// One HID report as the logger link exchanges it, in both directions: 65 bytes, byte 0 the report ID
// (always 0 for the logger, which does not number its reports), bytes 1-64 the payload.
constexpr int kHidReportSize = 65;
using HidReport = std::array<std::uint8_t, kHidReportSize>;

// An open HID device that exchanges 65-byte reports. One implementation per kind of device (a Linux
// hidraw node, a virtual device socket, a logger model in the same process); callers never see the
// difference.
//
// Contract shared by every backend:
// - Every call returns 0 on success or a nonzero code from platform/DeviceError.h; nothing throws.
// - open() closes a device that is still open, then opens the one at `path`. On failure the
//   transport stays closed.
// - writeReport() and readReport() on a closed transport return kInvalidParameter (87) and do no I/O.
// - writeReport() sends one output report. Byte 0 is the report ID and is passed to the device as
//   the platform expects it; the payload is bytes 1-64. It blocks until the device took the report,
//   a few seconds at most, and fails with a nonzero code otherwise.
// - readReport() waits at most `timeoutMs` for the next input report (0: only one already waiting).
//   On success `report` holds it with byte 0 = report ID (0 for unnumbered reports, whatever the
//   platform returns) and the payload in bytes 1-64. A report of any other length is taken off the
//   device and fails with kBadLength (24): a cut or overlong report is never passed on as one. When
//   nothing arrives in time it returns kTimeout (1460); when the device went away,
//   kDeviceNotConnected or the mapped system error. On failure `report` is left unchanged.
// - close() is safe to call on a closed transport.
// - now() is the clock readReport()'s time-outs run on: the steady clock for a device, a clock of its
//   own for a simulated one that lets time pass without waiting. Time the device's answers with it.
class HidTransport {
public:
    virtual ~HidTransport() = default;

    virtual std::uint32_t open(const QString& path) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual std::uint32_t writeReport(const HidReport& report) = 0;
    virtual std::uint32_t readReport(HidReport& report, int timeoutMs) = 0;
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
};
