#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A HID device made by this process through the kernel's uhid interface (/dev/uhid): the kernel shows
// it as a HID device with a hidraw node like one on a USB port, and passes what hosts write to that
// node here as events. It works on any descriptor that speaks the uhid event protocol, so that a test
// can stand in for the kernel on the other end of a socket pair.
//
// The device has one vendor-defined input and one output report of 64 bytes and no report IDs, as
// the logger has. A host writes 65 bytes to the hidraw node (report ID 0, then the payload); the
// kernel passes the 65 bytes on unchanged as an output event. An input report is sent as the payload
// alone, which hidraw hands to its readers as it is.
class UhidDevice {
public:
    static constexpr const char* kDefaultPath = "/dev/uhid";
    // Where the kernel keeps the devices made through uhid, one folder 0003:VVVV:PPPP.NNNN each.
    static constexpr const char* kSysfsFolder = "/sys/devices/virtual/misc/uhid";
    static constexpr int kReportSize = 64;
    static constexpr std::uint16_t kBusUsb = 0x03;

    struct Identity {
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        std::uint16_t version = 0x0100;
        QString name; // what the kernel calls the device (HID_NAME)
        QString phys; // where it is plugged in (HID_PHYS): tells this process's device from others
        QString uniq; // its serial number (HID_UNIQ)
    };

    struct Event {
        enum class Kind {
            None,     // nothing waiting
            Output,   // an output report of a host: `data`
            Opened,   // the first host opened the device
            Closed,   // the last host closed it
            Answered, // a feature or report request of the kernel, refused at once
            Other,    // start, stop and whatever else the kernel tells; nothing to do
            Failed,   // the descriptor failed or closed; `error` says how
        };
        Kind kind = Kind::None;
        QByteArray data;
        QString error;
    };

    UhidDevice() = default;
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Opens the uhid interface at `path` (non-blocking). False with the path and the reason in `error`.
    bool open(const QString& path, QString* error);
    // Takes over a descriptor that speaks the uhid event protocol; it is closed with this object.
    void adopt(int fd);
    int fd() const { return m_fd; }

    // Makes the device (UHID_CREATE2, bus USB). False with a message when the kernel refuses it.
    bool create(const Identity& identity, QString* error);
    // Removes the device (UHID_DESTROY), as when it is pulled out. Nothing to do when there is none.
    bool destroy(QString* error);
    bool isCreated() const { return m_created; }

    // Sends one input report (UHID_INPUT2) of `size` bytes, 1 to 4096.
    bool sendInput(const std::uint8_t* data, int size, QString* error);

    // Takes the next event of the kernel when one is waiting. A kernel's request for a feature report or
    // to set a report is answered with an error at once, so that the kernel never waits for it.
    Event readEvent();

    // The report descriptor the device is made with.
    static QByteArray reportDescriptor();

    // The name of the hidraw node ("hidraw3") of the device with `identity` under `sysfsFolder`: the
    // folder 0003:VVVV:PPPP.NNNN whose HID_PHYS is the identity's. Empty while the kernel has made none.
    static QString hidrawNodeName(const QString& sysfsFolder, const Identity& identity);

private:
    bool writeEvent(const void* event, std::size_t size, const char* what, QString* error);

    int m_fd = -1;
    bool m_created = false;
};
