#pragma once
// Network-activity indicators: a signed counter of running network exchanges under a class-wide
// lock; the indicator shows while the counter is above zero. The library and the application
// each keep their own counter.
#include <mutex>

class VQNetworkActivityIndicator {
  public:
    static void init();  // counter to 0, indicator hidden
    static void on();
    static void off();
    static int count();
    static bool isVisible() { return count() > 0; }
};

class NetworkActivityIndicator {
  public:
    static void init();
    static void on();
    static void off();
    static int count();
    static bool isVisible() { return count() > 0; }
};
