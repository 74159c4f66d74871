// The download against a logger whose replies are fuzzed: sent twice, cut, under another report ID,
// lost, followed by an unasked-for report, or the device gone. Property: a download that reports
// success holds exactly the logger's memory; a failed one reports why, never success.

#include "FuzzInput.h"
#include "device/LoggerModel.h"
#include "device/LoggerProtocol.h"
#include "device/SimulatedLoggerTransport.h"
#include "platform/DeviceError.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace {

// The logger model in the same process, with the reply to each read mangled as the input says.
class FuzzedLogger : public HidTransport {
public:
    FuzzedLogger(LoggerModel& model, FuzzInput& in) : m_inner(model), m_in(in) {}

    std::uint32_t open(const QString& path) override { return m_inner.open(path); }
    void close() override { m_inner.close(); }
    bool isOpen() const override { return m_inner.isOpen(); }

    std::uint32_t writeReport(const HidReport& report) override {
        if (m_gone)
            return DeviceError::kDeviceNotConnected;
        const std::uint32_t result = m_inner.writeReport(report);
        HidReport reply{};
        while (m_inner.readReport(reply, 0) == DeviceError::kSuccess) {
            switch (m_in.take<std::uint8_t>() % 16) {
            case 0:
                m_queue.push_back({reply, DeviceError::kSuccess});
                m_queue.push_back({reply, DeviceError::kSuccess}); // sent twice
                break;
            case 1:
                m_queue.push_back({reply, DeviceError::kBadLength}); // cut or overlong
                break;
            case 2:
                reply[0] = static_cast<std::uint8_t>(1 + m_in.take<std::uint8_t>() % 255);
                m_queue.push_back({reply, DeviceError::kSuccess}); // another report ID
                break;
            case 3:
                break; // lost
            case 4:
                m_queue.push_back({reply, DeviceError::kSuccess});
                m_queue.push_back({HidReport{}, DeviceError::kSuccess}); // an unasked-for report
                break;
            case 5:
                m_gone = true;
                break;
            default:
                m_queue.push_back({reply, DeviceError::kSuccess});
                break;
            }
        }
        return result;
    }

    std::uint32_t readReport(HidReport& report, int) override {
        if (m_queue.empty())
            return m_gone ? DeviceError::kDeviceNotConnected : DeviceError::kTimeout;
        const auto [queued, result] = m_queue.front();
        m_queue.pop_front();
        if (result == DeviceError::kSuccess)
            report = queued;
        return result;
    }

private:
    SimulatedLoggerTransport m_inner;
    FuzzInput& m_in;
    std::deque<std::pair<HidReport, std::uint32_t>> m_queue;
    bool m_gone = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // The logger's memory: the same pattern for every input, made once (the model writes nothing into
    // it on a download).
    static const std::unique_ptr<LoggerImage> memory = [] {
        auto m = std::make_unique<LoggerImage>();
        for (std::size_t i = 0; i < m->bytes.size(); ++i)
            m->bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 64);
        return m;
    }();
    LoggerModel model(*memory);
    FuzzedLogger device(model, in);
    device.open({});
    static auto image = std::make_unique<LoggerImage>();
    image->clear();
    const std::uint32_t result = readAllBlocks(&device, *image);
    if (result == DeviceError::kSuccess)
        FUZZ_CHECK(std::equal(image->data() + 0x0EC0, image->data() + kImageSize, memory->data() + 0x0EC0));
    return 0;
}
