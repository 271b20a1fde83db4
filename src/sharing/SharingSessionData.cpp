/*
 * Archives a SharingSessionData as a keyed archive, restores it, and resets it. Optional strings
 * are written either as a string or as a null object, and read back as none when the stored value
 * is not a string. The share type is read as a 64-bit integer and narrowed. clearSingleSignOnData
 * snapshots the object, resets its fields and compares the two with operator==, so the change
 * handler fires at most once per reset, and only if something changed.
 */
#include "sharing/SharingSessionData.h"

#include <limits>

namespace {

// A missing value is still written under its key, as a null object, so every key exists in the
// archive.
void encodeOptString(plat::KeyedArchiver& coder, const char* key,
                     const SharingSessionData::OptString& s) {
    if (s)
        coder.encodeString(key, *s);
    else
        coder.encodeObject(key, nullptr);
}

// A missing key, a null object or any non-string value all come back as none.
SharingSessionData::OptString decodeOptString(const plat::KeyedUnarchiver& coder, const char* key) {
    const plat::Value v = coder.decodeValue(key);
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

// Values outside the 32-bit range give 0: for example, 2147483648 reads as 0, not as a wrapped
// negative number.
std::int32_t decodeInt32(const plat::KeyedUnarchiver& coder, const char* key) {
    const std::int64_t v = coder.decodeInt(key);
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// No handler can be set yet, so this reset never calls one.
SharingSessionData::SharingSessionData() {
    clearSingleSignOnData();
}

SharingSessionData SharingSessionData::initWithCoder(const plat::KeyedUnarchiver& coder) {
    SharingSessionData d;
    d.videoPath_ = decodeOptString(coder, kVideoPathKey);
    d.imagePath_ = decodeOptString(coder, kImagePathKey);
    d.shareType_ = decodeInt32(coder, kSharingModeKey);
    d.isSingleSignOnActive_ = coder.decodeBool(kSingleSignOnKey);
    d.isFacebookRetry_ = coder.decodeBool(kFacebookRetryKey);
    d.fbDescription_ = decodeOptString(coder, kFbDescriptionKey);
    d.ytTitle_ = decodeOptString(coder, kYtTitleKey);
    d.ytDescription_ = decodeOptString(coder, kYtDescriptionKey);
    d.youtubeVideoUrl_ = decodeOptString(coder, kYtVideoUrlKey);
    d.youtubeVideoSwfUrl_ = decodeOptString(coder, kYtVideoSwfUrlKey);
    d.youtubeVideoThumbUrl_ = decodeOptString(coder, kYtThumbUrlKey);
    return d;
}

void SharingSessionData::encodeWithCoder(plat::KeyedArchiver& coder) const {
    encodeOptString(coder, kVideoPathKey, videoPath_);
    encodeOptString(coder, kImagePathKey, imagePath_);
    coder.encodeInt(kSharingModeKey, shareType_);
    coder.encodeBool(kSingleSignOnKey, isSingleSignOnActive_);
    coder.encodeBool(kFacebookRetryKey, isFacebookRetry_);
    encodeOptString(coder, kFbDescriptionKey, fbDescription_);
    encodeOptString(coder, kYtTitleKey, ytTitle_);
    encodeOptString(coder, kYtDescriptionKey, ytDescription_);
    encodeOptString(coder, kYtVideoUrlKey, youtubeVideoUrl_);
    encodeOptString(coder, kYtVideoSwfUrlKey, youtubeVideoSwfUrl_);
    encodeOptString(coder, kYtThumbUrlKey, youtubeVideoThumbUrl_);
}

void SharingSessionData::clearSingleSignOnData() {
    // The copy carries no handler, because ChangeHandler's copy constructor leaves fn empty.
    const SharingSessionData before = *this;
    shareType_ = 0;
    isSingleSignOnActive_ = false;
    isFacebookRetry_ = false;
    fbDescription_.reset();
    videoPath_.reset();
    imagePath_.reset();
    ytTitle_.reset();
    ytDescription_.reset();
    youtubeVideoSwfUrl_.reset();
    youtubeVideoThumbUrl_.reset();
    // One notification covers the whole reset. youtubeVideoUrl_ is left untouched here.
    if (onChange_.fn && !(before == *this)) onChange_.fn();
}

// Compares all eleven data fields. The change handler takes no part.
bool SharingSessionData::operator==(const SharingSessionData& o) const {
    return videoPath_ == o.videoPath_ && imagePath_ == o.imagePath_ && shareType_ == o.shareType_ &&
           isSingleSignOnActive_ == o.isSingleSignOnActive_ &&
           isFacebookRetry_ == o.isFacebookRetry_ && fbDescription_ == o.fbDescription_ &&
           ytTitle_ == o.ytTitle_ && ytDescription_ == o.ytDescription_ &&
           youtubeVideoUrl_ == o.youtubeVideoUrl_ && youtubeVideoSwfUrl_ == o.youtubeVideoSwfUrl_ &&
           youtubeVideoThumbUrl_ == o.youtubeVideoThumbUrl_;
}
