#pragma once

#include "device/LoggerModel.h"
#include "device/SimulatedLoggerBehaviour.h"
#include "platform/UhidDevice.h"

#include <QByteArray>
#include <QString>

// The simulated logger as a kernel HID device: it answers the output reports that hosts write to the
// device's hidraw node as the logger does, on the schedule and with the faults of
// SimulatedLoggerBehaviour.
//
// The device's reports carry no report ID on the wire, so the faults take this form:
// - a reply is sent as its 64 payload bytes;
// - a reply cut short is sent as its first payload byte alone (an input report is never empty);
// - a reply under another report ID is sent as 65 bytes with that ID in front, as a device that
//   numbers its reports would send it;
// - a logger that closes the connection goes off the bus: the device is removed and stays away.
// All hosts of a kernel device share its one bus and so one exchange; a write whose data report did
// not come is forgotten when the last host closes the device.
class SimulatedUhidLogger {
public:
    enum class State {
        Plugged, // serving
        Dropped, // went off the bus on purpose: the device is removed
        Failed,  // the uhid interface failed
    };

    SimulatedUhidLogger(UhidDevice& device, LoggerModel& model, const SimulatedLoggerBehaviour::Options& options)
        : m_device(device), m_model(model), m_behaviour(options) {}

    // Takes every event waiting on the device and answers the output reports among them. On failure
    // `error` says what failed.
    State serveWaiting(QString* error);

    State state() const { return m_state; }

    // The input report that goes to the kernel for one send of the logger.
    static QByteArray inputReport(const SimulatedLoggerBehaviour::Send& send);

private:
    State serveReport(const QByteArray& data, QString* error);

    UhidDevice& m_device;
    LoggerModel& m_model;
    LoggerModel::Exchange m_exchange;
    SimulatedLoggerBehaviour m_behaviour;
    SimulatedLoggerBehaviour::Outcome m_outcome;
    State m_state = State::Plugged;
};
