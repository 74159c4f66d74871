#pragma once

#include "device/LoggerModel.h"
#include "platform/HidTransport.h"

#include <chrono>
#include <vector>

// How a simulated logger answers in time, and how it gets its answers wrong on purpose. The virtual
// device (olvix-logger-sim) carries the answers out on a socket with real waits; the in-process
// transport on a clock of its own. Both take the same schedule from here, so a fault shows the same
// timing either way.
//
// For each report the logger takes `latency` before it handles it, and `latency` again before each
// report it sends: a reply comes two latencies after its request, and a reply sent twice comes once
// more one latency later. Replies are counted from 1 over the logger's whole life.
class SimulatedLoggerBehaviour {
public:
    struct Options {
        std::chrono::nanoseconds latency{0};
        long long stallAfter = -1;    // reports answered before the logger stops answering; -1: never
        long long dropAfter = -1;     // reports taken before the connection is closed; -1: never
        long long duplicateReply = 0; // the reply to send twice; 0: none
        long long shortReply = 0;     // the reply to cut to one byte
        long long garbledReply = 0;   // the reply to send under another report ID
        bool unsolicited = false;     // a report nobody asked for after each reply to the last block
        // Replies staleFrom to staleTo (-1: to the end) carry the block of the reply before them (the
        // first reply ever: a block of zeros), as a logger answering from a buffer one request late.
        long long staleFrom = 0;
        long long staleTo = 0;
        long long swapReply = 0;   // reply N carries the block above the one asked for, reply N + 1 the block below
        long long recordEvery = 0; // a reading is recorded after every N reports taken; 0: never
        bool ignoreWrites = false; // plain writes are taken and acknowledged, and not stored
        bool ignoreGuardedWrites = false; // the same for guarded writes (the sample area of a clear)
    };

    enum class Action {
        Answer, // wait handlingDelay, then send `sends` in order
        Stall,  // the report is taken and never answered
        Drop,   // the logger closes the connection instead of handling the report
    };

    struct Send {
        std::chrono::nanoseconds delay{0}; // after the previous send (or the handling)
        HidReport report{};
        int size = kHidReportSize; // bytes of `report` that go out
    };

    struct Outcome {
        Action action = Action::Answer;
        std::chrono::nanoseconds handlingDelay{0};
        std::vector<Send> sends;
    };

    SimulatedLoggerBehaviour() = default;
    explicit SimulatedLoggerBehaviour(const Options& options) : m_options(options) {}

    const Options& options() const { return m_options; }

    // Takes one report of the host, lets `model` handle it for the host's `exchange` and says what the
    // logger does about it.
    void take(const HidReport& report, LoggerModel& model, LoggerModel::Exchange& exchange, Outcome& outcome);

    // Waits `duration` precisely, for a simulator that carries an outcome out in real time. A sleep on a
    // busy machine overshoots by a tenth of a millisecond and more, which would be counted as the host's
    // time: short waits spin, longer ones sleep all but the last two milliseconds.
    static void waitExactly(std::chrono::nanoseconds duration);

    // Records one reading as a logger that is still running does: one more code at the end of the
    // recording (the last one again, one step warmer), nothing when the sample area is full.
    static void recordReading(LoggerImage& memory);

private:
    Options m_options;
    std::vector<HidReport> m_replies;
    long long m_reportsReceived = 0;
    long long m_repliesSent = 0;
    HidReport m_previousReply{}; // what the last reply would have carried without a fault
    bool m_ignoringData = false; // the data report to come belongs to an ignored write
};
