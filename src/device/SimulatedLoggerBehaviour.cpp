/*
 * Decides, report by report, what a simulated logger sends and when, with faults chosen by
 * options. Each host report is counted, may stall or drop the connection, and otherwise goes to
 * the memory model, whose replies are then altered and queued with their delays. Counters, the
 * previous unaltered reply and the ignored-write flag persist between calls, so one instance must
 * see every report in order. Helpers wait out real time and append a reading to the memory image.
 */
#include "device/SimulatedLoggerBehaviour.h"

#include "logdata/SampleCodes.h"

#include <algorithm>
#include <optional>
#include <thread>

void SimulatedLoggerBehaviour::take(const HidReport& report, LoggerModel& model, LoggerModel::Exchange& exchange,
                                    Outcome& outcome) {
    outcome.action = Action::Answer;
    outcome.handlingDelay = std::chrono::nanoseconds(0);
    outcome.sends.clear();
    ++m_reportsReceived;
    // With stallAfter 3, reports 1 to 3 are handled and the fourth gets no answer. A stall is
    // tested before a drop, so it wins when both apply.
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
    // Worked out before handleReport, which is handed the exchange and may change what is pending.
    // The pending test keeps block bytes that resemble a read command from counting as one.
    const bool lastBlock = exchange.pending == LoggerModel::Exchange::Pending::None && request.isCommand &&
                           request.code == LoggerCommand::kReadBlock && request.wordAddress == LoggerBlocks::kLast;
    const bool dataReport = exchange.pending != LoggerModel::Exchange::Pending::None;
    if (!dataReport && request.isCommand)
        m_ignoringData = (request.code == LoggerCommand::kWriteBlock && m_options.ignoreWrites) ||
                         (request.code == LoggerCommand::kGuardedWriteBlock && m_options.ignoreGuardedWrites);
    const bool ignored = dataReport && m_ignoringData;
    std::optional<LoggerImage> before;
    // The model still handles the data and produces its usual reply; putting the saved memory back
    // afterwards makes the write vanish unnoticed. The new reading below is recorded after that,
    // so it is not undone.
    if (ignored)
        before = model.memory();
    m_replies.clear();
    model.handleReport(report, m_replies, exchange);
    if (ignored)
        model.memory() = *before;
    if (m_options.recordEvery > 0 && m_reportsReceived % m_options.recordEvery == 0)
        recordReading(model.memory());
    for (HidReport reply : m_replies) {
        ++m_repliesSent;
        // Kept before any fault is applied: with staleFrom 3 and staleTo 4, reply 4 carries what
        // reply 3 should have held, not the stale block it was sent with.
        const HidReport content = reply;
        if (m_repliesSent >= m_options.staleFrom && m_options.staleFrom > 0 &&
            (m_options.staleTo < 0 || m_repliesSent <= m_options.staleTo))
            reply = m_previousReply;
        const bool swapUp = m_repliesSent == m_options.swapReply;
        // Replies count from 1, so without the first test a swapReply of 0, meaning none, would
        // match reply 1.
        const bool swapDown = m_options.swapReply > 0 && m_repliesSent == m_options.swapReply + 1;
        if (swapUp || swapDown) {
            // If reply N answers 0x0760 (offset 3776) it carries offset 3840; if reply N + 1
            // answers 0x0780 (offset 3840) it carries 3776, so the two blocks trade places.
            const int offset = LoggerBlocks::imageOffset(request.wordAddress) +
                               (swapUp ? LoggerBlocks::kBlockSize : -LoggerBlocks::kBlockSize);
            if (offset >= 0 && offset + LoggerBlocks::kBlockSize <= kImageSize)
                std::copy_n(model.memory().data() + offset, LoggerBlocks::kBlockSize, reply.begin() + 1);
        }
        m_previousReply = content;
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
    // A 5 ms wait sleeps about 3 ms and spins for the rest, which absorbs a late wake-up of up to
    // 2 ms.
    if (duration > spin)
        std::this_thread::sleep_until(end - spin);
    while (Clock::now() < end) {
    }
}

void SimulatedLoggerBehaviour::recordReading(LoggerImage& memory) {
    const int count = countSamples(memory);
    if (count >= ImageLayout::kMaxSamples)
        return;
    CodeBuffer codes{};
    unpackSampleArea(memory, codes);
    // An empty recording starts from 512, so its first code is 513; at 1023 the clamp repeats
    // 1023.
    const std::uint16_t last = count > 0 ? codes[std::size_t(count - 1)] : 512;
    // One step in code is about a tenth of a degree; keep inside 10 bits and away from 0 (the end mark).
    codes[std::size_t(count)] = static_cast<std::uint16_t>(std::clamp<int>(last + 1, 1, 1023));
    // The new code's index is count, so only the page holding it is packed again, together with
    // the codes already there.
    const int page = count / ImageLayout::kSamplesPerPage;
    packSamplePage(codes.data() + page * ImageLayout::kSamplesPerPage,
                   memory.data() + ImageLayout::kSampleAreaStart + page * ImageLayout::kSamplePageSize);
}
