#include "device/SimulatedLoggerTransport.h"

#include "platform/DeviceError.h"

#include <vector>

std::uint32_t SimulatedLoggerTransport::open(const QString&) {
    close();
    m_open = true;
    return DeviceError::kSuccess;
}

void SimulatedLoggerTransport::close() {
    m_open = false;
    m_replies.clear();
    m_model.resetExchange();
}

std::uint32_t SimulatedLoggerTransport::writeReport(const HidReport& report) {
    if (!m_open)
        return DeviceError::kInvalidParameter;
    std::vector<HidReport> replies;
    m_model.handleReport(report, replies);
    m_replies.insert(m_replies.end(), replies.begin(), replies.end());
    return DeviceError::kSuccess;
}

std::uint32_t SimulatedLoggerTransport::readReport(HidReport& report, int) {
    if (!m_open)
        return DeviceError::kInvalidParameter;
    if (m_replies.empty())
        return DeviceError::kTimeout;
    report = m_replies.front();
    m_replies.pop_front();
    return DeviceError::kSuccess;
}
