/*
 * Walks a program file from its DOS header through the PE, optional and section headers to the
 * symbol table, and stops at the first structure that reaches past the end of the file. Each
 * offset is checked against the file size before the bytes behind it are read, so the order of the
 * steps matters. Only extents are examined; the contents of sections are not.
 */
#include "UPEImage.h"

#include "USysCore.h"

namespace {

// Assembled byte by byte, low byte first, so p needs no alignment: 4D 5A gives 0x5A4D. The caller
// makes sure that the bytes exist.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

const uint64_t kDosHeaderSize = 64, kFileHeaderSize = 20, kSectionHeaderSize = 40;

}  // namespace

bool CheckPEImage(const uint8_t* data, size_t size, std::string& reason) {
    const uint64_t fileSize = size;
    if (fileSize < kDosHeaderSize || data[0] != 'M' || data[1] != 'Z') {
        reason = "it does not begin with a program header (\"MZ\")";
        return false;
    }
    // Held in 64 bits: even an offset of 0xFFFFFFFF plus 24 cannot wrap round and pass the check.
    const uint64_t pe = Get32(data + 0x3C);
    if (pe + 4 + kFileHeaderSize > fileSize) {
        reason = "the file ends inside its PE header";
        return false;
    }
    if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0) {
        reason = "it has no PE signature";
        return false;
    }
    const uint8_t* fileHeader = data + pe + 4;
    const uint64_t sections = Get16(fileHeader + 2);
    const uint64_t optionalSize = Get16(fileHeader + 16);
    const uint64_t optional = pe + 4 + kFileHeaderSize;
    // The header size is read at offset 60 and takes four bytes, hence the minimum of 64.
    if (optionalSize < 64 || optional + optionalSize > fileSize) {
        reason = "the file ends inside its optional header";
        return false;
    }
    // PE32 and PE32+ differ in layout, but both keep the header size at offset 60.
    const uint32_t magic = Get16(data + optional);
    if (magic != 0x10B && magic != 0x20B) {
        reason = Format("its optional header has the unknown kind %04X", magic);
        return false;
    }
    const uint64_t headersSize = Get32(data + optional + 60);
    if (headersSize > fileSize) {
        reason = Format("its headers take %llu bytes, the file has %llu", static_cast<unsigned long long>(headersSize),
                        static_cast<unsigned long long>(fileSize));
        return false;
    }
    const uint64_t table = optional + optionalSize;
    if (table + sections * kSectionHeaderSize > fileSize) {
        reason = "the file ends inside its section table";
        return false;
    }
    for (uint64_t i = 0; i < sections; ++i) {
        const uint8_t* s = data + table + i * kSectionHeaderSize;
        const uint64_t rawSize = Get32(s + 16), rawPointer = Get32(s + 20);
        // A section without raw data, such as uninitialised memory, occupies nothing in the file,
        // so its pointer is ignored.
        if (rawSize != 0 && rawPointer + rawSize > fileSize) {
            // A name of a full eight characters has no terminating zero, so the length is given
            // explicitly.
            std::string name(reinterpret_cast<const char*>(s), 8);
            name = name.substr(0, name.find('\0'));
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
            reason = Format("section %u (\"%s\") ends at byte %llu, the file has %llu: it is cut short",
                            static_cast<unsigned>(i + 1), name.c_str(),
                            static_cast<unsigned long long>(rawPointer + rawSize),
                            static_cast<unsigned long long>(fileSize));
            return false;
        }
    }
    // The COFF symbols and their string table (kept by builds with debugging information)
    // end the file: a cut there leaves every section whole.
    const uint64_t symbols = Get32(fileHeader + 8), symbolCount = Get32(fileHeader + 12);
    // A symbol record takes 18 bytes, and the string table after them begins with its own length,
    // those four bytes included. With symbols at 1000 and a count of 10, the strings start at 1180
    // and the file needs at least 1184 bytes before that length may be read.
    if (symbols != 0) {
        const uint64_t strings = symbols + symbolCount * 18;
        if (strings + 4 > fileSize || strings + Get32(data + strings) > fileSize) {
            reason = "its symbol table is cut short";
            return false;
        }
    }
    reason.clear();
    return true;
}
