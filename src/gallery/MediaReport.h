#pragma once
// The user's votes and reports: one row per video the user acted on, kept with the user's list
// and sent to the promotion server in one signed batch ("report-event") when the gallery opens
// and closes. A row stays unsent until the server has taken it (a 2xx answer); a row that
// changed while its batch was on the way stays unsent too, so the change goes with the next
// batch. Everything runs on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/PropertyList.h"
#include "platform/Value.h"

class MediaReportRow : public plat::Coding {
  public:
    static constexpr const char* kClassName = "MediaReportRow";
    // Bits of the archived "f".
    static constexpr int kThumbDownBit = 1, kThumbUpBit = 2, kDirtyBit = 4, kFlagBit = 8;

    explicit MediaReportRow(std::string videoId) : videoId_(std::move(videoId)) {}

    // Up wins over down; either makes the row dirty; neither changes nothing.
    void setThumbUp(bool up, bool thumbDown);
    void setFlag();
    void updateSentData() { dirty_ = false; }

    const std::string& videoId() const { return videoId_; }
    bool thumbUp() const { return thumbUp_; }
    bool thumbDown() const { return thumbDown_; }
    bool flag() const { return flag_; }
    bool dirty() const { return dirty_; }
    // Counts every change (not stored): a batch marks a row sent only if it is unchanged.
    std::uint64_t revision() const { return revision_; }

    int bits() const;
    // {"videoId": id, "up": 0/1, "down": 0/1, "flag": 0/1}
    plat::Value wireForm() const;

    static MediaReportRow initWithCoder(const plat::KeyedUnarchiver& coder);
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

  private:
    std::string videoId_;
    bool thumbUp_ = false, thumbDown_ = false, flag_ = false, dirty_ = false;
    std::uint64_t revision_ = 0;
};

class MediaReport : public plat::Coding, public std::enable_shared_from_this<MediaReport> {
  public:
    static constexpr const char* kClassName = "MediaReport";
    static constexpr const char* kReportPath = "/rest/Chattercrew/v1/video/report-event";
    static constexpr double kTimeout = 60.0;

    MediaReport() = default;
    static std::shared_ptr<MediaReport> initWithCoder(const plat::KeyedUnarchiver& coder);
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

    // Records a vote (a later one replaces an earlier one) and a report.
    void updateMedia(const std::string& videoId, bool thumbUp, bool thumbDown, bool flag);

    // Sends the unsent rows in one batch; nothing when there are none. While a batch is on the
    // way a new send waits for its answer and then sends what is still unsent.
    //
    // Rows the server could never take (a video id outside [A-Za-z0-9_-], at most 64) are
    // dropped before sending, and a batch the server refuses as malformed (400, 413) is dropped
    // too, each logged once, so one bad row does not hold back every later vote. A refused
    // signature (403: this build's signing constant is not the server's) keeps the rows and waits
    // before the next try: kFirstBackoff, doubling up to kMaxBackoff.
    void sendData();
    static bool isSendableVideoId(const std::string& videoId);
    static constexpr double kFirstBackoff = 600;
    static constexpr double kMaxBackoff = 86400;
    // No batch goes out before this time (the reference-date clock); 0: any time.
    double nextSendAllowed() const { return nextSendAllowed_; }
    bool isSending() const { return sending_; }
    std::size_t dirtyRowCount() const;

    // The batch's parts (tests check them against the server's rules).
    static std::string bodyFor(const std::vector<const MediaReportRow*>& rows);
    static std::string signature(const std::string& did, std::int64_t timestamp,
                                 const std::string& body);
    static std::string urlFor(const std::string& did, std::int64_t timestamp,
                              const std::string& body);

    // Called after a batch was taken by the server (the owner saves the rows' new state).
    void setOnSent(std::function<void()> f) { onSent_ = std::move(f); }

    const std::vector<std::shared_ptr<MediaReportRow>>& mediaReportRows() const { return rows_; }
    const std::map<std::string, std::shared_ptr<MediaReportRow>>& mediaReportMap() const {
        return map_;
    }
    const std::set<std::string>& flaggedMedia() const { return flagged_; }
    const MediaReportRow* rowFor(const std::string& videoId) const;

  private:
    void batchAnswered(int status, const std::vector<std::pair<std::string, std::uint64_t>>& sent);
    void drop(const std::string& videoId);

    std::vector<std::shared_ptr<MediaReportRow>> rows_;
    std::map<std::string, std::shared_ptr<MediaReportRow>> map_;
    std::set<std::string> flagged_;
    bool sending_ = false, sendAgain_ = false;
    double nextSendAllowed_ = 0, backoff_ = 0;
    std::function<void()> onSent_;
};
