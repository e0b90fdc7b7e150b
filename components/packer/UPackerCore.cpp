/*
 * Packs a byte range into an image, a header with a magic and the content's length followed by one
 * zlib stream, and unpacks it again. Both directions work through fixed buffers, so memory use
 * does not grow with the content. The length in the header is what unpacking measures the real
 * output against. Errors are thrown as exceptions, and the target may by then hold part of the
 * output.
 */
#include "UPackerCore.h"

#include "UByteOrder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char kMagic[4] = {'Z', 'P', 'K', '1'};
const size_t kChunk = 64 * 1024;
// Unpacking writes in large pieces: every inflate call copies up to 32 KB of its output
// into zlib's window, and every piece is one call through the caller's boundary stream.
const size_t kUnpackIn = 256 * 1024;
const size_t kUnpackOut = 1024 * 1024;
// Deflate cannot expand one input byte into more than 1032 output bytes (a 258-byte match
// coded in two bits); an image declaring more than that is refused before any output.
const int64_t kMaxRatio = 1032;

// Reads up to count bytes, fewer only at the end of the stream.
size_t ReadFull(TStream& s, unsigned char* p, size_t count) {
    // A stream may return less than asked before its end, so reading goes on until the count is
    // met or a read gives 0.
    size_t done = 0;
    while (done < count) {
        size_t n = s.Read(p + done, count - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

struct TDeflater {
    // Zeroed fields make zlib use its own allocator. If the constructor throws, the destructor
    // does not run, so deflateEnd meets only a started stream; it also runs when a caller's stream
    // throws midway.
    z_stream Z{};
    TDeflater() {
        if (deflateInit(&Z, Z_BEST_COMPRESSION) != Z_OK) throw EPackerError("TPacker.Pack: cannot start zlib");
    }
    ~TDeflater() { deflateEnd(&Z); }
};

struct TInflater {
    z_stream Z{};
    TInflater() {
        if (inflateInit(&Z) != Z_OK) throw EPackerError("TPacker.Unpack: cannot start zlib");
    }
    ~TInflater() { inflateEnd(&Z); }
};

}  // namespace

void PackImage(TStream& source, TStream& target, int64_t count) {
    if (count < 0) {
        // A negative count means the rest of the source: size 100 at position 30 packs 70 bytes.
        int64_t size = source.GetSize(), pos = source.Position();
        if (size < 0 || pos < 0) throw EPackerError("TPacker.Pack: cannot determine the size of the source");
        count = size - pos;
    }
    // The header stores the length in 32 bits, so 4,294,967,295 bytes is the most it can express.
    if (count > int64_t(UINT32_MAX))
        throw EPackerError(
            Format("TPacker.Pack: %lld bytes are more than an image holds", static_cast<long long>(count)));
    unsigned char header[kPackedHeaderSize];
    memcpy(header, kMagic, 4);
    PutLE32(header + 4, static_cast<uint32_t>(count));
    target.Write(header, sizeof header);

    TDeflater d;
    std::vector<unsigned char> in(kChunk), out(kChunk);
    int64_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        // Input is refilled only once used up, and not after Z_FINISH is set. 150,000 bytes arrive
        // as 65,536, 65,536 and 18,928, the last with Z_FINISH. A count of 0 sets it at once and
        // gives a valid empty stream.
        if (d.Z.avail_in == 0 && flush == Z_NO_FLUSH) {
            size_t want = static_cast<size_t>(std::min<int64_t>(left, kChunk));
            size_t got = ReadFull(source, in.data(), want);
            if (got < want)
                throw EPackerError(Format("TPacker.Pack: the source ends after %lld of %lld bytes",
                                          static_cast<long long>(count - left + got), static_cast<long long>(count)));
            left -= got;
            d.Z.next_in = in.data();
            d.Z.avail_in = static_cast<uInt>(got);
            if (left == 0) flush = Z_FINISH;
        }
        d.Z.next_out = out.data();
        d.Z.avail_out = static_cast<uInt>(out.size());
        int rc = deflate(&d.Z, flush);
        // Z_BUF_ERROR is not fatal in zlib, so it just leads to another round with a fresh output
        // buffer.
        if (rc == Z_STREAM_ERROR) throw EPackerError("TPacker.Pack: zlib failed");
        size_t produced = out.size() - d.Z.avail_out;
        if (produced) target.Write(out.data(), produced);
        if (rc == Z_STREAM_END) break;
    } while (true);
}

void UnpackImage(TStream& source, TStream& target, int64_t count, int64_t maxSize) {
    // The count covers the header too, so anything shorter cannot be an image.
    if (count < kPackedHeaderSize)
        throw EPackerError(
            Format("TPacker.Unpack: a packed image of %lld bytes is truncated", static_cast<long long>(count)));
    unsigned char header[kPackedHeaderSize];
    if (ReadFull(source, header, sizeof header) < sizeof header)
        throw EPackerError("TPacker.Unpack: the packed image is truncated");
    if (memcmp(header, kMagic, 4) != 0) throw EPackerError("TPacker.Unpack: the data is not a packed image");
    // Held in 64 bits, the unsigned length stays non-negative and compares correctly with the
    // signed values below.
    const int64_t declared = GetLE32(header + 4);
    int64_t left = count - kPackedHeaderSize;
    if (maxSize >= 0 && declared > maxSize)
        throw EPackerError(Format("TPacker.Unpack: the packed image declares %lld bytes, more than the %lld asked",
                                  static_cast<long long>(declared), static_cast<long long>(maxSize)));
    // With 10 bytes after the header, a declared 10,320 passes and 10,321 is refused.
    if (declared > left * kMaxRatio)
        throw EPackerError(
            Format("TPacker.Unpack: the packed image is truncated or damaged: %lld packed bytes "
                   "cannot hold the %lld bytes it declares",
                   static_cast<long long>(left), static_cast<long long>(declared)));

    TInflater f;
    std::vector<unsigned char> in(kUnpackIn), out(kUnpackOut);
    int64_t written = 0;
    for (;;) {
        if (f.Z.avail_in == 0 && left > 0) {
            size_t want = static_cast<size_t>(std::min<int64_t>(left, kUnpackIn));
            size_t got = ReadFull(source, in.data(), want);
            // A short read is accepted here, unlike in packing, because the next round asks for
            // the remainder; only a read of nothing means truncation. Capping each read at left
            // keeps the source from being read past the image.
            if (got == 0) throw EPackerError("TPacker.Unpack: the packed image is truncated");
            left -= got;
            f.Z.next_in = in.data();
            f.Z.avail_in = static_cast<uInt>(got);
        }
        f.Z.next_out = out.data();
        f.Z.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&f.Z, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR)
            throw EPackerError(
                Format("TPacker.Unpack: the packed image is corrupt (%s)", f.Z.msg ? f.Z.msg : "zlib data error"));
        if (rc == Z_MEM_ERROR) throw EPackerError("TPacker.Unpack: out of memory");
        size_t produced = out.size() - f.Z.avail_out;
        // Checked before the write, so the target never receives more than the declared size, nor
        // more than maxSize when one is given.
        if (written + static_cast<int64_t>(produced) > declared)
            throw EPackerError(Format("TPacker.Unpack: the content grows beyond the %lld bytes declared",
                                      static_cast<long long>(declared)));
        if (produced) target.Write(out.data(), produced);
        written += static_cast<int64_t>(produced);
        // zlib reports the end only after the content's Adler-32 checksum has matched.
        if (rc == Z_STREAM_END) break;
        // With no input left, inflate can make no progress and the loop would not end. An image
        // that is only a header stops here too.
        if (rc == Z_BUF_ERROR && f.Z.avail_in == 0 && left == 0)
            throw EPackerError("TPacker.Unpack: the packed image is truncated");
    }
    // Bytes left over may sit in the buffer or still be unread, so both are counted.
    if (f.Z.avail_in > 0 || left > 0)
        throw EPackerError(Format("TPacker.Unpack: the packed image ends %lld bytes before the count given",
                                  static_cast<long long>(left + f.Z.avail_in)));
    // Only content that is too short gets this far, since excess is caught in the loop.
    if (written != declared)
        throw EPackerError(Format("TPacker.Unpack: the content has %lld bytes, the image declares %lld",
                                  static_cast<long long>(written), static_cast<long long>(declared)));
}
