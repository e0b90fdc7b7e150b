// Finished CRC-32 values (preset 0xFFFFFFFF, inverted at the end) of a memory block,
// a byte range of a file and the next bytes of a stream.
#pragma once

#include <cstdint>
#include <string>

class TStream;

// Progress report in percent; optional everywhere (null = no reports).
using TCRC32Progress = void (*)(int32_t percent);

// fast: eight bytes per step, no progress; otherwise byte at a time with progress reports.
uint32_t CalcCRC32(const void* data, int32_t len, TCRC32Progress progress = nullptr, bool fast = true);
// CRC of [ofs, ofs + len) of the file; len = -1 means up to the end (the size when the
// file is opened). Opened and checked by the view, with its exceptions (file not opened,
// too large, range outside the file); fast: read in pieces (ForEachFilePiece, which
// raises when the file is cut short meanwhile; a large range in parts on several
// threads, see CRC32ReadThreads), otherwise through the mapped view.
uint32_t FileCRC32(const std::string& fileName, int32_t ofs = 0, int32_t len = -1, TCRC32Progress progress = nullptr,
                   bool fast = true);
// CRC of the next count bytes read from the stream's position, through a 1024-byte
// buffer; a stream that ends early gives the CRC of what was read.
uint32_t StreamCRC32(TStream& stream, int32_t count, TCRC32Progress progress = nullptr, bool fast = true);
// CRC of the first size bytes of a file open for reading (a Windows file handle), read
// in pieces like FileCRC32: the same value for files of any size, also those of 2 GB
// and more. The file pointer is left after the bytes read.
uint32_t OpenFileCRC32(void* fileHandle, int64_t size);
// The number of threads that read a range of len bytes of a file for its CRC: 1 for a
// small one (on the calling thread); up to 4 for a large one, each part read in order
// through a handle of its own (reads from one shared handle at offsets of their own are
// several times slower under Wine), and the parts' CRCs joined by CRC32Combine.
unsigned CRC32ReadThreads(int64_t len);
// The whole named file that way; raises the stream's open error.
uint32_t WholeFileCRC32(const std::string& fileName);
