#include "device/SimulatedLoggerTransport.h"

#include "platform/DeviceError.h"

#include <algorithm>

std::uint32_t SimulatedLoggerTransport::open(const QString&) {
    close();
    m_open = true;
    m_dropped = false;
    return DeviceError::kSuccess;
}

void SimulatedLoggerTransport::close() {
    m_open = false;
    m_replies.clear();
    m_loggerFree = m_now;
    m_exchange = LoggerModel::Exchange(); // a write whose data report did not come is forgotten
}

std::uint32_t SimulatedLoggerTransport::writeReport(const HidReport& report) {
    if (!m_open)
        return DeviceError::kInvalidParameter;
    if (m_dropped)
        return DeviceError::kDeviceNotConnected;
    m_behaviour.take(report, m_model, m_exchange, m_outcome);
    switch (m_outcome.action) {
    case SimulatedLoggerBehaviour::Action::Stall:
        return DeviceError::kSuccess;
    case SimulatedLoggerBehaviour::Action::Drop:
        m_dropped = true;
        return DeviceError::kSuccess; // the report went out; the host learns of the loss when it reads
    case SimulatedLoggerBehaviour::Action::Answer:
        break;
    }
    // The logger takes its reports one after the other: this one waits until it has sent what it owes.
    std::chrono::steady_clock::time_point at = std::max(m_now, m_loggerFree) + m_outcome.handlingDelay;
    for (const SimulatedLoggerBehaviour::Send& send : m_outcome.sends) {
        at += send.delay;
        m_replies.push_back(Arrival{at, send.report, send.size});
    }
    m_loggerFree = at;
    return DeviceError::kSuccess;
}

std::uint32_t SimulatedLoggerTransport::readReport(HidReport& report, int timeoutMs) {
    if (!m_open)
        return DeviceError::kInvalidParameter;
    const std::chrono::steady_clock::time_point deadline = m_now + std::chrono::milliseconds(std::max(timeoutMs, 0));
    if (m_replies.empty() || m_replies.front().at > deadline) {
        if (m_dropped && m_replies.empty())
            return DeviceError::kDeviceNotConnected;
        m_now = deadline;
        return DeviceError::kTimeout;
    }
    const Arrival arrival = m_replies.front();
    m_replies.pop_front();
    m_now = std::max(m_now, arrival.at);
    if (arrival.size != kHidReportSize)
        return DeviceError::kBadLength;
    report = arrival.report;
    return DeviceError::kSuccess;
}
