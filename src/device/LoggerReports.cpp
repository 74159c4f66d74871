/*
 * Packs word addresses, guard bytes and 64-byte blocks into HID reports and takes them apart
 * again. The command builders share one helper for the header bytes, and the parser reads the same
 * positions back, so both sides must change together. Everything works on its arguments alone and
 * keeps no state.
 */
#include "device/LoggerReports.h"

#include <algorithm>

namespace {

HidReport command(std::uint8_t code, std::uint16_t wordAddress) {
    HidReport report{};
    report[0] = 0x00;
    report[1] = LoggerCommand::kPrefix;
    report[2] = code;
    // Low byte first: 0x1FE0 goes out as 0xE0, 0x1F, and parseRequest joins them back to 0x1FE0.
    report[3] = static_cast<std::uint8_t>(wordAddress & 0xFF);
    report[4] = static_cast<std::uint8_t>(wordAddress >> 8);
    return report;
}

} // namespace

HidReport buildReadRequest(std::uint16_t wordAddress) {
    return command(LoggerCommand::kReadBlock, wordAddress);
}

HidReport buildWriteRequest(std::uint16_t wordAddress) {
    return command(LoggerCommand::kWriteBlock, wordAddress);
}

HidReport buildGuardedWriteRequest(std::uint16_t wordAddress, const GuardValue& guard) {
    HidReport report = command(LoggerCommand::kGuardedWriteBlock, wordAddress);
    std::copy(guard.begin(), guard.end(), report.begin() + 5);
    return report;
}

HidReport buildFinishRequest() {
    return command(LoggerCommand::kFinish, 0);
}

HidReport buildDataReport(const std::uint8_t* block) {
    HidReport report{};
    std::copy_n(block, LoggerBlocks::kBlockSize, report.begin() + 1);
    return report;
}

bool isReadReply(const HidReport& reply) {
    return reply[0] == 0x00;
}

void copyReplyBlock(const HidReport& reply, std::uint8_t* block) {
    std::copy_n(reply.begin() + 1, LoggerBlocks::kBlockSize, block);
}

LoggerRequest parseRequest(const HidReport& report) {
    LoggerRequest request;
    // A data report whose block starts with 0x53 passes this test too, so the caller must know
    // from the exchange which kind is due.
    request.isCommand = report[1] == LoggerCommand::kPrefix;
    request.code = report[2];
    request.wordAddress = static_cast<std::uint16_t>(report[3] | (report[4] << 8));
    std::copy_n(report.begin() + 5, kGuardSize, request.guard.begin());
    return request;
}
