// The index of a source on any bytes: what it accepts it gives back in the same form, and
// a second reading of that form is the same index.
#include "FuzzCheck.h"
#include "UDistIndex.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TDistIndex index;
    if (!ParseDistIndex(bytes, index)) {
        FUZZ_CHECK(index.empty());
        return 0;
    }
    const std::string formatted = FormatDistIndex(index);
    TDistIndex again;
    FUZZ_CHECK(ParseDistIndex(formatted, again));
    FUZZ_CHECK(again == index);
    for (const auto& entry : index) FUZZ_CHECK(entry.first.find(' ') == std::string::npos);
    return 0;
}
