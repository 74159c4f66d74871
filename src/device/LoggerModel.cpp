#include "device/LoggerModel.h"

#include <algorithm>

namespace {

bool blockFits(std::uint16_t wordAddress)
{
    return LoggerBlocks::imageOffset(wordAddress) + LoggerBlocks::kBlockSize <= kImageSize;
}

} // namespace

void LoggerModel::handleReport(const HidReport& report, std::vector<HidReport>& replies)
{
    if (m_pending != Pending::None) {
        // The data report of a write.
        if (m_pending == Pending::Store && blockFits(m_pendingAddress))
            std::copy_n(report.begin() + 1, LoggerBlocks::kBlockSize,
                        m_memory.data() + LoggerBlocks::imageOffset(m_pendingAddress));
        m_pending = Pending::None;
        return;
    }

    const LoggerRequest request = parseRequest(report);
    if (!request.isCommand)
        return;
    switch (request.code) {
    case LoggerCommand::kReadBlock: {
        HidReport reply{};
        if (blockFits(request.wordAddress))
            std::copy_n(m_memory.data() + LoggerBlocks::imageOffset(request.wordAddress), LoggerBlocks::kBlockSize,
                        reply.begin() + 1);
        replies.push_back(reply);
        break;
    }
    case LoggerCommand::kWriteBlock:
        m_pending = Pending::Store;
        m_pendingAddress = request.wordAddress;
        break;
    case LoggerCommand::kGuardedWriteBlock:
        if (request.guard == kGuardValue) {
            m_pending = Pending::Store;
        } else {
            m_pending = Pending::Discard;
            ++m_rejectedGuards;
        }
        m_pendingAddress = request.wordAddress;
        break;
    case LoggerCommand::kFinish:
        ++m_finishCount;
        break;
    default:
        break;
    }
}
