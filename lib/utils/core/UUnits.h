// Explicit start-up and shut-down of a module's units. Each library layer lists its units
// in the order they start (TUnitList); a module's table joins those lists, and the units
// stop in the reverse order. Nothing with side effects runs from C++ static
// initialisation, so the order is the table's, not the linker's.
#pragma once

struct TUnitEntry {
    const char* Name;
    void (*Initialize)();  // may be null; may raise (the start-up then fails)
    void (*Finalize)();    // may be null; must not raise
};

// One layer's units, in start-up order.
struct TUnitList {
    const TUnitEntry* Units;
    int Count;
    template <int N>
    constexpr TUnitList(const TUnitEntry (&units)[N]) : Units(units), Count(N) {}
};

// Runs the initialisation of every unit of the lists in order, once. On an error, the
// units already started are stopped again (reverse order) and the error passes on.
void InitializeUnits(const TUnitList* lists, int count);
template <int N>
void InitializeUnits(const TUnitList (&lists)[N]) {
    InitializeUnits(lists, N);
}
// Runs the finalisation of the started units in reverse order, once.
void FinalizeUnits();
bool UnitsInitialized();

// A library's table. Its entry point only keeps the table: loading the library runs no
// unit (no library load, OLE initialisation or thread under the loader lock). The units
// start on the first call that needs them, once, from whichever thread makes it; a call
// from another thread meanwhile waits for that start-up.
void SetModuleUnits(const TUnitList* lists, int count);
// Starts the kept table when it has not started; raises the failure of a unit's start-up
// (a later call tries again).
void StartModuleUnits();

// With the environment variable ORVEL_UNIT_JOURNAL naming a file, every unit's start and
// stop appends a line "<module file name> start|stop <unit>" to it: what loading and
// unloading a module did, for the tests that show it.
extern const char kUnitJournalVariable[];
