/*
 * Reports the library version, logging each query, and reads or overrides the promotion server's
 * base URL through the shared settings.
 */
#include "Classes/Dependencies/VQFunNetwork.h"

#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Utils/VQCallLog.h"

std::string VQFunNetwork::getLibVersion() {
    VQCallLog::record("VQFunNetwork.getLibVersion");
    return "1.5";
}

std::string VQFunNetwork::serverBaseURL() {
    return VQSettings::current().primaryHost;
}

void VQFunNetwork::setServerBaseURL(const std::string& url) {
    VQSettings::setCommandLineHosts(url);
}
