/*
 * Keeps two shared objects. MyMediaList holds the user's liked videos and a MediaReport of votes
 * and flags; it is loaded from a keyed archive on first use and saved when the report has sent
 * data, on termination when changes are unsaved, or through save. MediaList holds the server's top
 * and new lists, parsed from JSON with flagged videos removed. Votes go through
 * MyMediaList::updateMedia, which notifies observers, records the vote and edits the list;
 * mediaArray hands out top, new and the user's list in that order.
 */
#include "gallery/MediaList.h"

#include <algorithm>

#include "Classes/Dependencies/VQUtils.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

// An empty id when the key is missing or its value is not a string.
std::string videoIdOf(const plat::Notification& n) {
    auto it = n.userInfo.find("videoId");
    if (it == n.userInfo.end()) return {};
    const auto* id = std::any_cast<std::string>(&it->second);
    return id ? *id : std::string();
}

void postVideoNotification(const std::string& name, const std::string& videoId) {
    plat::Notification n;
    n.name = name;
    n.userInfo["videoId"] = videoId;
    plat::NotificationCenter::defaultCenter().post(std::move(n));
}

namespace {

// Created lazily by the shared accessors; resetShared destroys the object, so the next access
// builds or reloads a new one.
std::unique_ptr<MyMediaList>& sharedMy() {
    static std::unique_ptr<MyMediaList> list;
    return list;
}

std::unique_ptr<MediaList>& sharedLists() {
    static std::unique_ptr<MediaList> lists;
    return lists;
}

// A null list is ignored; firstOnly stops after the first match, otherwise every duplicate is
// removed.
void removeById(MediaArray* list, const std::string& videoId, bool firstOnly) {
    if (!list) return;
    for (auto it = list->begin(); it != list->end();) {
        if ((*it)->videoId == videoId) {
            it = list->erase(it);
            if (firstOnly) return;
        } else {
            ++it;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The user's list

MyMediaList::MyMediaList() : myList_(std::make_shared<MediaArray>()) {
    adoptReport(std::make_shared<MediaReport>());
    // Votes made since the last save survive a quit (the gallery saves when it closes too).
    terminateObservation_ = plat::NotificationCenter::defaultCenter().observe(
        plat::kAppWillTerminate, [this](const plat::Notification&) {
            // Saving only when unsaved_ avoids rewriting the file when nothing changed.
            if (unsaved_) save(*this);
        });
}

MyMediaList::~MyMediaList() = default;

void MyMediaList::adoptReport(std::shared_ptr<MediaReport> report) {
    mediaReport_ = std::move(report);
    // What the server took is written down at once, so it is not sent again after a restart.
    mediaReport_->setOnSent([this] { save(*this); });
}

MyMediaList& MyMediaList::sharedMyMediaList() {
    if (!sharedMy()) sharedMy() = loadMyMediaList();
    return *sharedMy();
}

void MyMediaList::resetShared() {
    sharedMy().reset();
}

std::string MyMediaList::filePath() {
    return VQUtils::documentsPath(kFileName);
}

std::unique_ptr<MyMediaList> MyMediaList::loadMyMediaList() {
    // A missing or unreadable file, or a root of another class, gives an empty list with a fresh
    // report.
    auto list = std::make_unique<MyMediaList>();
    plat::StoredPlist::State state;
    auto archive = plat::KeyedUnarchiver::fromStoredFile(filePath(), &state);
    if (!archive) return list;
    auto root = archive->decodeObject(kRootKey);
    if (!root || root->className() != kClassName) return list;
    for (const auto& coder : root->decodeObjects("ml")) {
        if (coder.className() != MediaInfo::kClassName) continue;
        auto info = std::make_shared<MediaInfo>(MediaInfo::initWithCoder(coder));
        // Entries of other classes or records failing isValid are skipped.
        if (info->isValid()) list->myList_->push_back(std::move(info));
    }
    if (auto report = root->decodeObject("mr");
        report && report->className() == MediaReport::kClassName)
        list->adoptReport(MediaReport::initWithCoder(*report));
    return list;
}

bool MyMediaList::save(MyMediaList& list) {
    plat::KeyedArchiver archiver;
    archiver.encodeObject(kRootKey, &list);
    // unsaved_ stays set on failure, so the termination handler tries again.
    if (!archiver.writeToFile(filePath())) {
        plat::reportProblem("Could not save the gallery's list of liked videos to " + filePath());
        return false;
    }
    list.unsaved_ = false;
    return true;
}

void MyMediaList::encodeWithCoder(plat::KeyedArchiver& coder) const {
    std::vector<const plat::Coding*> items;
    for (const auto& m : *myList_) items.push_back(m.get());
    coder.encodeObjects("ml", items);
    coder.encodeObject("mr", mediaReport_.get());
}

void MyMediaList::updateMedia(const MediaInfoPtr& video, bool thumbUp, bool thumbDown, bool flag) {
    if (!video) return;
    // Only votes post the thumbed notification; a flag alone does not.
    if (thumbUp || thumbDown)
        plat::NotificationCenter::defaultCenter().post(kMediaThumbedNotification, video);
    mediaReport_->updateMedia(video->videoId, thumbUp, thumbDown, flag);
    unsaved_ = true;
    // A thumb up puts the video first unless it is already listed, and ends there; a thumb down or
    // flag removes only the first match.
    if (thumbUp) {
        const bool present = std::any_of(myList_->begin(), myList_->end(), [&](const auto& m) {
            return m->videoId == video->videoId;
        });
        if (!present) myList_->insert(myList_->begin(), video);
        return;
    }
    if (thumbDown || flag) removeById(myList_.get(), video->videoId, true);
}

void MyMediaList::removeFromList(const std::string& videoId) {
    const std::size_t before = myList_->size();
    removeById(myList_.get(), videoId, false);
    if (myList_->size() != before) unsaved_ = true;
}

void MyMediaList::sendData() {
    mediaReport_->sendData();
}

// ---------------------------------------------------------------------------------------------
// The shared lists

MediaList& MediaList::sharedMediaList() {
    if (!sharedLists()) sharedLists() = std::make_unique<MediaList>();
    return *sharedLists();
}

void MediaList::resetShared() {
    sharedLists().reset();
}

MediaArrayPtr MediaList::parseList(const std::optional<plat::Array>& list) {
    auto out = std::make_shared<MediaArray>();
    // No array gives an empty list; non-object entries and records failing isValid are dropped.
    if (!list) return out;
    for (const auto& entry : *list) {
        auto info = MediaInfo::fromServer(entry);
        if (info && info->isValid()) out->push_back(std::make_shared<MediaInfo>(std::move(*info)));
    }
    return out;
}

void MediaList::filterArray(MediaArray& list, const std::set<std::string>& ids) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const MediaInfoPtr& m) { return ids.count(m->videoId) > 0; }),
               list.end());
}

