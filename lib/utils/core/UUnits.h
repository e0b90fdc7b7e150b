// Explicit start-up and shut-down of a module's units. A module lists its units in
// the order they start; they stop in the reverse order. Nothing with side effects
// runs from C++ static initialisation, so the order is the table's, not the linker's.
#pragma once

struct TUnitEntry {
    const char* Name;
    void (*Initialize)();  // may be null; may raise (the module then fails to load)
    void (*Finalize)();    // may be null; must not raise
};

// Runs the initialisation of every unit in order, once. On an error, the units already
// started are stopped again (reverse order) and the error passes on.
void InitializeUnits(const TUnitEntry* units, int count);
// Runs the finalisation of the started units in reverse order, once.
void FinalizeUnits();
bool UnitsInitialized();
