#pragma once

#include "logdata/LoggerImage.h"

#include <array>
#include <cstdint>

// The recorded readings: 172 pages of 64 bytes, each holding 51 codes of 10 bits packed least
// significant bit first. A code of 0 ends the recording.

constexpr int kCodeBufferSize = 12288;
using CodeBuffer = std::array<std::uint16_t, kCodeBufferSize>;
using PageCodes = std::array<std::uint16_t, ImageLayout::kSamplesPerPage>;

// The 51 codes of one 64-byte page.
PageCodes unpackSamplePage(const std::uint8_t* page);

// All 172 pages in order; positions 8772 and beyond are 0.
void unpackSampleArea(const LoggerImage& image, CodeBuffer& codes);

// Number of codes before the first 0 code.
int countSamples(const LoggerImage& image);

// The inverse of unpackSamplePage: packs 51 codes (10 bits each) into one 64-byte page; the two spare
// bits stay zero.
void packSamplePage(const std::uint16_t* codes, std::uint8_t* page);

// Packs codes[0..8771] into the 172 pages of the sample area.
void packSampleArea(const CodeBuffer& codes, LoggerImage& image);
