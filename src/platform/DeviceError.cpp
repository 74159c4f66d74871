/*
 * Folds the many errno values into the few codes callers test for, by one switch in which related
 * causes share a result.
 */
#include "platform/DeviceError.h"

#include <cerrno>

// A value not listed, 0 included, falls to the default and gives kGeneralFailure (31), so the
// result cannot be mistaken for kSuccess.
std::uint32_t errorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ECONNREFUSED: // a socket file whose device is gone
        return DeviceError::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return DeviceError::kPathNotFound;
    case EACCES:
    case EPERM:
        return DeviceError::kAccessDenied;
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
        return DeviceError::kNotEnoughMemory;
    case ENODEV:
    case ENXIO:
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
        return DeviceError::kDeviceNotConnected;
    case ETIMEDOUT:
    case EAGAIN:
        return DeviceError::kTimeout;
    case EIO:
        return DeviceError::kReadFault;
    case EBADF:
    case EINVAL:
        return DeviceError::kInvalidParameter;
    default:
        return DeviceError::kGeneralFailure;
    }
}
