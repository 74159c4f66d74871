/*
 * Drives a HID device over one descriptor that carries uhid events, one event per read or write.
 * open() or adopt() supplies the descriptor, create() registers the device, and then sendInput()
 * and readEvent() exchange reports until destroy() or the closing of the descriptor removes it.
 * Outgoing events pass through writeEvent(), including the refusals that readEvent() sends by
 * itself. hidrawNodeName() stands apart: it searches sysfs for the node and needs no open
 * descriptor.
 */
#include "platform/UhidDevice.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Copies `text` into a fixed field of the create request, cut to fit and always terminated.
template <std::size_t N> void copyText(__u8 (&field)[N], const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Room is kept for the final zero: a 64-byte field takes at most 63 bytes of text.
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), N - 1);
    std::memcpy(field, bytes.constData(), size);
    field[size] = 0;
}

// Returns false in each case, so that callers can report and leave in one statement; `error` may
// be null.
bool fail(QString* error, const QString& message) {
    if (error != nullptr)
        *error = message;
    return false;
}

} // namespace

UhidDevice::~UhidDevice() {
    if (m_fd >= 0)
        ::close(m_fd); // the kernel removes a device whose descriptor closes
}

bool UhidDevice::open(const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because building the strings below may change errno.
        const int e = errno;
        QString hint;
        if (e == ENOENT)
            hint = QStringLiteral(" (is the uhid module loaded? modprobe uhid)");
        else if (e == EACCES || e == EPERM)
            hint = QStringLiteral(" (making a kernel device needs root)");
        return fail(error, QStringLiteral("cannot open %1: %2%3").arg(path, systemError(e), hint));
    }
    adopt(fd);
    return true;
}

// Owns `fd` from here on. A descriptor held before is closed, which also removes a device made
// through it, so m_created starts again at false.
void UhidDevice::adopt(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_created = false;
}

