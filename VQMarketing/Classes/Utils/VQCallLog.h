#pragma once
// A trace of the calls made into the promotion library's operations that have no server
// behind them yet ("Class.operation", oldest first). Tests read it to check call order.
#include <string>
#include <vector>

class VQCallLog {
  public:
    static void record(const std::string& call);
    static std::vector<std::string> entries();
    static void clear();
};
