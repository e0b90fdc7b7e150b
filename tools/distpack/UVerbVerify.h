// distpack verify: one distributive checked as the system checks it.
#pragma once

#include "UCommandLine.h"

namespace distpack {

struct TVerifyOptions {
    std::string Dist, Key, Target, StrongKey, App;
    bool RequireStrong = false, Json = false;
};
int Verify(const TVerifyOptions& o);
void AddVerify(TCommandLine& line);

}  // namespace distpack
