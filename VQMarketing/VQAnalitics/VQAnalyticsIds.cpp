#include "VQAnalitics/VQAnalyticsIds.h"

#include "Classes/Utils/VQCallLog.h"
#include "platform/Device.h"
#include "platform/UserDefaults.h"

std::string VQAnalyticsIds::getAnalyticsId() {
    VQCallLog::record("VQAnalyticsIds.getAnalyticsId");
    const char* key = plat::Device::isTablet() ? "analytics_key_tablet" : "analytics_key_phone";
    return plat::UserDefaults::standard().stringForKey(key);
}
