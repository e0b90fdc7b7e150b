// Packing and unpacking 16 MB through PackerLib.dll (IPacker, the callers' streams behind
// TBoundaryStream) against zlib called directly on the same bytes in the same run.
#include "BenchTiming.h"
#include "PackerLib_TLB_Prepared.h"
#include "UFileUtils.h"

#include <objbase.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Half text-like, half random: a component library's mix.
std::string Content(size_t size) {
    std::mt19937 g(42);
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = (i / 4096) % 2 ? static_cast<char>(g()) : "abcdefgh <tag/>\r\n"[g() % 17];
    return s;
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string content = Content(16 << 20);
    ComRef<IPacker> packer = CreatePackerFromFile(GetExeFolder() + "PackerLib.dll");

    std::string image;
    double packerPack = BestSeconds(
        [&] {
            TMemoryStream src(content), dst;
            PackerPack(packer.Get(), src, dst);
            image = dst.Bytes();
        },
        3);
    // Both sides unpack from memory into memory that is already there (zlib's output
    // buffer below is allocated once): the streams are made once, outside the timing.
    TMemoryStream unpackSrc(image), unpackDst;
    double packerUnpack = BestSeconds(
        [&] {
            unpackSrc.SetPosition(0);
            unpackDst.SetSize(0);
            unpackDst.SetPosition(0);
            PackerUnpack(packer.Get(), unpackSrc, unpackDst, static_cast<int64_t>(image.size()));
        },
        5);
    if (unpackDst.Bytes() != content) std::printf("unpack gave other bytes\n");
    // The same into a new memory stream each time: the cost of growing fresh memory.
    double packerUnpackFresh = BestSeconds(
        [&] {
            unpackSrc.SetPosition(0);
            TMemoryStream dst;
            PackerUnpack(packer.Get(), unpackSrc, dst, static_cast<int64_t>(image.size()));
        },
        5);

    std::string z(compressBound(static_cast<uLong>(content.size())), '\0');
    uLongf zsize = 0;
    double zlibPack = BestSeconds(
        [&] {
            zsize = static_cast<uLongf>(z.size());
            compress2(reinterpret_cast<Bytef*>(&z[0]), &zsize, reinterpret_cast<const Bytef*>(content.data()),
                      static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
        },
        3);
    std::string back(content.size(), '\0');
    double zlibUnpack = BestSeconds(
        [&] {
            uLongf n = static_cast<uLongf>(back.size());
            uncompress(reinterpret_cast<Bytef*>(&back[0]), &n, reinterpret_cast<const Bytef*>(z.data()), zsize);
        },
        5);

    const double mb = content.size() / 1048576.0;
    std::printf("16 MB, packed to %.1f%% (image %u bytes)\n", 100.0 * image.size() / content.size(),
                static_cast<unsigned>(image.size()));
    std::printf("pack:   packer %7.1f MB/s   zlib direct %7.1f MB/s   ratio %.2f\n", mb / packerPack, mb / zlibPack,
                packerPack / zlibPack);
    std::printf("unpack: packer %7.1f MB/s   zlib direct %7.1f MB/s   ratio %.2f\n", mb / packerUnpack, mb / zlibUnpack,
                packerUnpack / zlibUnpack);
    std::printf("unpack into a new memory stream: packer %7.1f MB/s   ratio %.2f\n", mb / packerUnpackFresh,
                packerUnpackFresh / zlibUnpack);
    packer = nullptr;
    CoUninitialize();
    return 0;
}
