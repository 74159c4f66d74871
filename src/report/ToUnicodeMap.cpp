/*
 * Turns a list of characters into the text of a character map in which each kept code stands for
 * itself. The input is copied without surrogates, sorted, freed of repeats and folded into runs,
 * which are then written in blocks between a fixed header and trailer.
 */
#include "report/ToUnicodeMap.h"

#include <algorithm>

namespace {

// The most entries one bfrange block may hold.
constexpr std::size_t kBlockEntries = 100;

void appendCode(QByteArray& out, char16_t code) {
    out += '<';
    // Padding keeps each code at two bytes, as the codespace range declares: 0x41 becomes
    // "<0041>".
    out += QByteArray::number(static_cast<unsigned>(code), 16).toUpper().rightJustified(4, '0');
    out += '>';
}

struct Run {
    char16_t first;
    char16_t last;
};

} // namespace

QByteArray toUnicodeMap(const std::vector<char16_t>& characters) {
    std::vector<char16_t> codes;
    codes.reserve(characters.size());
    // A lone surrogate stands for no character.
    for (char16_t c : characters) {
        if (c < 0xD800 || c > 0xDFFF)
            codes.push_back(c);
    }
    // Sorting comes first because std::unique drops only neighbouring repeats and the runs below
    // need ascending codes.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    // Runs of consecutive codes; a run never crosses into another first byte.
    std::vector<Run> runs;
    for (char16_t c : codes) {
        // 0x41, 0x42, 0x43, 0x45 give the runs 41-43 and 45-45; 0xFF and 0x100 stay apart. The sum
        // is an int, so 0xFFFF + 1 does not wrap to 0.
        if (!runs.empty() && runs.back().last + 1 == c && (runs.back().first >> 8) == (c >> 8))
            runs.back().last = c;
        else
            runs.push_back({c, c});
    }

    QByteArray out = "/CIDInit /ProcSet findresource begin\n"
                     "12 dict begin\n"
                     "begincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n"
                     "/CMapType 2 def\n"
                     "1 begincodespacerange\n"
                     "<0000> <FFFF>\n"
                     "endcodespacerange\n";
    // 250 runs give blocks of 100, 100 and 50; no runs, no block.
    for (std::size_t start = 0; start < runs.size(); start += kBlockEntries) {
        const std::size_t end = std::min(runs.size(), start + kBlockEntries);
        out += QByteArray::number(static_cast<qulonglong>(end - start)) + " beginbfrange\n";
        for (std::size_t i = start; i < end; ++i) {
            appendCode(out, runs[i].first);
            out += ' ';
            appendCode(out, runs[i].last);
            out += ' ';
            appendCode(out, runs[i].first);
            out += '\n';
        }
        out += "endbfrange\n";
    }
    out += "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
    return out;
}
