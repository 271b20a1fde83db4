/*
 * Pings the primary host while the proxy fallback is active, and turns the fallback off when the
 * ping gets an HTTP success. A policy function installed through setPingPolicy supplies the
 * minimum interval between pings and the debug mode; with none installed, a default-constructed
 * PingPolicy is used. pingUrl chooses the debug or normal path on the current primary host and
 * adds the app's scheme, version, debug flag and device identifier as a query. The check time is
 * recorded right after sending, so the interval counts from the send and not from the answer.
 */
#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "platform/Clock.h"
#include "platform/Device.h"

// The fallback's ping: a request to the primary host that, answered, switches the fallback off.

namespace {

std::function<VQHttpProxyHelper::PingPolicy()>& policySlot() {
    static std::function<VQHttpProxyHelper::PingPolicy()> policy;
    return policy;
}

// Calls the installed provider on every use, so a changed interval or debug mode takes effect at
// the next check.
VQHttpProxyHelper::PingPolicy pingPolicy() {
    return policySlot() ? policySlot()() : VQHttpProxyHelper::PingPolicy{};
}

}  // namespace

void VQHttpProxyHelper::setPingPolicy(std::function<PingPolicy()> policy) {
    policySlot() = std::move(policy);
}

std::string VQHttpProxyHelper::pingUrl() {
    const bool debug = pingPolicy().debugMode;
    const std::string base =
        VQSettings::current().primaryHost +
        (debug ? "/rest/Chattercrew/v1/testPing" : "/rest/Chattercrew/v1/ping");
    return VQURLUtils::urlStringWithParameters(
        base, VQURLUtils::createQueryStringFromPairs({
                  {"appname", VQUtils::appURLScheme()},
                  {"v", VQUtils::appVersion()},
                  {"dm", debug ? "1" : "0"},
                  {"did", plat::Device::current().uniqueIdentifier},
              }));
}

void VQHttpProxyHelper::checkIfPrimaryAddressReachable() {
    if (!isProxyFallbackActive()) return;
    const double interval = pingPolicy().interval;
    // The negated comparison also returns when the elapsed time exactly equals the interval.
    if (!(plat::now() - lastPrimaryPingCheck() > interval)) return;
    auto request = VQAsyncHttpRequest::initWithURL(pingUrl(), "GET", false);
    request->setIsContentTypeJSON(false);
    request->setTimeoutInterval(60);
    request->setCallback([](VQAsyncHttpRequest& r) {
        if (r.isHTTPSuccess())
            setProxyFallbackActive(false);
        else
            saveProxyState();
    });
    VQAsyncHttpRequest::sendRequest(std::move(request));
    setLastPrimaryPingCheckToNow();
}
