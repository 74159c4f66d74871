#pragma once

#include "platform/HidTransport.h"

#include <array>
#include <cstdint>

// The logger's report layouts, as functions from values to bytes and back; no I/O here.
//
// Host to logger, every command: byte 0 report ID 0, byte 1 the prefix 0x53, byte 2 the command code,
// bytes 3-4 the word address low byte first, the rest zero. The guarded write carries the guard value
// in bytes 5-10. A write command is followed by one data report: byte 0 = 0, bytes 1-64 the block.
// Logger to host: the reply to a read is one input report with the block in bytes 1-64.

namespace LoggerCommand {
constexpr std::uint8_t kPrefix = 0x53;
constexpr std::uint8_t kReadBlock = 0xB0;
constexpr std::uint8_t kWriteBlock = 0xB1;
constexpr std::uint8_t kGuardedWriteBlock = 0x4B;
constexpr std::uint8_t kFinish = 0x5C;
} // namespace LoggerCommand

// The six bytes the logger expects with a guarded write, and that a clear also leaves at offsets
// 16-21 of the status block. Host and logger model share this one definition.
constexpr int kGuardSize = 6;
using GuardValue = std::array<std::uint8_t, kGuardSize>;
constexpr GuardValue kGuardValue = {0xA5, 0x5A, 0xC3, 0x3C, 0x69, 0x96};

// Blocks of 32 words (64 bytes) at word addresses; block W covers image bytes 2W to 2W + 63.
namespace LoggerBlocks {
constexpr int kBlockSize = 64;
constexpr std::uint16_t kStep = 0x20;
constexpr std::uint16_t kFirst = 0x0760;                         // first block of a download and of the sample area
constexpr std::uint16_t kLast = 0x1FE0;                          // last block of a download and of the settings area
constexpr std::uint16_t kLastSample = 0x1CC0;                    // last block of the sample area
constexpr std::uint16_t kStatus = 0x1CE0;                        // the status block
constexpr std::uint16_t kFirstSettings = 0x1D00;                 // first block of the settings area
constexpr int kDownloadCount = (kLast - kFirst) / kStep + 1;     // 197
constexpr int kSampleCount = (kLastSample - kFirst) / kStep + 1; // 172
constexpr int kSettingsCount = (kLast - kFirstSettings) / kStep + 1; // 24
constexpr int imageOffset(std::uint16_t wordAddress) {
    return 2 * wordAddress;
}
} // namespace LoggerBlocks

// Command reports.
HidReport buildReadRequest(std::uint16_t wordAddress);
HidReport buildWriteRequest(std::uint16_t wordAddress);
HidReport buildGuardedWriteRequest(std::uint16_t wordAddress, const GuardValue& guard = kGuardValue);
HidReport buildFinishRequest();

// The data report that follows a write command: 64 bytes from `block`.
HidReport buildDataReport(const std::uint8_t* block);

// True when the report can be the reply to a read: the logger's unnumbered input report (report ID 0).
bool isReadReply(const HidReport& reply);

// The 64 block bytes of a read reply (bytes 1-64), copied to `block`.
void copyReplyBlock(const HidReport& reply, std::uint8_t* block);

// A command report as the logger reads it.
struct LoggerRequest {
    bool isCommand = false; // byte 1 holds the prefix 0x53
    std::uint8_t code = 0;
    std::uint16_t wordAddress = 0;
    GuardValue guard{}; // bytes 5-10
};
LoggerRequest parseRequest(const HidReport& report);
