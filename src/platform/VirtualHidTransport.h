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

    std::uint32_t open(const QString& path) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    std::uint32_t writeReport(const HidReport& report) override;
    std::uint32_t readReport(HidReport& report, int timeoutMs) override;

private:
    int m_fd = -1;
};
