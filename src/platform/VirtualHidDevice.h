#pragma once

#include "platform/HidTransport.h"

#include <QString>

// The device side of a virtual HID device (see VirtualHid.h): the listening socket in the virtual
// device directory. plug() makes the device appear, unplug() makes it go; the owner accepts
// connections and exchanges reports with the static helpers.
class VirtualHidDevice {
public:
    VirtualHidDevice() = default;
    ~VirtualHidDevice();
    VirtualHidDevice(const VirtualHidDevice&) = delete;
    VirtualHidDevice& operator=(const VirtualHidDevice&) = delete;

    // Creates the directory when needed and the socket `name` in it. The socket is bound and
    // listening under a hidden name first and then renamed, so that whoever sees the device appear
    // can connect at once. False with a message in `error` on failure.
    bool plug(const QString& directory, const QString& name, QString* error);

    // Removes the socket and stops listening; connections already accepted stay with their owner.
    void unplug();

    bool isPlugged() const { return m_listenFd >= 0; }
    QString path() const { return m_path; }
    int listenFd() const { return m_listenFd; }

    // Accepts one waiting connection; the descriptor (non-blocking, close-on-exec), or -1.
    int acceptConnection();

    // Receives one report from a connection: 1 with `report` filled (zero-padded), 0 when the host
    // closed the connection, -1 on error or when nothing is waiting.
    static int receiveReport(int fd, HidReport& report);

    // Sends one report, waiting until the host's queue has room. False when the host has gone.
    static bool sendReport(int fd, const HidReport& report);
    // The same for a message of any length (a device that sends a broken report).
    static bool sendBytes(int fd, const std::uint8_t* data, int size);

private:
    int m_listenFd = -1;
    QString m_path;
};
