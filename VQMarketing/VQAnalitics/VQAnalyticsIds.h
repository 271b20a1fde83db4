#pragma once
// The usage-analytics application key: one for the tablet interface idiom, one for every other
// device. The keys are issued by the analytics service and are not part of the source: they
// come from the user defaults "analytics_key_tablet" and "analytics_key_phone" (absent: no key,
// so no analytics session is started).
#include <string>

class VQAnalyticsIds {
  public:
    static std::string getAnalyticsId();
};
