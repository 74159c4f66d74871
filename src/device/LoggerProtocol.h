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
// checked by what can be seen: exactly one full report (kBadLength otherwise) with report ID 0
// (kInvalidData otherwise) comes back for each request, and none is waiting before a request is sent
// (kInvalidData). A download is proven by the logger's own content: see readBlocksProven.

constexpr int kReplyTimeoutMs = 2000;
// After a reply that answered no request, the program listens before it reads on: until no report has
// come for twice the slowest reply so far, at least this, at most kReplyTimeoutMs.
constexpr int kTrailingReportMinMs = 5;
// A proven read: blocks read (and not kept) before the first pass, the most passes it reads, and the
// reads of its two passes when they agree at once (what blockRead counts to).
constexpr int kDownloadLeadIn = 3;
constexpr int kDownloadPasses = 5;
constexpr int kDownloadReads = 2 * LoggerBlocks::kDownloadCount;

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

// Reads the blocks `first` to `last` into the image, each at its own offset, and proves them against
// the logger itself. A reply carries no address, so a reply sent twice, left out, swapped with its
// neighbour or carrying an earlier block would land unseen at the wrong place; the memory may also
// change while it is read (a logger still recording). So the blocks are read in passes, upwards and
// downwards in turn, and taken only when two passes in a row agree block for block: a fault in one
// pass makes it differ from the other one, a logger whose every reply lags behind its request (by up
// to kDownloadLeadIn + 1 requests) gives different blocks in the two directions unless its memory is
// the same all through, and two agreeing passes hold the memory as it was at one moment. Before the
// first pass the kDownloadLeadIn blocks from first + kDownloadLeadIn - 1 down to `first` are read and
// not kept. A pass broken by a reply that answers no request is read again after the replies still
// coming have been taken away. After kDownloadPasses passes without two that agree it fails with
// kDataMismatch (or the error that broke the last pass); a time-out or a device that went away fails at once with its
// error. The image is changed only on success. `blockRead`, when given, is called after each block read in a pass with
// a count that reaches 2 x the number of blocks when the first two passes agree.
std::uint32_t readBlocksProven(HidTransport* device, std::uint16_t first, std::uint16_t last, LoggerImage& image,
                               const std::function<void(int blocksRead)>& blockRead = {});

// A download: readBlocksProven over the 197 blocks 0x0760-0x1FE0.
std::uint32_t readAllBlocks(HidTransport* device, LoggerImage& image,
                            const std::function<void(int blocksRead)>& blockRead = {});

// Writes the settings area (blocks 0x1D00-0x1FE0) from the image; stops at the first failure.
std::uint32_t writeSettingsArea(HidTransport* device, const LoggerImage& image);

// A settings write as the user asks for it: writeSettingsArea, then the blocks read back. When every
// block reads back as written it returns 0. Otherwise the settings area is read as a download is
// (readBlocksProven) and put into `image`: 0 when it holds what was written after all, kNotStored
// when the logger did not keep it; the error of a read that failed (then `image` is unchanged).
std::uint32_t writeSettingsAreaChecked(HidTransport* device, LoggerImage& image);

// Erases the recorded data, keeping the settings at 0x3A00-0x3A0D:
// 1. reads the status block, clears its bytes 0-7 (write-protect flag, start offset) and puts the
//    guard value into bytes 16-21, then writes it back with a guarded write;
// 2. reads the whole logger into `image`;
// 3. zeroes the sample area and 0x3A0E-0x3FFF (transport texts and products) in the image, writes
//    the sample area back with guarded writes and then the settings area with plain writes;
// 4. sends the finishing command;
// 5. reads the logger again as a download does and checks that it is empty: the sample area and
//    bytes 0-7 of the status block zero, the settings area as written. Else kNotStored.
// Pauses of 50 ms separate the steps. The clear stops at the first read or write that fails and
// returns its error: before writing anything when the status block cannot be read (writing it back
// would wipe the serial number and the calibration readings), after step 1 when the logger cannot be
// read whole (the settings in `image` would not be this logger's). Returns 0 only when every step went
// through. Afterwards `image` holds what the logger holds as read in step 5, or the content the clear
// prepared (a part-read one) when it stopped before.
std::uint32_t clearLogger(HidTransport* device, LoggerImage& image);
