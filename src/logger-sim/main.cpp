// olvix-logger-sim: plugs a simulated temperature logger in as a virtual HID device.
//
// The logger appears as a socket in the virtual device directory ($OLVIX_VIRTUAL_HID_DIR, else
// $XDG_RUNTIME_DIR/olvix-virtual-hid, else /tmp/olvix-virtual-hid-<uid>), where Olvix finds it when
// started with OLVIX_VIRTUAL_HID=1. Starting the program plugs the logger in (it prints
// "plugged <path>"); SIGINT, SIGTERM or the line "unplug" on standard input unplug it and end the
// program. Any number of connections are served, one report per message.
//
// The memory holds a generated trip (--seed) or a given image (--image); --save writes the memory as
// it is at the end, so that a test can check what was written into the logger.
//
// A program that starts it as its own logger ties it to itself: with --end-with-input the simulator
// also ends when its standard input closes, and SIGHUP (the parent-death signal that program arms)
// ends it the same way. Either means that program has gone: the logger is unplugged, the memory is not
// saved, the --save file is removed and so are the --owner-folder folders once empty.
//
// It can misbehave on purpose, so that tests drive a faulty logger through the program's own path.
// Replies are counted from 1 over the whole run: --duplicate-reply N sends reply N twice,
// --short-reply N sends one byte of it, --garble N sends it under another report ID, --unsolicited
// sends a report nobody asked for after each reply to the last block of a download, and
// --drop-after N closes the connection after the N-th report received. --stale-replies N:M makes
// replies N to M (M "end": all from N on) carry the block of the reply before them, as a logger that
// answers from a buffer one request late (one reply sent twice and a later one never sent is
// --stale-replies between the two); --swap-reply N sends in reply N the block above the one asked
// for and in reply N + 1 the block below its own (two replies swapped in a download); --record-every N
// records a reading after every N reports, as a logger still running; --ignore-writes takes plain
// writes without storing them (a settings write acknowledged, not kept) and --ignore-clear the same for
// guarded writes (a clear whose sample area stays).
//
// With --uhid (root, Linux) the logger is a kernel HID device instead, made through /dev/uhid
// (--uhid-path names another): bus USB, the vendor and product given (default 0FE6:0413), one 64-byte
// input and one 64-byte output report without report IDs. Olvix and the system find it as they find a
// logger on a USB port, through its hidraw node, udev and the udev rule; the program prints
// "plugged /dev/hidrawN" once the kernel has made the node. Each output report a host writes to the
// node is answered with an input report as the logger does. Unplugging removes the device from the
// kernel, then --save writes the memory as above. The faults keep their meaning on a bus without
// report IDs (see SimulatedUhidLogger): a cut reply is one payload byte, a garbled one comes with an
// ID in front, and --drop-after N takes the logger off the bus after N reports (it prints "dropped"
// and waits to be ended). --tag has no use there: the kernel names the device.

#include "config/ReferenceTableFile.h"
#include "device/LoggerDiscovery.h"
#include "device/LoggerModel.h"
#include "device/SimulatedLoggerBehaviour.h"
#include "device/SimulatedTrip.h"
#include "device/SimulatedUhidLogger.h"
#include "logdata/BinFile.h"
#include "platform/Paths.h"
#include "platform/UhidDevice.h"
#include "platform/VirtualHid.h"
#include "platform/VirtualHidDevice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitPlug = 2;
constexpr int kExitSave = 3;

struct Options {
    LoggerImage image;
    QString savePath;
    SimulatedLoggerBehaviour::Options behaviour;
    bool endWithInput = false; // standard input closing means the owner has gone
    QStringList ownerFolders;  // removed (when empty) after the owner has gone
    std::uint16_t vendor = kLoggerVendorId;
    std::uint16_t product = kLoggerProductId;
    QString tag;
    bool uhid = false; // a kernel HID device instead of a virtual one
    QString uhidPath = QString::fromLatin1(UhidDevice::kDefaultPath);
};

bool parseHex(const QString& text, std::uint32_t limit, std::uint32_t& value) {
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 16);
    if (!ok || v > limit)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