bool UhidDevice::writeEvent(const void* event, std::size_t size, const char* what, QString* error) {
    if (m_fd < 0)
        return fail(error, QStringLiteral("%1: the uhid interface is not open").arg(QLatin1String(what)));
    ssize_t n;
    do {
        // An event must go out in a single write, since the kernel takes each write as a whole
        // event. An interrupted write is therefore repeated from the start, and a short one is
        // reported as a failure instead of being continued.
        n = ::write(m_fd, event, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail(error, QStringLiteral("%1: %2").arg(QLatin1String(what), systemError(errno)));
    if (static_cast<std::size_t>(n) != size)
        return fail(error,
                    QStringLiteral("%1: the kernel took %2 of %3 bytes").arg(QLatin1String(what)).arg(n).arg(size));
    return true;
}

bool UhidDevice::create(const Identity& identity, QString* error) {
    // Zeroed first, so that fields not set below reach the kernel as zeros and not as stack
    // contents.
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& request = event.u.create2;
    copyText(request.name, identity.name);
    copyText(request.phys, identity.phys);
    copyText(request.uniq, identity.uniq);
    const QByteArray descriptor = reportDescriptor();
    // The kernel reads rd_size bytes of rd_data, so both must come from the same descriptor; here
    // that is 25 bytes.
    request.rd_size = static_cast<__u16>(descriptor.size());
    std::memcpy(request.rd_data, descriptor.constData(), static_cast<std::size_t>(descriptor.size()));
    request.bus = kBusUsb;
    request.vendor = identity.vendor;
    request.product = identity.product;
    request.version = identity.version;
    request.country = 0;
    if (!writeEvent(&event, sizeof event, "creating the device", error))
        return false;
    m_created = true;
    return true;
}

bool UhidDevice::destroy(QString* error) {
    if (!m_created)
        return true;
    // Cleared before the write, so the removal is tried once per create(): after a failed attempt
    // a further call finds nothing to do and returns true.
    m_created = false;
    uhid_event event{};
    event.type = UHID_DESTROY;
    // This event has no payload, so the 4-byte type is enough.
    return writeEvent(&event, sizeof event.type, "removing the device", error);
}

bool UhidDevice::sendInput(const std::uint8_t* data, int size, QString* error) {
    // The upper bound keeps the copy below inside the event's data array, and the size within its
    // 16-bit field.
    if (size < 1 || size > UHID_DATA_MAX)
        return fail(error, QStringLiteral("an input report of %1 bytes cannot be sent").arg(size));
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<__u16>(size);
    std::memcpy(event.u.input2.data, data, static_cast<std::size_t>(size));
    // Only what the report needs: the kernel fills the rest of a short event with zeros.
    const std::size_t length = offsetof(uhid_event, u.input2.data) + static_cast<std::size_t>(size);
    // For a 64-byte report the length is 4 (type) + 2 (size) + 64 = 70 bytes.
    return writeEvent(&event, length, "sending an input report", error);
}

// Delivers at most one event per call and does not block on a non-blocking descriptor: with
// nothing waiting the result keeps its default kind, None.
UhidDevice::Event UhidDevice::readEvent() {
    Event result;
    if (m_fd < 0) {
        result.kind = Event::Kind::Failed;
        result.error = QStringLiteral("the uhid interface is not open");
        return result;
    }
    uhid_event event{}; // a short event is read as if the rest were zeros
    ssize_t n;
    do {
        n = ::read(m_fd, &event, sizeof event);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return result;
    // Without a complete type the event cannot be told apart. A read of 0 bytes, the end of the
    // stream on a socket, lands here too and is reported as closed.
    if (n < 0 || n < static_cast<ssize_t>(sizeof event.type)) {
        result.kind = Event::Kind::Failed;
        result.error = n < 0 ? QStringLiteral("reading from the uhid interface: %1").arg(systemError(errno))
                             : QStringLiteral("the uhid interface was closed");
        return result;
    }
    switch (event.type) {
    case UHID_OUTPUT: {
        // The same event type can carry other report types; these are not handed on as output
        // data.
        if (event.u.output.rtype != UHID_OUTPUT_REPORT) {
            result.kind = Event::Kind::Other;
            break;
        }
        result.kind = Event::Kind::Output;
        // The size is a 16-bit number from the other end and could exceed the array, so it is
        // capped before the bytes are copied.
        const int size = std::min<int>(event.u.output.size, UHID_DATA_MAX);
        result.data = QByteArray(reinterpret_cast<const char*>(event.u.output.data), size);
        break;
    }
    case UHID_OPEN:
        result.kind = Event::Kind::Opened;
        break;
    case UHID_CLOSE:
        result.kind = Event::Kind::Closed;
        break;
    case UHID_GET_REPORT: {
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        // The kernel matches the reply to its waiting request by this id, so it must be sent back
        // unchanged.
        reply.u.get_report_reply.id = event.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        reply.u.get_report_reply.size = 0;
        result.kind = Event::Kind::Answered;
        // The write stops before the data array, as size is 0: 4 (type) + 8 (id, err, size) = 12
        // bytes. If it fails, the event becomes Failed with the message already in result.error.
        if (!writeEvent(&reply, offsetof(uhid_event, u.get_report_reply.data), "refusing a report request",
                        &result.error))
            result.kind = Event::Kind::Failed;
        break;
    }
    case UHID_SET_REPORT: {
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = event.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
        result.kind = Event::Kind::Answered;
        // This reply ends after id and err, 4 + 6 = 10 bytes.
        if (!writeEvent(&reply, offsetof(uhid_event, u.set_report_reply) + sizeof reply.u.set_report_reply,
                        "refusing a report request", &result.error))
            result.kind = Event::Kind::Failed;
        break;
    }
    default:
        result.kind = Event::Kind::Other;
        break;
    }
    return result;
}

// Report Size and Report Count are global items that stay in force until changed, so the one pair
// describes both the input and the output report: 64 fields of 8 bits each.
QByteArray UhidDevice::reportDescriptor() {
    // clang-format off
    static const std::uint8_t descriptor[] = {
        0x06, 0x00, 0xFF, // Usage Page (vendor-defined 0xFF00)
        0x09, 0x01,       // Usage (1)
        0xA1, 0x01,       // Collection (Application)
        0x15, 0x00,       //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08,       //   Report Size (8 bits)
        0x95, 0x40,       //   Report Count (64)
        0x09, 0x02,       //   Usage (2)
        0x81, 0x02,       //   Input (Data, Variable, Absolute)
        0x09, 0x03,       //   Usage (3)
        0x91, 0x02,       //   Output (Data, Variable, Absolute)
        0xC0,             // End Collection
    };
    // clang-format on
    return QByteArray(reinterpret_cast<const char*>(descriptor), sizeof descriptor);
}

QString UhidDevice::hidrawNodeName(const QString& sysfsFolder, const Identity& identity) {
    // Vendor 0x12ab and product 0x0034 give "0003:12AB:0034."; the number after the dot is the
    // kernel's running count and is left to the wildcard.
    const QString prefix = QStringLiteral("%1:%2:%3.")
                               .arg(kBusUsb, 4, 16, QLatin1Char('0'))
                               .arg(identity.vendor, 4, 16, QLatin1Char('0'))
                               .arg(identity.product, 4, 16, QLatin1Char('0'))
                               .toUpper();
    const QByteArray wantedPhys = "HID_PHYS=" + identity.phys.toUtf8();
    const QDir folder(sysfsFolder);
    const QStringList devices = folder.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& device : devices) {
        QFile uevent(folder.filePath(device + QStringLiteral("/uevent")));
        if (!uevent.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = uevent.readAll().split('\n');
        // Whole lines are compared, so a phys ending in "1" does not match one ending in "10".
        if (!lines.contains(wantedPhys))
            continue;
        const QStringList nodes = QDir(folder.filePath(device + QStringLiteral("/hidraw")))
                                      .entryList({QStringLiteral("hidraw*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        // The device folder can exist before its hidraw node does; the search then goes on and may
        // end with an empty name, so the caller can ask again.
        if (!nodes.isEmpty())
            return nodes.first();
    }
    return QString();
}
