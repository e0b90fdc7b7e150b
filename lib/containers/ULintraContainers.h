// The factory's tables, and the shut-down of their shared default items.
#pragma once

#include "UClassInfoList.h"
#include "UGUIDStrHash.h"
#include "UNoCaseStrStrHashContainers.h"
#include "UStrGUIDHash.h"
#include "UStrHandleHash.h"
#include "UStrIntfHashContainers.h"
#include "UStrLintraFileInfoHashContainers.h"

// Releases the default items of the factory's tables (part of ULintra's shut-down).
inline void ReleaseLintraContainerHolders() noexcept {
    TGUIDStrHashContainerInitialItemHolder::Release();
    TStrHandleHashContainerInitialItemHolder::Release();
    TStrGUIDHashContainerInitialItemHolder::Release();
    TStrIntfHashContainerInitialItemHolder::Release();
    TStrLintraFileInfoHashContainerInitialItemHolder::Release();
    TNoCaseStrStrHashContainerInitialItemHolder::Release();
}
