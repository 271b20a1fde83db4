/*
 * Tells the promotion server about a video uploaded to YouTube. registrationURL gathers the device
 * and application fields, signs them with registrationSignature and builds the request address.
 * registerUploadedVideo posts the video's resource to that address and reports the HTTP status, or
 * 0 when the request cannot be sent.
 */
#include <cstdio>
#include <map>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/Grid/VQAppsGridItem.h"
#include "platform/Device.h"
#include "sharing/ShareMainView.h"

// Registering a video uploaded to YouTube with the promotion server (a signed address, the
// video's resource as the body).

std::string ShareMainView::registrationSignature(
    const std::string& deviceWord, const std::string& appname, const std::string& videoUrl,
    const std::string& did, const std::string& lc, const std::string& v, const std::string& model,
    const std::string& addOns, const std::string& signingConstant) {
    // This is a SHA-1 over the fields joined with no separator, in this fixed order and ending
    // with the signing constant; reordering, adding or dropping a field changes every signature.
    return VQURLUtils::sha1StringWithString("YouTube" + deviceWord + appname + videoUrl + did + lc +
                                            v + model + addOns + signingConstant);
}

std::string ShareMainView::registrationURL(const std::string& videoUrl) {
    std::map<std::string, std::string> p;
    // The apps grid's push parameters are used when a grid exists; otherwise the same five fields
    // are collected here. Reading p[...] below for a key the grid lacks inserts an empty string
    // and uses it.
    if (VQAppsGrid::hasSharedAppsGrid()) {
        for (const auto& [k, v] : VQAppsGrid::sharedAppsGrid()->genericPushParameters()) p[k] = v;
    } else {
        p["appname"] = VQAppsGridItem::getAppURLScheme();
        p["did"] = plat::Device::current().uniqueIdentifier;
        p["lc"] = VQLocalizationLib::getUserLanguageSetting();
        p["v"] = VQAppsGridItem::getAppVersion();
        p["model"] = VQUIDeviceHardware::platform();
    }
    const std::string device = plat::Device::isTablet() ? "iPad" : "iPhone";
    // addOns is empty but is still signed and sent as its own query field.
    const std::string addOns;
    const std::string sig =
        registrationSignature(device, p["appname"], videoUrl, p["did"], p["lc"], p["v"], p["model"],
                              addOns, VQSettings::current().registrationSigningConstant);
    // The application's URL scheme goes into the path, not the query, and is encoded on its own.
    const std::string base =
        VQSettings::current().primaryHost + "/rest/Chattercrew/v1/video/register-upload/YouTube/" +
        device + "/" + VQURLUtils::URL_UTF8EncodedString(VQAppsGridItem::getAppURLScheme()) + "/";
    return VQURLUtils::urlStringWithParameters(
        base, VQURLUtils::createQueryStringFromPairs({{"videoUrl", videoUrl},
                                                      {"did", p["did"]},
                                                      {"lc", p["lc"]},
                                                      {"v", p["v"]},
                                                      {"model", p["model"]},
                                                      {"addOns", addOns},
                                                      {"sig", sig}}));
}

void ShareMainView::registerUploadedVideo(const std::string& videoUrl, const std::string& entry,
                                          std::function<void(int status)> done) {
    auto request = VQAsyncHttpRequest::initWithURL(registrationURL(videoUrl), "POST", true);
    request->setIsContentTypeJSON(false);
    // The completion is shared so that both the response callback and the failed-send path below
    // can reach it.
    auto heard = std::make_shared<std::function<void(int)>>(std::move(done));
    request->setCallback([heard](VQAsyncHttpRequest& r) {
        // Chatter only: the status and the address without its query (no device id).
        const std::string url = r.urlStr().substr(0, r.urlStr().find('?'));
        std::fprintf(stderr, "asyncGAERequestFinished: %d %s\n", r.httpStatus(), url.c_str());
        if (*heard) (*heard)(r.httpStatus());
    });
    // A send that cannot start reports status 0 to the completion.
    if (!VQAsyncHttpRequest::sendRequestWithBody(std::move(request), entry) && *heard) (*heard)(0);
}
