// One client start-up of the fleet test: the factory of this program created from the
// bootstrap beside it ("<program>.xml") as an application's start-up creates it. Exit
// code 0 when it initialised, 1 with the message on standard error.
#include "LintraLib_TLB_PREPARED.h"

#include <objbase.h>

#include <cstdio>
#include <exception>

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 0;
    try {
        LintraLib_Initialize();
        LintraFactory();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start-up failed: %s\n", e.what());
        rc = 1;
    }
    LintraLib_FinalizeModule();
    CoUninitialize();
    return rc;
}
