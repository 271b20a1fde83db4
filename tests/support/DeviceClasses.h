#pragma once
// The three device classes as a GoogleTest parameter, and test names GoogleTest accepts for them.

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline auto deviceClasses() {
    return ::testing::Values("phone", "phone-hd", "tablet");
}

// "phone-hd" -> "phone_hd": test names hold letters, digits and underscores only.
struct DeviceClassName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string n = info.param;
        for (char& c : n)
            if (c == '-') c = '_';
        return n;
    }
};

}  // namespace testsupport
