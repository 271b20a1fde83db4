#include "Classes/Dependencies/VQFunNetwork.h"

#include "Classes/Utils/VQCallLog.h"

namespace {

std::string& baseURL() {
    static std::string url = "http://127.0.0.1:8080";
    return url;
}

}  // namespace

std::string VQFunNetwork::getLibVersion() {
    VQCallLog::record("VQFunNetwork.getLibVersion");
    return "1.5";
}

std::string VQFunNetwork::serverBaseURL() {
    return baseURL();
}

void VQFunNetwork::setServerBaseURL(const std::string& url) {
    baseURL() = url;
}
