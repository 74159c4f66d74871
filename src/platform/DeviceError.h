#pragma once

#include <cstdint>

// Result codes of the logger link. They keep the numbers of the Windows error codes the desktop
// program has always shown and compared: 0 is success, every other value is a failure, and callers
// treat all failures alike unless they test for one of the values below.
namespace DeviceError {
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kFileNotFound = 2;          // the device node or socket does not exist
constexpr std::uint32_t kPathNotFound = 3;          // an empty or unusable device path
constexpr std::uint32_t kAccessDenied = 5;          // no permission on the device node
constexpr std::uint32_t kNotEnoughMemory = 8;       // a system resource could not be allocated
constexpr std::uint32_t kInvalidData = 13;          // a report that answers no request (extra, or another report ID)
constexpr std::uint32_t kDataMismatch = 23;         // the same blocks read twice did not agree
constexpr std::uint32_t kBadLength = 24;            // a report that is not a full report
constexpr std::uint32_t kWriteFault = 29;           // a report could not be sent completely
constexpr std::uint32_t kReadFault = 30;            // an input report could not be read
constexpr std::uint32_t kNotStored = 1117;          // what was written does not read back
constexpr std::uint32_t kGeneralFailure = 31;       // any other system error
constexpr std::uint32_t kInvalidParameter = 87;     // no device is open
constexpr std::uint32_t kNoMoreItems = 259;         // discovery went through every device and found none
constexpr std::uint32_t kDeviceNotConnected = 1167; // the device went away while it was open
constexpr std::uint32_t kTimeout = 1460;            // the device did not answer in time
constexpr std::uint32_t kNoSuchDevice = 0xE000020B; // the logger cannot be opened (download session)
} // namespace DeviceError

// Maps an errno value of a failed system call to one of the codes above (never 0).
std::uint32_t errorFromErrno(int error);
