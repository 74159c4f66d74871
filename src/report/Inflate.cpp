/*
 * Runs zlib's inflate over one block of input in steps of 16 KB and gives up, with an empty
 * result, once the output would pass the caller's bound.
 */
#include "report/Inflate.h"

#include <zlib.h>

#include <algorithm>

bool inflateBounded(const char* data, qsizetype size, bool zlibHeader, qsizetype maxSize, QByteArray* out) {
    out->clear();
    if (size < 0 || maxSize < 0)
        return false;
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate, without header and checksum.
    if (inflateInit2(&stream, zlibHeader ? 15 : -15) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(std::min<qsizetype>(size, 0x7FFFFFFF));
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = static_cast<qsizetype>(sizeof buffer - stream.avail_out);
        // Checked before the append, so the result never grows past the bound; exactly `maxSize`
        // bytes still pass.
        if (out->size() + produced > maxSize) {
            status = Z_MEM_ERROR;
            break;
        }
        out->append(buffer, produced);
        if (status == Z_BUF_ERROR && produced == 0)
            break; // the input ended before the stream did
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        out->clear();
        return false;
    }
    return true;
}
