// The summary of a web source's validators, and a copy's own validators file, on any
// bytes: what the summary accepts it gives back in the same form, a second reading of that
// form is the same summary, and every entry it holds can stand for a copy.
#include "FuzzCheck.h"
#include "UValidatorSummary.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TWebValidators one;
    if (ParseValidatorsFile(bytes, one))
        FUZZ_CHECK(!one.Local.empty() && !(one.ETag.empty() && one.LastModified.empty()));
    TValidatorSummary summary;
    if (!ParseValidatorSummary(bytes, summary)) {
        FUZZ_CHECK(summary.empty());
        return 0;
    }
    for (const auto& entry : summary) {
        FUZZ_CHECK(!entry.first.empty() && !entry.second.Local.empty());
        FUZZ_CHECK(!(entry.second.ETag.empty() && entry.second.LastModified.empty()));
    }
    const std::string formatted = FormatValidatorSummary(summary);
    TValidatorSummary again;
    FUZZ_CHECK(ParseValidatorSummary(formatted, again));
    FUZZ_CHECK(again == summary);
    FUZZ_CHECK(FormatValidatorSummary(again) == formatted);
    return 0;
}
