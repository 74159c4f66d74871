#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

// The chart as the reports take it: an image of the chart control's size (840 x 480), its pixels as
// rows of blue, green, red bytes, and the 24-bit bitmap file "graph.bmp".

constexpr int kChartControlWidth = 840;
constexpr int kChartControlHeight = 480;
// chartPixels holds four bytes per pixel; the first 840 x 480 x 3 are used.
constexpr std::size_t kChartPixelsSize = std::size_t{kChartControlWidth} * kChartControlHeight * 4;
constexpr std::size_t kChartPixelsUsed = std::size_t{kChartControlWidth} * kChartControlHeight * 3;
constexpr char kChartImageFileName[] = "graph.bmp";

// The image's pixels, rows top-down, 3 bytes per pixel in the order blue, green, red, written into the
// first width x height x 3 bytes of `pixels` (which must be at least that large).
void copyChartPixels(const QImage& image, std::vector<std::uint8_t>& pixels);

// The image as a 24-bit bitmap file: 54-byte header, rows bottom-up padded to 4 bytes.
QByteArray encodeBitmapFile(const QImage& image);

// Creates or replaces the file; false when it cannot be written.
bool saveBitmapFile(const QImage& image, const QString& path);
