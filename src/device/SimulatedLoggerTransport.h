#pragma once

#include "device/LoggerModel.h"
#include "device/SimulatedLoggerBehaviour.h"
#include "platform/HidTransport.h"

#include <deque>

// A logger model reached in the same process, as an open HID device: written reports go to the
// model, its replies are read back. It answers on the schedule of SimulatedLoggerBehaviour (latency,
// replies sent twice, cut or garbled, a stall, a dropped connection) as olvix-logger-sim does, but on
// a clock of its own: nothing really waits. A read lets the clock run on to the next reply, or by its
// whole time-out when none comes in time; now() tells that clock. Without latency every reply is
// there as soon as its request is written. The model must outlive the transport.
class SimulatedLoggerTransport : public HidTransport {
public:
    explicit SimulatedLoggerTransport(
        LoggerModel& model, const SimulatedLoggerBehaviour::Options& behaviour = SimulatedLoggerBehaviour::Options())
        : m_model(model), m_behaviour(behaviour) {}

    std::uint32_t open(const QString& path) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    std::uint32_t writeReport(const HidReport& report) override;
    std::uint32_t readReport(HidReport& report, int timeoutMs) override;
    std::chrono::steady_clock::time_point now() const override { return m_now; }

private:
    struct Arrival {
        std::chrono::steady_clock::time_point at;
        HidReport report;
        int size;
    };

    LoggerModel& m_model;
    SimulatedLoggerBehaviour m_behaviour;
    SimulatedLoggerBehaviour::Outcome m_outcome;
    LoggerModel::Exchange m_exchange;
    std::deque<Arrival> m_replies;
    std::chrono::steady_clock::time_point m_now{};        // the host's time
    std::chrono::steady_clock::time_point m_loggerFree{}; // when the logger has sent what it owes
    bool m_open = false;
    bool m_dropped = false;
};
