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
    int count = 0;
    for (int address = LoggerBlocks::kFirst; address <= LoggerBlocks::kLast; address += LoggerBlocks::kStep) {
        const auto word = static_cast<std::uint16_t>(address);
        const Clock::time_point start = Clock::now();
        if (const std::uint32_t result = readBlock(device, word, image.data() + LoggerBlocks::imageOffset(word)))
            return result;
        slowest = std::max(slowest, Clock::now() - start);
        if (blockRead)
            blockRead(++count);
    }
    // One reply too many means that some reply answered another request than the one it was taken for.
    // A logger that sends one sends it about as fast as it answers: listen for twice its slowest answer.
    const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(2 * slowest).count() + 1;
    return checkNothingWaiting(
        device, static_cast<int>(std::clamp<long long>(window, kTrailingReportMinMs, kTrailingReportMaxMs)));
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
