#pragma once

#include "logdata/LoggerImage.h"

#include <QString>

#include <cstdint>

// Name of a saved download: serial text, then the start time in local time as
// "_yyyy-MM-dd_HH-mm-ss", then ".bin".
QString binFileName(const QString& serialText, std::int64_t startTime);

// Reads at most 16384 bytes into the image; bytes beyond a short file keep their content.
// False when the path is not a readable regular file.
bool readBinFile(const QString& path, LoggerImage& image);

// Writes the 16384 bytes through a temporary file in the same folder that is then renamed over the
// final name, so an interrupted save never leaves a truncated file. A file of the same name is replaced.
bool writeBinFile(const QString& path, const LoggerImage& image);

// Saves a download into the Data folder: only with a serial text and a programming time. Returns the
// path written, or an empty string when nothing was saved.
QString saveDownload(const LoggerImage& image, const QString& serialText);
