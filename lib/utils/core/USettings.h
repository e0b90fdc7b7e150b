// Build-time settings of the product (set with CMake cache variables).
#pragma once

#ifndef ORVEL_SUPPORT_PHONE
#define ORVEL_SUPPORT_PHONE "8-800-000-00-00"
#endif
#ifndef ORVEL_SUPPORT_WEB
#define ORVEL_SUPPORT_WEB "http://support.orvellib.local"
#endif

// The support line shown under errors the user cannot fix alone.
inline const char* SupportPhone() { return ORVEL_SUPPORT_PHONE; }
inline const char* SupportWeb() { return ORVEL_SUPPORT_WEB; }
