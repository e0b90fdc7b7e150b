// distpack check: an installed application's files against their distributives.
#pragma once

#include "UCommandLine.h"

namespace distpack {

struct TCheckOptions {
    TAppOptions App;
    std::string StrongKey;
    bool Restore = false, Json = false;
};
int Check(const TCheckOptions& o);
void AddCheck(TCommandLine& line);

}  // namespace distpack
