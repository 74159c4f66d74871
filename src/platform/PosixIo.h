#pragma once

#include <cstdint>

// Small helpers shared by the device backends.

// Waits until `fd` is readable, at most `timeoutMs` (negative: no limit). Returns 0 when it is,
// DeviceError::kTimeout when the time ran out, or the mapped error of poll(). A hang-up or error
// condition counts as readable, so that the following read reports it.
std::uint32_t waitReadable(int fd, int timeoutMs);

// The same for writing.
std::uint32_t waitWritable(int fd, int timeoutMs);

struct sockaddr_un;

// Fills a Unix socket address for `path`. False when the path does not fit (about 107 bytes).
bool fillUnixAddress(const char* path, sockaddr_un& address);
