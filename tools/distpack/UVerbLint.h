// distpack lint: every reason found before shipping that would make an application's
// start-up fail or go wrong.
#pragma once

#include "UCommandLine.h"

namespace distpack {

struct TLintOptions {
    TAppOptions App;
    bool Json = false;
};
int Lint(const TLintOptions& o);
void AddLint(TCommandLine& line);

}  // namespace distpack
