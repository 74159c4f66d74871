#pragma once

#include "device/LoggerModel.h"
#include "platform/HidTransport.h"

#include <deque>

// A logger model reached in the same process, as an open HID device: written reports go to the
// model, its replies are read back. Nothing waits: a read with no reply pending returns the time-out
// at once. The model must outlive the transport.
class SimulatedLoggerTransport : public HidTransport {
public:
    explicit SimulatedLoggerTransport(LoggerModel& model) : m_model(model) {}

    std::uint32_t open(const QString& path) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    std::uint32_t writeReport(const HidReport& report) override;
    std::uint32_t readReport(HidReport& report, int timeoutMs) override;

private:
    LoggerModel& m_model;
    std::deque<HidReport> m_replies;
    bool m_open = false;
};
