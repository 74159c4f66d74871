#pragma once

#include "device/LoggerReports.h"
#include "logdata/LoggerImage.h"
#include "platform/HidTransport.h"

#include <vector>

// The logger's side of the report protocol over its 16 KiB memory, as the simulator and the tests use
// it. It reads the host's output reports one by one and answers as the logger does:
// - read block (0xB0): one input report with the block in bytes 1-64;
// - write block (0xB1): the next report is the data report; its bytes 1-64 are stored;
// - guarded write (0x4B): as a write when the command carries the guard value; with any other value
//   the data report that follows is read and thrown away;
// - finish (0x5C): the end of a clear; counted.
// Reports without the command prefix, unknown commands and blocks outside the memory are ignored.
class LoggerModel {
public:
    LoggerModel() = default;
    explicit LoggerModel(const LoggerImage& memory) : m_memory(memory) {}

    LoggerImage& memory() { return m_memory; }
    const LoggerImage& memory() const { return m_memory; }

    // Where one host stands between a write command and its data report. A logger on a bus has one
    // such state; the simulator keeps one per connection, so that hosts never mix their reports.
    struct Exchange {
        enum class Pending { None, Store, Discard } pending = Pending::None;
        std::uint16_t address = 0;
    };

    // Handles one output report of the host and appends the input reports the logger sends back.
    void handleReport(const HidReport& report, std::vector<HidReport>& replies, Exchange& exchange);
    void handleReport(const HidReport& report, std::vector<HidReport>& replies) {
        handleReport(report, replies, m_exchange);
    }

    // Forgets a write whose data report did not come (the host went away in between).
    void resetExchange() { m_exchange = Exchange(); }

    int finishCount() const { return m_finishCount; }
    int rejectedGuardCount() const { return m_rejectedGuards; }

private:
    LoggerImage m_memory;
    Exchange m_exchange;
    int m_finishCount = 0;
    int m_rejectedGuards = 0;
};
