#include "UUnits.h"

namespace {
const TUnitEntry* gUnits = nullptr;
int gStarted = 0;
bool gDone = false;
}

void InitializeUnits(const TUnitEntry* units, int count) {
    if (gUnits) return;
    gUnits = units;
    gStarted = 0;
    try {
        for (; gStarted < count; ++gStarted)
            if (units[gStarted].Initialize) units[gStarted].Initialize();
    } catch (...) {
        FinalizeUnits();
        gUnits = nullptr;
        gDone = false;
        throw;
    }
}

void FinalizeUnits() {
    if (!gUnits || gDone) return;
    gDone = true;
    for (int i = gStarted - 1; i >= 0; --i)
        if (gUnits[i].Finalize) {
            try {
                gUnits[i].Finalize();
            } catch (...) {
            }
        }
}

bool UnitsInitialized() { return gUnits != nullptr && !gDone; }
