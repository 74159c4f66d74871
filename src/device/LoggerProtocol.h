#pragma once

#include "device/LoggerReports.h"
#include "logdata/LoggerImage.h"
#include "platform/HidTransport.h"

#include <cstdint>
#include <functional>

// The block operations on the logger, on the device handle that LoggerConnection opened. Each returns
// 0 on success or an error code (platform/DeviceError.h). Without an open device (a null handle or a
// closed one) every operation returns 87 and sends nothing.
//
// Blocks go strictly in ascending order, one command at a time: a read waits for its reply before the
// next command is sent, a write sends its command and data report back to back. Nothing is retried.
// A read waits at most kReplyTimeoutMs for its reply and then fails with 1460, so a logger that stops
// answering cannot hold the program.
//
// A reply must answer its request. The reply to a read carries nothing but the block, so this is
// checked by what can be seen: exactly one full report (kBadLength otherwise) with report ID 0 comes
// back for each request, none is waiting before a request is sent, a download's first block and a
// block that differs from it read again give what the download holds, and no report follows (each
// kInvalidData otherwise). A duplicated, cut, garbled or unasked-for reply fails the read as a
// time-out does, and the caller keeps nothing of it.

constexpr int kReplyTimeoutMs = 2000;
// How long readAllBlocks listens at the end for a report that should not come: twice the slowest reply
// of the download, at least this, and at most kReplyTimeoutMs (no reply may take longer).
constexpr int kTrailingReportMinMs = 5;

// Fails with kInvalidData when an input report is waiting or arrives within `timeoutMs` (0: only one
// already waiting); 0 when none does; another code when the device failed.
std::uint32_t checkNothingWaiting(HidTransport* device, int timeoutMs);

// Reads the block at `wordAddress` into the 64 bytes at `block`. `block` is changed only on success.
std::uint32_t readBlock(HidTransport* device, std::uint16_t wordAddress, std::uint8_t* block);

// Writes the 64 bytes at `block` to the block at `wordAddress`. The error of the first failed write.
std::uint32_t writeBlock(HidTransport* device, std::uint16_t wordAddress, const std::uint8_t* block);

// As writeBlock, with the guarded-write command that carries the guard value.
std::uint32_t writeBlockGuarded(HidTransport* device, std::uint16_t wordAddress, const std::uint8_t* block);

// Sends the finishing command of a clear (no address, no reply).
std::uint32_t sendFinish(HidTransport* device);

// Reads the 197 blocks 0x0760-0x1FE0 into the image, each at its own offset. Stops at the first read
// that fails and returns its error: the bytes of that block and of all later ones keep what they held.
// Then proves the image: reads the first block and twice a block of other content again and compares
// them with the image, and listens for a report too many. A difference, or a report that comes, fails
// the download (kInvalidData): read the image into a copy and take it only on 0.
// `blockRead`, when given, is called after each block with the number of blocks read so far.
std::uint32_t readAllBlocks(HidTransport* device, LoggerImage& image,
                            const std::function<void(int blocksRead)>& blockRead = {});

// Writes the settings area (blocks 0x1D00-0x1FE0) from the image; stops at the first failure.
std::uint32_t writeSettingsArea(HidTransport* device, const LoggerImage& image);

// Erases the recorded data, keeping the settings at 0x3A00-0x3A0D:
// 1. reads the status block, clears its bytes 0-7 (write-protect flag, start offset) and puts the
//    guard value into bytes 16-21, then writes it back with a guarded write;
// 2. reads the whole logger into `image`;
// 3. zeroes the sample area and 0x3A0E-0x3FFF (transport texts and products) in the image, writes
//    the sample area back with guarded writes and then the settings area with plain writes;
// 4. sends the finishing command.
// Pauses of 50 ms separate the steps. The clear stops at the first read or write that fails and
// returns its error: before writing anything when the status block cannot be read (writing it back
// would wipe the serial number and the calibration readings), after step 1 when the logger cannot be
// read whole (the settings in `image` would not be this logger's). Returns 0 only when every step went
// through. Afterwards `image` holds the content the clear prepared, or a part-read one after a failure.
std::uint32_t clearLogger(HidTransport* device, LoggerImage& image);
