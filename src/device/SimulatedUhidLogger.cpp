/*
 * Drains the events waiting on a uhid device and answers the reports among them. serveWaiting
 * hands each output report to serveReport, which lets the behaviour object decide what is sent and
 * when, and inputReport gives each reply its form on the wire. The state that serveReport returns
 * steers the loop: anything but Plugged ends it, and later calls return at once without reading.
 */
#include "device/SimulatedUhidLogger.h"

#include <algorithm>

SimulatedUhidLogger::State SimulatedUhidLogger::serveWaiting(QString* error) {
    while (m_state == State::Plugged) {
        UhidDevice::Event event = m_device.readEvent();
        switch (event.kind) {
        case UhidDevice::Event::Kind::None:
            return m_state;
        case UhidDevice::Event::Kind::Output:
            m_state = serveReport(event.data, error);
            break;
        case UhidDevice::Event::Kind::Closed:
            m_exchange = LoggerModel::Exchange();
            break;
        case UhidDevice::Event::Kind::Failed:
            if (error != nullptr)
                *error = event.error;
            m_state = State::Failed;
            break;
        case UhidDevice::Event::Kind::Opened:
        case UhidDevice::Event::Kind::Answered:
        case UhidDevice::Event::Kind::Other:
            break;
        }
    }
    return m_state;
}

SimulatedUhidLogger::State SimulatedUhidLogger::serveReport(const QByteArray& data, QString* error) {
    // What the host wrote to the hidraw node: report ID 0, then the payload.
    HidReport report{};
    // A short write leaves the rest of the report zero; a long one is cut at the report's size.
    std::copy_n(data.constData(), std::min<qsizetype>(data.size(), kHidReportSize), report.begin());
    m_behaviour.take(report, m_model, m_exchange, m_outcome);
    switch (m_outcome.action) {
    // Nothing is sent, yet the device stays on the bus and goes on serving later reports.
    case SimulatedLoggerBehaviour::Action::Stall:
        return State::Plugged;
    case SimulatedLoggerBehaviour::Action::Drop:
        return m_device.destroy(error) ? State::Dropped : State::Failed;
    case SimulatedLoggerBehaviour::Action::Answer:
        break;
    }
    // These waits block the caller, so no further event is read until the replies are out.
    SimulatedLoggerBehaviour::waitExactly(m_outcome.handlingDelay);
    for (const SimulatedLoggerBehaviour::Send& send : m_outcome.sends) {
        SimulatedLoggerBehaviour::waitExactly(send.delay);
        const QByteArray input = inputReport(send);
        if (!m_device.sendInput(reinterpret_cast<const std::uint8_t*>(input.constData()), int(input.size()), error))
            return State::Failed;
    }
    return State::Plugged;
}

// A size of 65 gives 64 bytes; a size of 1 gives 1, not 0.
QByteArray SimulatedUhidLogger::inputReport(const SimulatedLoggerBehaviour::Send& send) {
    const char* bytes = reinterpret_cast<const char*>(send.report.data());
    if (send.report[0] != 0)
        return QByteArray(bytes, send.size); // a report ID the device does not have goes on the wire
    // Unnumbered: the payload alone, at least its first byte.
    return QByteArray(bytes + 1, std::max(send.size - 1, 1));
}
