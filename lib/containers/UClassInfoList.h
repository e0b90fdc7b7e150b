// TClassInfoList: the creatable classes of a type library, in library order (filled by
// ExtractClassesInfo of UComUtils).
#pragma once

#include "UComUtils.h"
#include "UContainerKinds.h"

struct TClassInfoSimpleContainerTraits {
    using Item = TClassInfo;
    static constexpr const char* kUnit = kBasicContUnit;
    static int Compare(const TClassInfo& a, const TClassInfo& b) {
        int r = std::memcmp(&a.CLSID, &b.CLSID, sizeof(GUID));
        if (r != 0) return r < 0 ? -1 : 1;
        return CompareStrOrdinal(a.ClassName, b.ClassName);
    }
};
using TClassInfoSimpleContainer = TListContainer<TClassInfoSimpleContainerTraits>;
using TClassInfoSimpleContainerInitialItemHolder = TClassInfoSimpleContainer::InitialItemHolder;

class TClassInfoList : public TClassInfoSimpleContainer {};

// Shut-down of the class-information list: releases its shared default item.
inline void ReleaseClassInfoListHolder() noexcept { TClassInfoSimpleContainerInitialItemHolder::Release(); }