void MediaList::updateListWithJson(const plat::Value& json) {
    const plat::Dict empty;
    // A non-object JSON is read as having no lists, so both lists are replaced by empty ones.
    const plat::Dict& lists = json.isDict() ? json.asDict() : empty;
    auto fresh = parseList(VQJSONArrayExt::getArrayFromJSONDict(lists, "newList"));
    auto top = parseList(VQJSONArrayExt::getArrayFromJSONDict(lists, "topList"));
    const auto& flagged = MyMediaList::sharedMyMediaList().mediaReport().flaggedMedia();
    // Videos the user flagged never come back from a later server list.
    filterArray(*fresh, flagged);
    filterArray(*top, flagged);
    top_ = std::move(top);
    new_ = std::move(fresh);
}

bool MediaList::isDataReady() const {
    // Ready when either server list has at least one video; the user's list does not count.
    return (top_ && !top_->empty()) || (new_ && !new_->empty());
}

void MediaList::removeMedia(const std::string& videoId) {
    removeById(top_.get(), videoId, false);
    removeById(new_.get(), videoId, false);
    removeMediaFromMyList(videoId);
}

void MediaList::removeMediaFromMyList(const std::string& videoId) {
    MyMediaList::sharedMyMediaList().removeFromList(videoId);
}

std::array<MediaArrayPtr, 3> MediaList::mediaArray() const {
    return {top_, new_, MyMediaList::sharedMyMediaList().myList()};
}
