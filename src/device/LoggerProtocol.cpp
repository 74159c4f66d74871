#include "device/LoggerProtocol.h"

#include "platform/DeviceError.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

bool isOpen(const HidTransport* device) {
    return device != nullptr && device->isOpen();
}

void pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::uint32_t writeWithCommand(HidTransport* device, const HidReport& command, const std::uint8_t* block) {
    if (!isOpen(device))
        return DeviceError::kInvalidParameter;
    if (const std::uint32_t result = device->writeReport(command))
        return result;
    return device->writeReport(buildDataReport(block));
}

} // namespace

std::uint32_t checkNothingWaiting(HidTransport* device, int timeoutMs) {
    HidReport extra{};
    const std::uint32_t result = device->readReport(extra, timeoutMs);
    if (result == DeviceError::kTimeout)
        return DeviceError::kSuccess;
    return result == DeviceError::kSuccess ? DeviceError::kInvalidData : result;
}

std::uint32_t readBlock(HidTransport* device, std::uint16_t wordAddress, std::uint8_t* block) {
    if (!isOpen(device))
        return DeviceError::kInvalidParameter;
    // A report that is already waiting answers no request of ours: taking it as this block's reply
    // would shift every later block by one.
    if (const std::uint32_t result = checkNothingWaiting(device, 0))
        return result;
    if (const std::uint32_t result = device->writeReport(buildReadRequest(wordAddress)))
        return result;
    HidReport reply{};
    if (const std::uint32_t result = device->readReport(reply, kReplyTimeoutMs))
        return result;
    if (!isReadReply(reply))
        return DeviceError::kInvalidData;
    copyReplyBlock(reply, block);
    return DeviceError::kSuccess;
}

std::uint32_t writeBlock(HidTransport* device, std::uint16_t wordAddress, const std::uint8_t* block) {
    return writeWithCommand(device, buildWriteRequest(wordAddress), block);
}

std::uint32_t writeBlockGuarded(HidTransport* device, std::uint16_t wordAddress, const std::uint8_t* block) {
    return writeWithCommand(device, buildGuardedWriteRequest(wordAddress), block);
}

std::uint32_t sendFinish(HidTransport* device) {
    if (!isOpen(device))
        return DeviceError::kInvalidParameter;
    return device->writeReport(buildFinishRequest());
}

namespace {

using Clock = std::chrono::steady_clock;

// The reads of one operation, timed on the device's clock: the slowest answer sets how long a pause
// must be to let a reply that is still on its way arrive.
class TimedReader {
public:
    explicit TimedReader(HidTransport* device) : m_device(device) {}

    std::uint32_t read(std::uint16_t word, std::uint8_t* block) {
        const Clock::time_point start = m_device != nullptr ? m_device->now() : Clock::time_point();
        const std::uint32_t result = readBlock(m_device, word, block);
        if (result == DeviceError::kSuccess)
            m_slowest = std::max(m_slowest, m_device->now() - start);
        return result;
    }

    // Takes every report that comes until none has come for twice the slowest answer (at least
    // kTrailingReportMinMs, at most the read time-out), so that a reply too many cannot stand in front
    // of the next one. 0, or the error of a device that failed; kInvalidData for a device that does
    // not fall silent (more reports than a pass has replies).
    std::uint32_t drain() {
        const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(2 * m_slowest).count() + 1;
        const int timeoutMs = static_cast<int>(std::clamp<long long>(window, kTrailingReportMinMs, kReplyTimeoutMs));
        for (int taken = 0; taken <= LoggerBlocks::kDownloadCount; ++taken) {
            HidReport extra{};
            const std::uint32_t result = m_device->readReport(extra, timeoutMs);
            if (result == DeviceError::kTimeout)
                return DeviceError::kSuccess;
            if (result != DeviceError::kSuccess && result != DeviceError::kBadLength)
                return result;
        }
        return DeviceError::kInvalidData;
    }

private:
    HidTransport* m_device;
    Clock::duration m_slowest{};
};

// A reply that answers no request (one waiting, another report ID, a cut one): the pass it broke is
// read again. A time-out or a device that went away ends the operation at once.
bool worthReadingAgain(std::uint32_t result) {
    return result == DeviceError::kInvalidData || result == DeviceError::kBadLength;
}

} // namespace

