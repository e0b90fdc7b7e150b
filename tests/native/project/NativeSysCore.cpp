// The portable integer conversion natively under the sanitizers: the known answers of
// the unit test, where UBSan stops on any signed overflow of the edge values.
#include "StrToIntCases.h"
#include "USysCore.h"

#include <cstdio>

int main() {
    int failures = 0;
    for (const TStrToIntCase& c : kStrToIntCases) {
        try {
            int v = StrToInt(c.text);
            if (!c.ok || v != c.value) {
                std::printf("FAILED StrToInt(\"%s\") = %d\n", c.text, v);
                ++failures;
            }
        } catch (const EConvertError&) {
            if (c.ok) {
                std::printf("FAILED StrToInt(\"%s\") raised\n", c.text);
                ++failures;
            }
        }
    }
    std::printf("%s\n", failures ? "native StrToInt: failures" : "native StrToInt: all known answers");
    return failures ? 1 : 0;
}
