/*
 * Plays the logger's end of the exchange as a small state machine. A read is answered at once from
 * memory; a write command only notes its address and fate in the caller's Exchange, and the next
 * report completes it.
 */
#include "device/LoggerModel.h"

#include <algorithm>

namespace {

// A block that ends exactly at kImageSize still fits.
bool blockFits(std::uint16_t wordAddress) {
    return LoggerBlocks::imageOffset(wordAddress) + LoggerBlocks::kBlockSize <= kImageSize;
}

} // namespace

void LoggerModel::handleReport(const HidReport& report, std::vector<HidReport>& replies, Exchange& exchange) {
    using Pending = Exchange::Pending;
    // This comes before any parsing, because data bytes may happen to look like a command.
    if (exchange.pending != Pending::None) {
        // The data report of a write.
        if (exchange.pending == Pending::Store && blockFits(exchange.address))
            std::copy_n(report.begin() + 1, LoggerBlocks::kBlockSize,
                        m_memory.data() + LoggerBlocks::imageOffset(exchange.address));
        exchange.pending = Pending::None;
        return;
    }

    const LoggerRequest request = parseRequest(report);
    if (!request.isCommand)
        return;
    switch (request.code) {
    case LoggerCommand::kReadBlock: {
        // Zeroed first, so a read outside the memory is still answered, with a block of zeros.
        HidReport reply{};
        if (blockFits(request.wordAddress))
            std::copy_n(m_memory.data() + LoggerBlocks::imageOffset(request.wordAddress), LoggerBlocks::kBlockSize,
                        reply.begin() + 1);
        replies.push_back(reply);
        break;
    }
    case LoggerCommand::kWriteBlock:
        exchange.pending = Pending::Store;
        exchange.address = request.wordAddress;
        break;
    case LoggerCommand::kGuardedWriteBlock:
        if (request.guard == kGuardValue) {
            exchange.pending = Pending::Store;
        } else {
            // The refused write must still consume its data report, which would otherwise be
            // parsed as a command.
            exchange.pending = Pending::Discard;
            ++m_rejectedGuards;
        }
        exchange.address = request.wordAddress;
        break;
    case LoggerCommand::kFinish:
        ++m_finishCount;
        break;
    default:
        break;
    }
}