int usage(const QString& message) {
    std::fprintf(stderr, "olvix-logger-sim: %s\n", qPrintable(message));
    return kExitUsage;
}

// Parses the command line into `options`; returns 0 or the exit code.
int parseOptions(const QCoreApplication& app, Options& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plugs a simulated temperature logger in as a virtual HID device, or with --uhid (as root)\n"
                       "as a kernel HID device through /dev/uhid, found like a logger on a USB port."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption image(QStringLiteral("image"), QStringLiteral("Serve this 16384-byte image."),
                                   QStringLiteral("FILE.bin"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the generated trip (default 1)."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial number in hex."),
                                    QStringLiteral("HEX"));
    const QCommandLineOption writeProtect(QStringLiteral("write-protect"),
                                          QStringLiteral("Report the logger as write-protected."));
    const QCommandLineOption calibration(QStringLiteral("calibration"),
                                         QStringLiteral("Calibration readings, standard and sensor (decimal)."),
                                         QStringLiteral("STD:SENSOR"));
    const QCommandLineOption latency(QStringLiteral("latency-ms"),
                                     QStringLiteral("Time the logger takes for each report, in and out."),
                                     QStringLiteral("X"), QStringLiteral("0"));
    const QCommandLineOption stallAfter(QStringLiteral("stall-after"),
                                        QStringLiteral("Stop answering after N reports."), QStringLiteral("N"));
    const QCommandLineOption dropAfter(QStringLiteral("drop-after"),
                                       QStringLiteral("Close the connection after N reports (--uhid: go off the bus)."),
                                       QStringLiteral("N"));
    const QCommandLineOption duplicateReply(QStringLiteral("duplicate-reply"),
                                            QStringLiteral("Send reply N twice (replies count from 1)."),
                                            QStringLiteral("N"));
    const QCommandLineOption shortReply(QStringLiteral("short-reply"),
                                        QStringLiteral("Send only the first byte of reply N."), QStringLiteral("N"));
    const QCommandLineOption garble(QStringLiteral("garble"), QStringLiteral("Send reply N under another report ID."),
                                    QStringLiteral("N"));
    const QCommandLineOption unsolicited(
        QStringLiteral("unsolicited"),
        QStringLiteral("Send an unasked-for report after each reply to the last block."));
    const QCommandLineOption staleReplies(QStringLiteral("stale-replies"),
                                          QStringLiteral("Replies N to M (or N to the end) carry the block of the "
                                                         "reply before them."),
                                          QStringLiteral("N:M|N:end"));
    const QCommandLineOption swapReply(QStringLiteral("swap-reply"),
                                       QStringLiteral("Reply N carries the block above, reply N+1 the block below."),
                                       QStringLiteral("N"));
    const QCommandLineOption recordEvery(
        QStringLiteral("record-every"), QStringLiteral("Record a reading after every N reports."), QStringLiteral("N"));
    const QCommandLineOption ignoreWrites(QStringLiteral("ignore-writes"),
                                          QStringLiteral("Take plain writes without storing them."));
    const QCommandLineOption ignoreClear(QStringLiteral("ignore-clear"),
                                         QStringLiteral("Take guarded writes without storing them."));
    const QCommandLineOption save(QStringLiteral("save"), QStringLiteral("Write the memory here on exit."),
                                  QStringLiteral("FILE.bin"));
    const QCommandLineOption vendor(QStringLiteral("vendor"), QStringLiteral("USB vendor ID in hex (default 0fe6)."),
                                    QStringLiteral("HEX"));
    const QCommandLineOption product(QStringLiteral("product"), QStringLiteral("USB product ID in hex (default 0413)."),
                                     QStringLiteral("HEX"));
    const QCommandLineOption tag(
        QStringLiteral("tag"),
        QStringLiteral("Tells devices apart in the socket name (default: the process ID; not with --uhid)."),
        QStringLiteral("TAG"));
    const QCommandLineOption endWithInput(
        QStringLiteral("end-with-input"),
        QStringLiteral("End, as after SIGHUP, when standard input closes: the program that started it has gone."));
    const QCommandLineOption ownerFolder(
        QStringLiteral("owner-folder"),
        QStringLiteral("A folder of the program that started it, removed when empty after that program has gone."),
        QStringLiteral("DIR"));
    const QCommandLineOption uhid(
        QStringLiteral("uhid"),
        QStringLiteral("Plug the logger in as a kernel HID device through /dev/uhid (root): prints "
                       "\"plugged /dev/hidrawN\"; --drop-after takes it off the bus."));
    const QCommandLineOption uhidPath(QStringLiteral("uhid-path"),
                                      QStringLiteral("The uhid interface for --uhid (default /dev/uhid)."),
                                      QStringLiteral("PATH"));
    parser.addOptions({image, seed, serial, writeProtect, calibration, latency, stallAfter, dropAfter, duplicateReply,
                       shortReply, garble, unsolicited, save, vendor, product, tag, endWithInput, ownerFolder});
    parser.addOptions({uhid, uhidPath, staleReplies, swapReply, recordEvery, ignoreWrites, ignoreClear});
    parser.process(app);

    bool ok = false;
    TripOptions trip;
    trip.seed = parser.value(seed).toUInt(&ok);
    if (!ok)
        return usage(QStringLiteral("--seed takes a whole number"));
    if (parser.isSet(serial) &&
        (!parseHex(parser.value(serial), 0xFFFFFFFFu, trip.serialNumber) || trip.serialNumber == 0))
        return usage(QStringLiteral("--serial takes a nonzero hexadecimal number"));
    trip.writeProtect = parser.isSet(writeProtect);
    if (parser.isSet(calibration)) {
        const QStringList parts = parser.value(calibration).split(QLatin1Char(':'));
        bool okStd = false;
        bool okSensor = false;
        const uint std = parts.size() == 2 ? parts[0].toUInt(&okStd) : 0;
        const uint sensor = parts.size() == 2 ? parts[1].toUInt(&okSensor) : 0;
        if (!okStd || !okSensor || std == 0 || sensor == 0 || std > 0xFFFF || sensor > 0xFFFF)
            return usage(QStringLiteral("--calibration takes two readings 1-65535 as STD:SENSOR"));
        trip.standardSampleValue = static_cast<std::uint16_t>(std);
        trip.sensorSampleValue = static_cast<std::uint16_t>(sensor);
    }

    if (parser.isSet(image)) {
        if (readBinFile(parser.value(image), options.image) != BinFileRead::Complete)
            return usage(QStringLiteral("%1 is not a readable 16384-byte download").arg(parser.value(image)));
        // Explicit options win over the image's own values.
        if (trip.serialNumber != 0)
            encodeField(options.image, Field::serialNumber, trip.serialNumber);
        if (parser.isSet(writeProtect))
            encodeField(options.image, Field::writeProtectFlag, 1);
        if (trip.standardSampleValue != 0) {
            encodeField(options.image, Field::standardSampleValue, trip.standardSampleValue);
            encodeField(options.image, Field::sensorSampleValue, trip.sensorSampleValue);
        }
    } else {
        ReferenceTables refs;
        const QString tableErrors = LoadReferenceTables(programDir(), refs);
        if (!tableErrors.isEmpty())
            return usage(tableErrors);
        options.image = makeSimulatedTrip(trip, refs);
    }

    const double latencyMs = parser.value(latency).toDouble(&ok);
    if (!ok || latencyMs < 0 || latencyMs > 10000)
        return usage(QStringLiteral("--latency-ms takes a number of milliseconds"));
    options.behaviour.latency = std::chrono::nanoseconds(static_cast<long long>(latencyMs * 1e6));
    if (parser.isSet(stallAfter)) {
        options.behaviour.stallAfter = parser.value(stallAfter).toLongLong(&ok);
        if (!ok || options.behaviour.stallAfter < 0)
            return usage(QStringLiteral("--stall-after takes a whole number"));
    }
    const auto count = [&](const QCommandLineOption& option, long long& value, long long least) {
        if (!parser.isSet(option))
            return true;
        value = parser.value(option).toLongLong(&ok);
        return ok && value >= least;
    };
    if (!count(dropAfter, options.behaviour.dropAfter, 0))
        return usage(QStringLiteral("--drop-after takes a whole number"));
    if (!count(duplicateReply, options.behaviour.duplicateReply, 1) ||
        !count(shortReply, options.behaviour.shortReply, 1) || !count(garble, options.behaviour.garbledReply, 1))
        return usage(QStringLiteral("--duplicate-reply, --short-reply and --garble take a reply number from 1"));
    options.behaviour.unsolicited = parser.isSet(unsolicited);
    if (parser.isSet(staleReplies)) {
        const QStringList parts = parser.value(staleReplies).split(QLatin1Char(':'));
        bool okFrom = false;
        bool okTo = parts.size() == 2 && parts[1] == QLatin1String("end");
        options.behaviour.staleFrom = parts.size() == 2 ? parts[0].toLongLong(&okFrom) : 0;
        options.behaviour.staleTo = okTo ? -1 : (parts.size() == 2 ? parts[1].toLongLong(&okTo) : 0);
        if (!okFrom || !okTo || options.behaviour.staleFrom < 1 ||
            (options.behaviour.staleTo >= 0 && options.behaviour.staleTo < options.behaviour.staleFrom))
            return usage(QStringLiteral("--stale-replies takes N:M with 1 <= N <= M, or N:end"));
    }
    if (!count(swapReply, options.behaviour.swapReply, 1) || !count(recordEvery, options.behaviour.recordEvery, 1))
        return usage(QStringLiteral("--swap-reply and --record-every take a number from 1"));
    options.behaviour.ignoreWrites = parser.isSet(ignoreWrites);
    options.behaviour.ignoreGuardedWrites = parser.isSet(ignoreClear);
    std::uint32_t id = 0;
    if (parser.isSet(vendor)) {
        if (!parseHex(parser.value(vendor), 0xFFFF, id))
            return usage(QStringLiteral("--vendor takes a 16-bit hexadecimal number"));
        options.vendor = static_cast<std::uint16_t>(id);
    }
    if (parser.isSet(product)) {
        if (!parseHex(parser.value(product), 0xFFFF, id))
            return usage(QStringLiteral("--product takes a 16-bit hexadecimal number"));
        options.product = static_cast<std::uint16_t>(id);
    }
    options.uhid = parser.isSet(uhid);
    if (parser.isSet(uhidPath)) {
        if (!options.uhid)
            return usage(QStringLiteral("--uhid-path is for --uhid"));
        options.uhidPath = parser.value(uhidPath);
        if (options.uhidPath.isEmpty())
            return usage(QStringLiteral("--uhid-path takes a path"));
    }
    if (options.uhid && parser.isSet(tag))
        return usage(QStringLiteral("--tag names a virtual device's socket; a kernel device (--uhid) is named by the "
                                    "kernel"));
    options.tag = parser.isSet(tag) ? parser.value(tag) : QString::number(::getpid());
    if (options.tag.isEmpty() || options.tag.contains(QLatin1Char('/')))
        return usage(QStringLiteral("--tag takes a name without '/'"));
    options.savePath = parser.value(save);
    options.endWithInput = parser.isSet(endWithInput);
    options.ownerFolders = parser.values(ownerFolder);
    return 0;
}

