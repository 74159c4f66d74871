#include "device/LoggerProtocol.h"

#include "platform/DeviceError.h"

#include <algorithm>
#include <chrono>
#include <thread>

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

std::uint32_t readAllBlocks(HidTransport* device, LoggerImage& image, const std::function<void(int)>& blockRead) {
    using Clock = std::chrono::steady_clock;
    Clock::duration slowest{};
    // One read, timed on the device's clock: the slowest answer sets how long to listen at the end.
    const auto timedRead = [device, &slowest](std::uint16_t word, std::uint8_t* block) {
        const Clock::time_point start = device != nullptr ? device->now() : Clock::time_point();
        const std::uint32_t result = readBlock(device, word, block);
        if (result == DeviceError::kSuccess)
            slowest = std::max(slowest, device->now() - start);
        return result;
    };
    int count = 0;
    for (int address = LoggerBlocks::kFirst; address <= LoggerBlocks::kLast; address += LoggerBlocks::kStep) {
        const auto word = static_cast<std::uint16_t>(address);
        if (const std::uint32_t result = timedRead(word, image.data() + LoggerBlocks::imageOffset(word)))
            return result;
        if (blockRead)
            blockRead(++count);
    }

    // A reply carries no address: one reply too many (a reply sent twice) shifts every later block by
    // one without any sign in the bytes. The logger answers in order, so such an extra reply stands in
    // front of the reply to the next request, however late it comes. The first block is read again,
    // then twice a block whose content differs from it: with one extra reply (or two) in the way, one
    // of these reads gets the first block's content where the other is due, and the download fails.
    const auto block = [&image](int address) {
        return image.data() + LoggerBlocks::imageOffset(std::uint16_t(address));
    };
    int other = LoggerBlocks::kFirst;
    for (int address = LoggerBlocks::kFirst + LoggerBlocks::kStep; address <= LoggerBlocks::kLast;
         address += LoggerBlocks::kStep) {
        if (!std::equal(block(address), block(address) + LoggerBlocks::kBlockSize, block(LoggerBlocks::kFirst))) {
            other = address;
            break;
        }
    }
    for (const int address : {int(LoggerBlocks::kFirst), other, other}) {
        std::uint8_t again[LoggerBlocks::kBlockSize];
        if (const std::uint32_t result = timedRead(static_cast<std::uint16_t>(address), again))
            return result;
        if (!std::equal(again, again + LoggerBlocks::kBlockSize, block(address)))
            return DeviceError::kInvalidData;
    }

    // And a reply too many must not follow: a logger sends one about as fast as it answers, so listen
    // for twice its slowest answer. No reply may take longer than the read time-out, which bounds the wait.
    const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(2 * slowest).count() + 1;
    return checkNothingWaiting(device,
                               static_cast<int>(std::clamp<long long>(window, kTrailingReportMinMs, kReplyTimeoutMs)));
}

std::uint32_t writeSettingsArea(HidTransport* device, const LoggerImage& image) {
    for (int address = LoggerBlocks::kFirstSettings; address <= LoggerBlocks::kLast; address += LoggerBlocks::kStep) {
        const auto word = static_cast<std::uint16_t>(address);
        if (const std::uint32_t result = writeBlock(device, word, image.data() + LoggerBlocks::imageOffset(word)))
            return result;
    }
    return DeviceError::kSuccess;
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
    return sendFinish(device);
}
