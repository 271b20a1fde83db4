#pragma once
// The usage-analytics application key: one for the tablet interface idiom, one for every other
// device. They come from the promotion settings (VQSettings), which the server shares.
#include <string>

class VQAnalyticsIds {
  public:
    static std::string getAnalyticsId();
};