// What ends the program: a stop signal, the line "unplug" on standard input, or the program that
// started it going away.
enum class Control { Continue, Stop, OwnerGone };

// Takes the stop signal waiting on `signalFd`: SIGHUP means the owner has gone.
Control takeSignal(int signalFd) {
    signalfd_siginfo info{};
    const bool hangUp =
        ::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo == SIGHUP;
    return hangUp ? Control::OwnerGone : Control::Stop;
}

// Takes what standard input has. The line "unplug" (or "quit") stops; the input closing means the owner
// has gone with --end-with-input, else only that no more commands come (`watchInput` turns false).
Control takeInput(QByteArray& input, bool& watchInput, bool endWithInput) {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (endWithInput)
            return Control::OwnerGone;
        watchInput = false; // no more commands; signals still end the program
        return Control::Continue;
    }
    input.append(buffer, n);
    Control control = Control::Continue;
    qsizetype end;
    while ((end = input.indexOf('\n')) >= 0) {
        const QByteArray line = input.left(end).trimmed();
        input.remove(0, end + 1);
        if (line == "unplug" || line == "quit")
            control = Control::Stop;
    }
    return control;
}

class Simulator {
public:
    explicit Simulator(const Options& options)
        : m_options(options), m_model(options.image), m_behaviour(options.behaviour) {}

