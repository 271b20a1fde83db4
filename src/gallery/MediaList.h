#pragma once
// The gallery's lists: the "Top" and "New" lists the promotion server sends with the app grid
// ("videoLists"), and the user's own list of liked videos with the user's votes and reports,
// kept in "myMediaList.plist" in the documents folder (a keyed archive). Notifications tell the
// gallery's parts about votes, reports and videos that went away. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "gallery/MediaInfo.h"
#include "gallery/MediaReport.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"

// Notification names. "mediaThumbed" carries the MediaInfoPtr as its object; the others carry
// {"videoId": std::string} as user information.
inline constexpr const char* kMediaThumbedNotification = "mediaThumbed";
inline constexpr const char* kMediaThumbedDownNotification = "mediaThumbedDown";
inline constexpr const char* kMediaFlaggedNotification = "mediaFlaggedAdInapropriate";
inline constexpr const char* kMediaUnaccessibleNotification = "mediaUnaccesible";
inline constexpr const char* kItemViewedNotification = "itemViewed";

// The video id carried by a gallery notification ("" when none).
std::string videoIdOf(const plat::Notification& n);
void postVideoNotification(const std::string& name, const std::string& videoId);

class MyMediaList : public plat::Coding {
  public:
    static constexpr const char* kClassName = "MyMediaList";
    static constexpr const char* kFileName = "myMediaList.plist";
    static constexpr const char* kRootKey = "kMediaList";

    MyMediaList();
    ~MyMediaList() override;

    // Read from the file on first use; lives for the process.
    static MyMediaList& sharedMyMediaList();
    // Forgets the shared list, so the next use reads the file again (tests, a new data folder).
    static void resetShared();
    // The stored list, or an empty one when the file is missing, damaged or holds nothing.
    static std::unique_ptr<MyMediaList> loadMyMediaList();
    static std::string filePath();
    // Writes the list atomically; false when it could not be written.
    static bool save(MyMediaList& list);

    // Records a vote or a report: a vote up puts the video at the front of the user's list
    // (once), a vote down or a report takes it out.
    void updateMedia(const MediaInfoPtr& video, bool thumbUp, bool thumbDown, bool flag);
    // Takes a video out of the user's list (every copy).
    void removeFromList(const std::string& videoId);
    // Sends the unsent votes and reports.
    void sendData();
    // Whether something changed since the file was last written.
    bool hasUnsavedChanges() const { return unsaved_; }

    const MediaArrayPtr& myList() const { return myList_; }
    MediaReport& mediaReport() { return *mediaReport_; }
    const MediaReport& mediaReport() const { return *mediaReport_; }

    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

  private:
    void adoptReport(std::shared_ptr<MediaReport> report);

    MediaArrayPtr myList_;
    std::shared_ptr<MediaReport> mediaReport_;
    bool unsaved_ = false;
    plat::NotificationCenter::Observation terminateObservation_;
};

class MediaList {
  public:
    static MediaList& sharedMediaList();
    static void resetShared();

    // Rebuilds the Top and New lists from the server's "videoLists" value (a non-object counts
    // as absent); reported videos are left out.
    void updateListWithJson(const plat::Value& json);
    // The valid videos of a server list, in its order; entries that are not objects or lack a
    // required field are skipped.
    static MediaArrayPtr parseList(const std::optional<plat::Array>& list);
    static bool isEmpty(const std::string& text) { return gallery::isBlank(text); }
    static void filterArray(MediaArray& list, const std::set<std::string>& ids);

    // True when the Top or the New list has a video.
    bool isDataReady() const;
    void removeMedia(const std::string& videoId);
    void removeMediaFromMyList(const std::string& videoId);
    // Top, New and the user's list (the very list the user's list object holds); the first two
    // are null before the first update.
    std::array<MediaArrayPtr, 3> mediaArray() const;

  private:
    MediaArrayPtr top_, new_;
};
