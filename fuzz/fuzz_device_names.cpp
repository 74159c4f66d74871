// Names from outside: HID_ID values from udev, virtual device socket names, device-change events
// and file names. Properties: a parsed HID_ID formats and parses back to itself; a virtual device
// name parses only with four hex digits each and gives the bus of virtual devices; a removal
// matches only a non-empty name inside the known path; file names survive decode and encode.

#include "FuzzInput.h"
#include "device/LoggerDiscovery.h"
#include "platform/FileNames.h"
#include "platform/HidId.h"
#include "platform/VirtualHid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const QByteArray first = in.bytes(in.take<std::uint8_t>());
    const QByteArray second = in.rest();
    const QString a = QString::fromUtf8(first);
    const QString b = QString::fromUtf8(second);

    if (const std::optional<HidId> id = parseHidId(a)) {
        const std::optional<HidId> again = parseHidId(formatHidId(*id));
        FUZZ_CHECK(again && again->bus == id->bus && again->vendor == id->vendor && again->product == id->product);
        FUZZ_CHECK(isLoggerHidId(a) == (id->vendor == kLoggerVendorId && id->product == kLoggerProductId));
    } else {
        FUZZ_CHECK(!isLoggerHidId(a));
    }

    if (const std::optional<HidId> id = parseVirtualDeviceName(a)) {
        FUZZ_CHECK(id->bus == kVirtualBus && id->vendor <= 0xFFFF && id->product <= 0xFFFF);
        FUZZ_CHECK(!a.contains(QLatin1Char('/')));
    }

    const bool removal = removalNameMatches(a, b);
    FUZZ_CHECK(!removal || (!a.isEmpty() && b.toUpper().contains(a.toUpper())));
    DeviceChangeEvent event;
    event.subsystem = QStringLiteral("hidraw");
    event.action = first.size() % 2 ? QStringLiteral("add") : QStringLiteral("remove");
    event.devicePath = a;
    event.hidId = b;
    const DeviceChange change = classifyDeviceChange(event, b);
    FUZZ_CHECK(change != DeviceChange::LoggerArrival || (isLoggerHidId(b) && !a.isEmpty()));
    FUZZ_CHECK(change != DeviceChange::LoggerRemoval || removal);

    FUZZ_CHECK(encodeFileName(decodeFileName(first)) == first);
    FUZZ_CHECK(encodeFileName(decodeFileName(second)) == second);
    FUZZ_CHECK(isValidUtf8(first) == (utf8KeepingBom(first.constData(), first.size()).toUtf8() == first));
    return 0;
}