std::uint32_t readBlocksProven(HidTransport* device, std::uint16_t first, std::uint16_t last, LoggerImage& image,
                               const std::function<void(int)>& blockRead) {
    if (!isOpen(device))
        return DeviceError::kInvalidParameter;
    const int count = (last - first) / LoggerBlocks::kStep + 1;
    const auto wordOf = [first](int index) { return static_cast<std::uint16_t>(first + index * LoggerBlocks::kStep); };
    const std::size_t bytes = std::size_t(count) * LoggerBlocks::kBlockSize;
    const int offset = LoggerBlocks::imageOffset(first);
    TimedReader reader(device);

    // The lead-in: the blocks just above the first one, downwards to it, their replies not kept. A
    // logger whose replies lag behind its requests by up to kDownloadLeadIn + 1 then answers the passes
    // with blocks of this range only, never with a reply from before the download that could be anything.
    const int leadIn = std::min(kDownloadLeadIn, count);
    for (int index = leadIn - 1; index >= 0; --index) {
        std::uint8_t discarded[LoggerBlocks::kBlockSize];
        const std::uint32_t result = reader.read(wordOf(index), discarded);
        if (result == DeviceError::kSuccess)
            continue;
        if (!worthReadingAgain(result))
            return result;
        if (const std::uint32_t drained = reader.drain())
            return drained;
    }

    // Pass after pass, upwards and downwards in turn, each one starting with the block the one before
    // ended with, until two passes in a row agree block for block. Whatever one reply got wrong (sent
    // twice, left out, swapped with its neighbour, the previous block's content) makes its pass differ
    // from the next one. A logger that answers every request with the reply to an earlier one, in
    // both passes alike, gives at each block the content of a block below it in one pass and of a
    // block above it in the other: they agree all through only on a memory whose blocks are all the
    // same, and there the content is right. A memory that changes once while it is read (a reading
    // recorded) makes the pass it crossed differ from the one after it; two passes that agree show the
    // memory as it was at one moment.
    std::vector<std::uint8_t> passes[2] = {std::vector<std::uint8_t>(bytes), std::vector<std::uint8_t>(bytes)};
    int previous = -1; // the pass (0 or 1 in `passes`) read whole before the current one
    bool upwards = true;
    int progress = 0;
    std::uint32_t failure = DeviceError::kDataMismatch; // why the last pass was not taken
    for (int pass = 0; pass < kDownloadPasses; ++pass) {
        const int current = previous == 0 ? 1 : 0;
        std::vector<std::uint8_t>& buffer = passes[current];
        if (pass >= 2)
            progress = count; // a pass read again fills the second half of the progress again
        std::uint32_t result = DeviceError::kSuccess;
        for (int step = 0; step < count && result == DeviceError::kSuccess; ++step) {
            const int index = upwards ? step : count - 1 - step;
            result = reader.read(wordOf(index), buffer.data() + std::size_t(index) * LoggerBlocks::kBlockSize);
            if (result == DeviceError::kSuccess && blockRead)
                blockRead(++progress);
        }
        if (result != DeviceError::kSuccess) {
            if (!worthReadingAgain(result))
                return result;
            if (const std::uint32_t drained = reader.drain())
                return drained;
            failure = result;
            continue; // the broken pass counts for nothing; the next one goes the same way
        }
        if (previous >= 0) {
            if (buffer == passes[previous]) {
                std::copy(buffer.begin(), buffer.end(), image.data() + offset);
                return DeviceError::kSuccess;
            }
            // A reply too many may still be on its way and would shift the next pass.
            if (const std::uint32_t drained = reader.drain())
                return drained;
            failure = DeviceError::kDataMismatch;
        }
        previous = current;
        upwards = !upwards;
    }
    return failure;
}

std::uint32_t readAllBlocks(HidTransport* device, LoggerImage& image, const std::function<void(int)>& blockRead) {
    return readBlocksProven(device, LoggerBlocks::kFirst, LoggerBlocks::kLast, image, blockRead);
}

std::uint32_t writeSettingsArea(HidTransport* device, const LoggerImage& image) {
    for (int address = LoggerBlocks::kFirstSettings; address <= LoggerBlocks::kLast; address += LoggerBlocks::kStep) {
        const auto word = static_cast<std::uint16_t>(address);
        if (const std::uint32_t result = writeBlock(device, word, image.data() + LoggerBlocks::imageOffset(word)))
            return result;
    }
    return DeviceError::kSuccess;
}

