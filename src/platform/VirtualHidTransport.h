#pragma once

#include "platform/HidTransport.h"

// A virtual HID device (see VirtualHid.h): the open device is a connection to its socket, and one
// message is one 65-byte report with the report ID in byte 0, in both directions. Writes give up
// after a few seconds when the device takes no more reports.
class VirtualHidTransport : public HidTransport {
public:
    VirtualHidTransport() = default;
    ~VirtualHidTransport() override;
    VirtualHidTransport(const VirtualHidTransport&) = delete;
    VirtualHidTransport& operator=(const VirtualHidTransport&) = delete;

    // Connects without blocking: a socket whose owner does not take connections (stopped, or stuck
    // with a full queue) fails with kTimeout after kConnectTimeoutMs instead of holding the caller.
    std::uint32_t open(const QString& path) override;
    std::uint32_t open(const QString& path, int connectTimeoutMs);
    static constexpr int kConnectTimeoutMs = 1000;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    std::uint32_t writeReport(const HidReport& report) override;
    std::uint32_t readReport(HidReport& report, int timeoutMs) override;

private:
    int m_fd = -1;
};