    bool plug(QString* error) {
        return m_device.plug(virtualHidDirectory(),
                             virtualDeviceName(m_options.vendor, m_options.product, m_options.tag), error);
    }
    QString path() const { return m_device.path(); }
    const LoggerModel& model() const { return m_model; }

    // Serves until a signal or the line "unplug" arrives on standard input. True when the end came
    // because the program that started it has gone (SIGHUP, or the input closed with --end-with-input).
    bool run(int signalFd) {
        bool ownerGone = false;
        bool watchInput = true;
        bool stop = false;
        QByteArray input;
        while (!stop) {
            std::vector<pollfd> fds;
            fds.push_back({signalFd, POLLIN, 0});
            fds.push_back({watchInput ? STDIN_FILENO : -1, POLLIN, 0});
            fds.push_back({m_device.listenFd(), POLLIN, 0});
            for (const Connection& connection : m_connections)
                fds.push_back({connection.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents != 0) {
                ownerGone = takeSignal(signalFd) == Control::OwnerGone;
                break;
            }
            if (fds[1].revents != 0) {
                const Control control = takeInput(input, watchInput, m_options.endWithInput);
                if (control == Control::OwnerGone) {
                    ownerGone = true;
                    break;
                }
                if (control == Control::Stop)
                    stop = true;
            }
            if (fds[2].revents & POLLIN) {
                const int fd = m_device.acceptConnection();
                if (fd >= 0)
                    m_connections.push_back(Connection{fd, {}});
            }
            // One report of the oldest connection that has one. A host writes a report and goes on
            // while it is still queued here; serving the oldest first keeps the order in which the
            // host sent them even across its sessions (it closes one before it opens the next).
            for (std::size_t i = 3; i < fds.size(); ++i) {
                if (fds[i].revents != 0) {
                    serveOne(i - 3);
                    break;
                }
            }
        }
        // Take in what was sent before the unplug, so that the memory saved on exit holds it: also
        // from hosts whose connection is still waiting to be accepted.
        for (int fd = m_device.acceptConnection(); fd >= 0; fd = m_device.acceptConnection())
            m_connections.push_back(Connection{fd, {}});
        while (!m_connections.empty()) {
            if (hasWaitingReport(m_connections.front().fd))
                serveOne(0);
            else
                dropConnection(0);
        }
        return ownerGone;
    }

    void unplug() {
        while (!m_connections.empty())
            dropConnection(0);
        m_device.unplug();
    }

private:
    struct Connection {
        int fd;
        LoggerModel::Exchange exchange;
    };

    static bool hasWaitingReport(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }

    // One report from connection `index`; the connection is dropped when the host closed it.
    void serveOne(std::size_t index) {
        Connection& connection = m_connections[index];
        HidReport report{};
        const int received = VirtualHidDevice::receiveReport(connection.fd, report);
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            dropConnection(index);
            return;
        }
        if (received < 0)
            return;
        m_behaviour.take(report, m_model, connection.exchange, m_outcome);
        switch (m_outcome.action) {
        case SimulatedLoggerBehaviour::Action::Stall:
            return;
        case SimulatedLoggerBehaviour::Action::Drop:
            dropConnection(index);
            return;
        case SimulatedLoggerBehaviour::Action::Answer:
            break;
        }
        SimulatedLoggerBehaviour::waitExactly(m_outcome.handlingDelay);
        for (const SimulatedLoggerBehaviour::Send& send : m_outcome.sends) {
            SimulatedLoggerBehaviour::waitExactly(send.delay);
            if (!VirtualHidDevice::sendBytes(connection.fd, send.report.data(), send.size)) {
                dropConnection(index);
                return;
            }
        }
    }

