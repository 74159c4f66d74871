#pragma once

#include "platform/HidTransport.h"

// A HID device through its Linux hidraw node (/dev/hidrawN).
//
// hidraw takes the report ID as the first byte of every write, which is exactly the 65-byte output
// report of the logger link, so reports are written unchanged. Input reports of a device without
// numbered reports come back without the ID: the 64 payload bytes are read into bytes 1-64 and byte 0
// is set to 0, so callers see the same 65-byte layout in both directions.
class HidrawTransport : public HidTransport {
public:
    HidrawTransport() = default;
    ~HidrawTransport() override;
    HidrawTransport(const HidrawTransport&) = delete;
    HidrawTransport& operator=(const HidrawTransport&) = delete;

    std::uint32_t open(const QString& path) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    std::uint32_t writeReport(const HidReport& report) override;
    std::uint32_t readReport(HidReport& report, int timeoutMs) override;

private:
    int m_fd = -1;
};