std::uint32_t writeSettingsAreaChecked(HidTransport* device, LoggerImage& image) {
    if (const std::uint32_t result = writeSettingsArea(device, image))
        return result;
    const std::uint8_t* written = image.data() + ImageLayout::kSettingsArea;
    const std::size_t bytes = std::size_t(LoggerBlocks::kSettingsCount) * LoggerBlocks::kBlockSize;
    // Each block read back once: when every reply holds exactly the bytes written to its block, the
    // logger keeps them (a reply that is not this block's would have to hold just those bytes).
    TimedReader reader(device);
    bool same = true;
    for (int address = LoggerBlocks::kLast; address >= LoggerBlocks::kFirstSettings && same;
         address -= LoggerBlocks::kStep) {
        const auto word = static_cast<std::uint16_t>(address);
        std::uint8_t block[LoggerBlocks::kBlockSize];
        const std::uint32_t result = reader.read(word, block);
        if (result != DeviceError::kSuccess && !worthReadingAgain(result))
            return result;
        same = result == DeviceError::kSuccess &&
               std::equal(block, block + LoggerBlocks::kBlockSize, image.data() + LoggerBlocks::imageOffset(word));
    }
    if (same)
        return DeviceError::kSuccess;
    // Something differs: what the logger really holds is read as a download is, and told.
    if (const std::uint32_t drained = reader.drain())
        return drained;
    LoggerImage held = image;
    if (const std::uint32_t result = readBlocksProven(device, LoggerBlocks::kFirstSettings, LoggerBlocks::kLast, held))
        return result;
    const bool stored = std::equal(written, written + bytes, held.data() + ImageLayout::kSettingsArea);
    std::copy(held.data() + ImageLayout::kSettingsArea, held.data() + kImageSize,
              image.data() + ImageLayout::kSettingsArea);
    return stored ? DeviceError::kSuccess : DeviceError::kNotStored;
}

std::uint32_t clearLogger(HidTransport* device, LoggerImage& image) {
    std::uint8_t status[LoggerBlocks::kBlockSize] = {};
    if (const std::uint32_t result = readBlock(device, LoggerBlocks::kStatus, status))
        return result;
    std::fill_n(status, 8, 0);
    std::copy(kGuardValue.begin(), kGuardValue.end(), status + 16);
    pause();
    if (const std::uint32_t result = writeBlockGuarded(device, LoggerBlocks::kStatus, status))
        return result;

    pause();
    if (const std::uint32_t result = readAllBlocks(device, image))
        return result;

    pause();
    std::fill(image.data() + ImageLayout::kSampleAreaStart, image.data() + ImageLayout::kSampleAreaEnd, 0);
    std::fill(image.data() + ImageLayout::kTransportStart, image.data() + kImageSize, 0);
    for (int address = LoggerBlocks::kFirst; address <= LoggerBlocks::kLastSample; address += LoggerBlocks::kStep) {
        const auto word = static_cast<std::uint16_t>(address);
        if (const std::uint32_t result =
                writeBlockGuarded(device, word, image.data() + LoggerBlocks::imageOffset(word)))
            return result;
    }

    pause();
    if (const std::uint32_t result = writeSettingsArea(device, image))
        return result;

    pause();
    if (const std::uint32_t result = sendFinish(device))
        return result;

    // The logger acknowledges nothing: read it again, as a download is, and see that it is empty.
    pause();
    LoggerImage held = image;
    if (const std::uint32_t result = readAllBlocks(device, held))
        return result;
    const auto zero = [](std::uint8_t b) { return b == 0; };
    const bool emptied =
        std::all_of(held.data() + ImageLayout::kSampleAreaStart, held.data() + ImageLayout::kSampleAreaEnd, zero) &&
        std::all_of(held.data() + ImageLayout::kStatusBlock, held.data() + ImageLayout::kStatusBlock + 8, zero) &&
        std::equal(image.data() + ImageLayout::kSettingsArea, image.data() + kImageSize,
                   held.data() + ImageLayout::kSettingsArea);
    image = held;
    return emptied ? DeviceError::kSuccess : DeviceError::kNotStored;
}
