/*
 * Logs the call, then returns the current settings' tablet key on tablets and the phone key
 * elsewhere.
 */
#include "VQAnalitics/VQAnalyticsIds.h"

#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Utils/VQCallLog.h"
#include "platform/Device.h"

std::string VQAnalyticsIds::getAnalyticsId() {
    VQCallLog::record("VQAnalyticsIds.getAnalyticsId");
    const VQSettings& s = VQSettings::current();
    return plat::Device::isTablet() ? s.analyticsKeyTablet : s.analyticsKeyPhone;
}
