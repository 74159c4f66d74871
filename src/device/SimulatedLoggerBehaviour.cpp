#include "device/SimulatedLoggerBehaviour.h"

#include <thread>

void SimulatedLoggerBehaviour::take(const HidReport& report, LoggerModel& model, LoggerModel::Exchange& exchange,
                                    Outcome& outcome) {
    outcome.action = Action::Answer;
    outcome.handlingDelay = std::chrono::nanoseconds(0);
    outcome.sends.clear();
    ++m_reportsReceived;
    if (m_options.stallAfter >= 0 && m_reportsReceived > m_options.stallAfter) {
        outcome.action = Action::Stall; // a logger that hangs: it takes reports and never answers
        return;
    }
    if (m_options.dropAfter >= 0 && m_reportsReceived > m_options.dropAfter) {
        outcome.action = Action::Drop; // a logger that goes away in the middle
        return;
    }
    outcome.handlingDelay = m_options.latency;
    const LoggerRequest request = parseRequest(report);
    const bool lastBlock = exchange.pending == LoggerModel::Exchange::Pending::None && request.isCommand &&
                           request.code == LoggerCommand::kReadBlock && request.wordAddress == LoggerBlocks::kLast;
    m_replies.clear();
    model.handleReport(report, m_replies, exchange);
    for (HidReport reply : m_replies) {
        ++m_repliesSent;
        int copies = m_repliesSent == m_options.duplicateReply ? 2 : 1;
        const int size = m_repliesSent == m_options.shortReply ? 1 : kHidReportSize;
        if (m_repliesSent == m_options.garbledReply)
            reply[0] = 0xA5;
        if (lastBlock && m_options.unsolicited)
            ++copies;
        for (int i = 0; i < copies; ++i)
            outcome.sends.push_back(Send{m_options.latency, reply, size});
    }
}

void SimulatedLoggerBehaviour::waitExactly(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    const auto spin = std::chrono::milliseconds(2);
    if (duration > spin)
        std::this_thread::sleep_until(end - spin);
    while (Clock::now() < end) {
    }
}