    void dropConnection(std::size_t index) {
        ::close(m_connections[index].fd);
        m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(index));
    }

    const Options& m_options;
    LoggerModel m_model;
    VirtualHidDevice m_device;
    std::vector<Connection> m_connections; // in the order they were accepted
    SimulatedLoggerBehaviour m_behaviour;
    SimulatedLoggerBehaviour::Outcome m_outcome;
};

// How long the kernel may take to make the hidraw node of a new device (a slow virtual machine
// takes a few hundred milliseconds).
constexpr std::chrono::seconds kNodeDeadline{10};

// Waits until the kernel has made the hidraw node of the device just created and its /dev node exists,
// answering what hosts already send meanwhile. The node's path, or empty with the reason in `error`.
QString waitForHidrawNode(UhidDevice& device, SimulatedUhidLogger& logger, const UhidDevice::Identity& identity,
                          QString* error) {
    const auto deadline = std::chrono::steady_clock::now() + kNodeDeadline;
    QString name;
    for (;;) {
        name = UhidDevice::hidrawNodeName(QString::fromLatin1(UhidDevice::kSysfsFolder), identity);
        if (!name.isEmpty() && ::access(QFile::encodeName(QStringLiteral("/dev/") + name).constData(), F_OK) == 0)
            return QStringLiteral("/dev/") + name;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        pollfd p{device.fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && logger.serveWaiting(error) != SimulatedUhidLogger::State::Plugged) {
            if (logger.state() == SimulatedUhidLogger::State::Dropped)
                *error = QStringLiteral("the device went off the bus (--drop-after) before its hidraw node appeared");
            return QString();
        }
    }
    const QString hidId = QStringLiteral("%1:%2:%3")
                              .arg(UhidDevice::kBusUsb, 4, 16, QLatin1Char('0'))
                              .arg(identity.vendor, 4, 16, QLatin1Char('0'))
                              .arg(identity.product, 4, 16, QLatin1Char('0'))
                              .toUpper();
    *error = name.isEmpty()
                 ? QStringLiteral("the kernel made no hidraw node for the device %1 within %2 s (nothing under %3 "
                                  "with HID_PHYS=%4; is hidraw in the kernel?)")
                       .arg(hidId)
                       .arg(kNodeDeadline.count())
                       .arg(QLatin1String(UhidDevice::kSysfsFolder), identity.phys)
                 : QStringLiteral("the kernel made %1 for the device %2, but /dev/%1 did not appear within %3 s")
                       .arg(name, hidId)
                       .arg(kNodeDeadline.count());
    return QString();
}

