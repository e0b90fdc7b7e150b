// distpack publish: makes or updates a complete source of distributives (a folder to
// share, serve with a web server or sync to object storage) from an application's
// registry.
#pragma once

#include "UCommandLine.h"

namespace distpack {

struct TPublishOptions {
    std::string AppDir, Target, Bootstrap;
    bool Prune = false;
    bool Json = false;
};
int Publish(const TPublishOptions& o);
void AddPublish(TCommandLine& line);

}  // namespace distpack
