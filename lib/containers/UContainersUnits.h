// The units whose shared container state lib/containers keeps, in start-up order: the
// basic containers' initial-item holder and that of UComUtils' class-info list.
#pragma once

#include "UBasicCont.h"
#include "UClassInfoList.h"
#include "UUnits.h"

inline constexpr TUnitEntry kContainersUnits[] = {
    {"UBasicCont", nullptr, UBasicCont_Finalize},
    {"UComUtils", nullptr, ReleaseClassInfoListHolder},
};