// The logger as a kernel HID device through the uhid interface, until it is unplugged. The exit code.
int runKernelDevice(const Options& options, int signalFd) {
    UhidDevice device;
    QString error;
    if (!device.open(options.uhidPath, &error)) {
        std::fprintf(stderr, "olvix-logger-sim: %s\n", qPrintable(error));
        return kExitPlug;
    }
    LoggerModel model(options.image);
    SimulatedUhidLogger logger(device, model, options.behaviour);
    UhidDevice::Identity identity;
    identity.vendor = options.vendor;
    identity.product = options.product;
    identity.name = QStringLiteral("Olvix simulated temperature logger");
    identity.phys = QStringLiteral("olvix-logger-sim/%1").arg(::getpid());
    identity.uniq = serialNumberText(decodeField(options.image, Field::serialNumber));
    if (!device.create(identity, &error)) {
        std::fprintf(stderr, "olvix-logger-sim: %s through %s\n", qPrintable(error), qPrintable(options.uhidPath));
        return kExitPlug;
    }
    const QString node = waitForHidrawNode(device, logger, identity, &error);
    if (node.isEmpty()) {
        std::fprintf(stderr, "olvix-logger-sim: %s\n", qPrintable(error));
        device.destroy(nullptr);
        return kExitPlug;
    }
    std::printf("plugged %s\n", qPrintable(node));
    std::fflush(stdout);

    int exitCode = 0;
    bool ownerGone = false;
    bool watchInput = true;
    QByteArray input;
    for (bool stop = false; !stop;) {
        const bool plugged = logger.state() == SimulatedUhidLogger::State::Plugged;
        pollfd fds[3] = {{signalFd, POLLIN, 0},
                         {watchInput ? STDIN_FILENO : -1, POLLIN, 0},
                         {plugged ? device.fd() : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("olvix-logger-sim: poll");
            exitCode = kExitPlug;
            break;
        }
        if (fds[0].revents != 0) {
            ownerGone = takeSignal(signalFd) == Control::OwnerGone;
            break;
        }
        if (fds[1].revents != 0) {
            const Control control = takeInput(input, watchInput, options.endWithInput);
            ownerGone = control == Control::OwnerGone;
            stop = control != Control::Continue;
        }
        if (fds[2].revents != 0) {
            switch (logger.serveWaiting(&error)) {
            case SimulatedUhidLogger::State::Plugged:
                break;
            case SimulatedUhidLogger::State::Dropped:
                std::printf("dropped %s\n", qPrintable(node)); // off the bus; ended as usual
                std::fflush(stdout);
                break;
            case SimulatedUhidLogger::State::Failed:
                std::fprintf(stderr, "olvix-logger-sim: the device %s failed: %s\n", qPrintable(node),
                             qPrintable(error));
                exitCode = kExitPlug;
                stop = true;
                break;
            }
        }
    }

    if (ownerGone) {
        // Nobody is left to read the memory: the device goes, and with it what was kept for the owner.
        device.destroy(nullptr);
        if (!options.savePath.isEmpty())
            ::unlink(QFile::encodeName(options.savePath).constData());
        for (const QString& folder : options.ownerFolders)
            ::rmdir(QFile::encodeName(folder).constData());
        return 0;
    }
    // Take in what hosts wrote before the unplug, so that the memory saved holds it.
    if (logger.state() == SimulatedUhidLogger::State::Plugged)
        logger.serveWaiting(nullptr);
    if (!device.destroy(&error)) {
        std::fprintf(stderr, "olvix-logger-sim: %s\n", qPrintable(error));
        exitCode = kExitPlug;
    }
    if (!options.savePath.isEmpty() && !writeBinFile(options.savePath, model.memory(), &error)) {
        std::fprintf(stderr, "olvix-logger-sim: cannot write %s\n", qPrintable(error));
        exitCode = kExitSave;
    }
    std::printf("unplugged\n");
    std::fflush(stdout);
    return exitCode;
}

} // namespace

