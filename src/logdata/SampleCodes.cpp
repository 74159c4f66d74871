/*
 * Converts the logger's sample area between packed 10-bit codes and arrays of 16-bit values.
 * Unpacking a page, unpacking the area and counting share one routine that takes a page in 32-bit
 * words, while packing sets the bits one by one; both must keep the same bit order.
 */
#include "logdata/SampleCodes.h"

namespace {

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void unpackInto(const std::uint8_t* page, std::uint16_t* out) {
    // Twelve groups of five bytes hold four codes each; the last four bytes hold three.
    for (int g = 0; g < 12; ++g) {
        const std::uint8_t* b = page + 5 * g;
        const std::uint32_t w = readU32(b);
        out[4 * g] = static_cast<std::uint16_t>(w & 0x3FF);
        out[4 * g + 1] = static_cast<std::uint16_t>((w >> 10) & 0x3FF);
        out[4 * g + 2] = static_cast<std::uint16_t>((w >> 20) & 0x3FF);
        // The fourth code straddles the word: its low 2 bits are bits 30 and 31, its high 8 bits
        // are the fifth byte. Bits 3 and a byte of 1 give 7.
        out[4 * g + 3] = static_cast<std::uint16_t>((w >> 30) | (static_cast<std::uint32_t>(b[4]) << 2));
    }
    const std::uint32_t w = readU32(page + 60);
    out[48] = static_cast<std::uint16_t>(w & 0x3FF);
    out[49] = static_cast<std::uint16_t>((w >> 10) & 0x3FF);
    out[50] = static_cast<std::uint16_t>((w >> 20) & 0x3FF);
}

} // namespace

PageCodes unpackSamplePage(const std::uint8_t* page) {
    PageCodes codes{};
    unpackInto(page, codes.data());
    return codes;
}

void unpackSampleArea(const LoggerImage& image, CodeBuffer& codes) {
    // The pages fill 8772 positions, so the zeros behind them end even a full recording for a
    // reader that stops at 0.
    codes.fill(0);
    for (int page = 0; page < ImageLayout::kSamplePages; ++page)
        unpackInto(image.data() + ImageLayout::kSampleAreaStart + page * ImageLayout::kSamplePageSize,
                   codes.data() + page * ImageLayout::kSamplesPerPage);
}

// A recording without a 0 code gives 8772.
int countSamples(const LoggerImage& image) {
    // Page by page, stopping at the page that holds the first 0 code.
    int count = 0;
    std::uint16_t codes[ImageLayout::kSamplesPerPage];
    for (int page = 0; page < ImageLayout::kSamplePages; ++page) {
        unpackInto(image.data() + ImageLayout::kSampleAreaStart + page * ImageLayout::kSamplePageSize, codes);
        for (std::uint16_t code : codes) {
            if (code == 0)
                return count;
            ++count;
        }
    }
    return count;
}

void packSamplePage(const std::uint16_t* codes, std::uint8_t* page) {
    // Cleared first because the loop below only sets bits.
    for (int i = 0; i < ImageLayout::kSamplePageSize; ++i)
        page[i] = 0;
    for (int k = 0; k < ImageLayout::kSamplesPerPage; ++k) {
        const std::uint32_t code = codes[k] & 0x3FFu;
        for (int bit = 0; bit < 10; ++bit) {
            if (code & (1u << bit)) {
                // Code 3, bit 2 is bit 32 of the page, the lowest bit of byte 4, just where
                // unpackInto looks for it.
                const int at = 10 * k + bit;
                page[at / 8] = static_cast<std::uint8_t>(page[at / 8] | (1u << (at % 8)));
            }
        }
    }
}

// Every page is written, including those after a 0 code.
void packSampleArea(const CodeBuffer& codes, LoggerImage& image) {
    for (int page = 0; page < ImageLayout::kSamplePages; ++page)
        packSamplePage(codes.data() + page * ImageLayout::kSamplesPerPage,
                       image.data() + ImageLayout::kSampleAreaStart + page * ImageLayout::kSamplePageSize);
}
