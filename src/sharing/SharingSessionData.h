#pragma once
// What a share in progress needs to continue after the application was left for a Facebook
// login and started again by the login's return address. Stored as a keyed archive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/PropertyList.h"

class SharingSessionData : public plat::Coding {
  public:
    // Keys of the archived fields, in the order they are written.
    static constexpr const char* kVideoPathKey = "VideoPathKey";
    static constexpr const char* kImagePathKey = "ImagePathKey";
    static constexpr const char* kSharingModeKey = "sharingModeKey";
    static constexpr const char* kSingleSignOnKey = "singleSignOnKey";
    static constexpr const char* kFacebookRetryKey = "facebookRetryKey";
    static constexpr const char* kFbDescriptionKey = "kFbDescriptionKey";
    static constexpr const char* kYtTitleKey = "kYtTitleKey";
    static constexpr const char* kYtDescriptionKey = "kYtDescriptionKey";
    static constexpr const char* kYtVideoUrlKey = "kYtVideoUrlKey";
    static constexpr const char* kYtVideoSwfUrlKey = "kYtVideoSwfUrlKey";
    static constexpr const char* kYtThumbUrlKey = "kYtThumbUrlKey";
    static constexpr const char* kClassName = "SharingSessionData";

    using OptString = std::optional<std::string>;

    SharingSessionData();  // an empty session
    // Reads every field; missing keys give none, 0 or false.
    static SharingSessionData initWithCoder(const plat::KeyedUnarchiver& coder);
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

    // Forgets the share in progress; the YouTube link is kept.
    void clearSingleSignOnData();

    const OptString& videoPath() const { return videoPath_; }
    void setVideoPath(OptString v) { assign(videoPath_, std::move(v)); }
    const OptString& imagePath() const { return imagePath_; }
    void setImagePath(OptString v) { assign(imagePath_, std::move(v)); }
    std::int32_t shareType() const { return shareType_; }
    void setShareType(std::int32_t t) { assign(shareType_, t); }
    bool isSingleSignOnActive() const { return isSingleSignOnActive_; }
    void setIsSingleSignOnActive(bool b) { assign(isSingleSignOnActive_, b); }
    bool isFacebookRetry() const { return isFacebookRetry_; }
    void setIsFacebookRetry(bool b) { assign(isFacebookRetry_, b); }
    const OptString& fbDescription() const { return fbDescription_; }
    void setFbDescription(OptString v) { assign(fbDescription_, std::move(v)); }
    const OptString& ytTitle() const { return ytTitle_; }
    void setYtTitle(OptString v) { assign(ytTitle_, std::move(v)); }
    const OptString& ytDescription() const { return ytDescription_; }
    void setYtDescription(OptString v) { assign(ytDescription_, std::move(v)); }
    const OptString& youtubeVideoUrl() const { return youtubeVideoUrl_; }
    void setYoutubeVideoUrl(OptString v) { assign(youtubeVideoUrl_, std::move(v)); }
    const OptString& youtubeVideoSwfUrl() const { return youtubeVideoSwfUrl_; }
    void setYoutubeVideoSwfUrl(OptString v) { assign(youtubeVideoSwfUrl_, std::move(v)); }
    const OptString& youtubeVideoThumbUrl() const { return youtubeVideoThumbUrl_; }
    void setYoutubeVideoThumbUrl(OptString v) { assign(youtubeVideoThumbUrl_, std::move(v)); }

    // Called after every change of a field (not for a setter that leaves the value as it was):
    // the owner saves the session then, so a share in progress survives a crash or a kill as
    // well as a normal termination. Not copied with the data, and not part of equality.
    void setChangeHandler(std::function<void()> handler) { onChange_.fn = std::move(handler); }

    bool operator==(const SharingSessionData& o) const;

  private:
    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        if (onChange_.fn) onChange_.fn();
    }
    // Copies and assignments leave the handler where it was.
    struct ChangeHandler {
        std::function<void()> fn;
        ChangeHandler() = default;
        ChangeHandler(const ChangeHandler&) {}
        ChangeHandler& operator=(const ChangeHandler&) { return *this; }
    };
    ChangeHandler onChange_;
    OptString videoPath_;
    OptString imagePath_;
    std::int32_t shareType_ = 0;
    bool isSingleSignOnActive_ = false;
    bool isFacebookRetry_ = false;
    OptString fbDescription_;
    OptString ytTitle_;
    OptString ytDescription_;
    OptString youtubeVideoUrl_;
    OptString youtubeVideoSwfUrl_;
    OptString youtubeVideoThumbUrl_;
};