int main(int argc, char* argv[]) {
    // Signals are taken through a descriptor, so that unplugging happens in the loop and not in a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);
    prctl(PR_SET_TIMERSLACK, 1UL); // sleep as exactly as the kernel allows, for --latency-ms

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("olvix-logger-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OLVIX_VERSION));
    Options options;
    if (const int code = parseOptions(app, options))
        return code;
    if (signalFd < 0) {
        std::perror("olvix-logger-sim: signalfd");
        return kExitPlug;
    }

    if (options.uhid) {
        const int code = runKernelDevice(options, signalFd);
        ::close(signalFd);
        return code;
    }

    Simulator simulator(options);
    QString error;
    if (!simulator.plug(&error)) {
        std::fprintf(stderr, "olvix-logger-sim: %s\n", qPrintable(error));
        return kExitPlug;
    }
    std::printf("plugged %s\n", qPrintable(simulator.path()));
    std::fflush(stdout);

    const bool ownerGone = simulator.run(signalFd);

    int exitCode = 0;
    if (ownerGone) {
        // Nobody is left to read the memory: the device goes, and with it what was kept for the owner.
        simulator.unplug();
        if (!options.savePath.isEmpty())
            ::unlink(QFile::encodeName(options.savePath).constData());
        for (const QString& folder : options.ownerFolders)
            ::rmdir(QFile::encodeName(folder).constData());
        ::close(signalFd);
        return 0;
    }
    if (!options.savePath.isEmpty() && !writeBinFile(options.savePath, simulator.model().memory(), &error)) {
        std::fprintf(stderr, "olvix-logger-sim: cannot write %s\n", qPrintable(error));
        exitCode = kExitSave;
    }
    simulator.unplug();
    std::printf("unplugged\n");
    std::fflush(stdout);
    ::close(signalFd);
    return exitCode;
}
