/*
 * Keeps the user's per-video votes and reports and sends the unsent ones in signed batches.
 * MediaReport holds each row twice, in rows_ (order first seen) and in map_ (by id), and keeps
 * flagged ids in flagged_. sendData builds a batch from the dirty rows and remembers each row's
 * revision. batchAnswered marks as sent only the rows whose revision is unchanged, then calls
 * onSent_ so the owner can save. A 403 sets a doubling backoff, a send during a send waits for the
 * answer, and ids the server cannot take are dropped before sending.
 */
#include "gallery/MediaReport.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Json.h"
#include "platform/Log.h"

void MediaReportRow::setThumbUp(bool up, bool down) {
    // Up is checked first, so up and down together record up.
    if (up) {
        thumbUp_ = true;
        thumbDown_ = false;
    } else if (down) {
        thumbUp_ = false;
        thumbDown_ = true;
    } else {
        return;
    }
    dirty_ = true;
    ++revision_;
}

void MediaReportRow::setFlag() {
    flag_ = true;
    dirty_ = true;
    ++revision_;
}

// For example up and unsent gives 2 | 4 = 6.
int MediaReportRow::bits() const {
    return (thumbDown_ ? kThumbDownBit : 0) | (thumbUp_ ? kThumbUpBit : 0) |
           (dirty_ ? kDirtyBit : 0) | (flag_ ? kFlagBit : 0);
}

plat::Value MediaReportRow::wireForm() const {
    return plat::Dict{{"videoId", videoId_},
                      {"up", thumbUp_ ? 1 : 0},
                      {"down", thumbDown_ ? 1 : 0},
                      {"flag", flag_ ? 1 : 0}};
}

MediaReportRow MediaReportRow::initWithCoder(const plat::KeyedUnarchiver& coder) {
    MediaReportRow row(coder.decodeString("videoid"));
    const std::int64_t f = coder.decodeInt("f");
    // A stored row with both vote bits reads as down only.
    row.thumbDown_ = f & kThumbDownBit;
    row.thumbUp_ = (f & kThumbUpBit) && !row.thumbDown_;
    row.dirty_ = f & kDirtyBit;
    row.flag_ = f & kFlagBit;
    return row;
}

void MediaReportRow::encodeWithCoder(plat::KeyedArchiver& coder) const {
    coder.encodeString("videoid", videoId_);
    coder.encodeInt("f", bits());
}

std::shared_ptr<MediaReport> MediaReport::initWithCoder(const plat::KeyedUnarchiver& coder) {
    auto report = std::make_shared<MediaReport>();
    for (const auto& rowCoder : coder.decodeObjects("mr")) {
        // Objects of another class, rows with an empty id and repeated ids are skipped; the first
        // row for an id is kept.
        if (rowCoder.className() != MediaReportRow::kClassName) continue;
        auto row = std::make_shared<MediaReportRow>(MediaReportRow::initWithCoder(rowCoder));
        if (row->videoId().empty() || report->map_.count(row->videoId())) continue;
        report->map_[row->videoId()] = row;
        if (row->flag()) report->flagged_.insert(row->videoId());
        report->rows_.push_back(std::move(row));
    }
    return report;
}

void MediaReport::encodeWithCoder(plat::KeyedArchiver& coder) const {
    std::vector<const plat::Coding*> rows;
    for (const auto& r : rows_) rows.push_back(r.get());
    coder.encodeObjects("mr", rows);
}

void MediaReport::updateMedia(const std::string& videoId, bool thumbUp, bool thumbDown, bool flag) {
    // operator[] inserts an empty entry for a new id, which is filled at once, so map_ never keeps
    // a null row.
    auto& row = map_[videoId];
    if (!row) {
        row = std::make_shared<MediaReportRow>(videoId);
        rows_.push_back(row);
    }
    if (thumbUp || thumbDown) row->setThumbUp(thumbUp, thumbDown);
    // Flags are only ever set, never cleared.
    if (flag) {
        row->setFlag();
        flagged_.insert(videoId);
    }
}

const MediaReportRow* MediaReport::rowFor(const std::string& videoId) const {
    auto it = map_.find(videoId);
    return it == map_.end() ? nullptr : it->second.get();
}

std::size_t MediaReport::dirtyRowCount() const {
    std::size_t n = 0;
    // Each dirty bool adds 0 or 1.
    for (const auto& r : rows_) n += r->dirty();
    return n;
}

std::string MediaReport::bodyFor(const std::vector<const MediaReportRow*>& rows) {
    plat::Array wire;
    for (const auto* r : rows) wire.push_back(r->wireForm());
    return plat::toJson(plat::Dict{{"eventReports", std::move(wire)}});
}

std::string MediaReport::signature(const std::string& did, std::int64_t timestamp,
                                   const std::string& body) {
    // Hashes the prefix "YouTube", the device id, the decimal timestamp, the exact POST body and
    // the signing constant from settings, in that order. Any change to the body after signing
    // changes the hash.
    return VQURLUtils::sha1StringWithString("YouTube" + did + std::to_string(timestamp) + body +
                                            VQSettings::current().reportSigningConstant);
}

std::string MediaReport::urlFor(const std::string& did, std::int64_t timestamp,
                                const std::string& body) {
    // The device id and signature are URL-encoded; the timestamp is plain digits. The URL takes
    // the form primaryHost + kReportPath + "/YouTube/?timestamp=…&did=…&sig=…".
    const std::string query = "timestamp=" + std::to_string(timestamp) +
                              "&did=" + VQURLUtils::URL_UTF8EncodedString(did) + "&sig=" +
                              VQURLUtils::URL_UTF8EncodedString(signature(did, timestamp, body));
    return VQSettings::current().primaryHost + kReportPath + "/YouTube/?" + query;
}

bool MediaReport::isSendableVideoId(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        // The cast keeps std::isalnum from getting a negative char value.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// Takes the row out of rows_ and map_; flaggedMedia() is not touched.
void MediaReport::drop(const std::string& videoId) {
    auto it = map_.find(videoId);
    if (it == map_.end()) return;
    rows_.erase(std::remove(rows_.begin(), rows_.end(), it->second), rows_.end());
    map_.erase(it);
}

void MediaReport::sendData() {
    // A send during a send only sets sendAgain_; batchAnswered decides whether to send again.
    if (sending_) {
        sendAgain_ = true;
        return;
    }
    if (plat::now() < nextSendAllowed_) return;  // the server refused our signature lately
    std::vector<std::string> unsendable;
    // Unsendable ids are collected first and dropped after, because drop erases from rows_ while
    // it is being walked.
    for (const auto& r : rows_)
        if (r->dirty() && !isSendableVideoId(r->videoId())) unsendable.push_back(r->videoId());
    for (const auto& id : unsendable) {
        plat::reportProblem("A vote for the video \"" + id +
                            "\" cannot be sent (not a video id the server knows); it is dropped.");
        drop(id);
    }
    if (!unsendable.empty() && onSent_) onSent_();  // the list file forgets them too
    std::vector<const MediaReportRow*> rows;
    std::vector<std::pair<std::string, std::uint64_t>> sent;
    for (const auto& r : rows_)
        if (r->dirty()) {
            rows.push_back(r.get());
            // The revision is kept so a row changed while this batch is on the way stays dirty
            // after the answer.
            sent.emplace_back(r->videoId(), r->revision());
        }
    if (rows.empty()) return;
    const std::string body = bodyFor(rows);
    const std::string did = plat::Device::current().uniqueIdentifier;
    const auto timestamp = static_cast<std::int64_t>(
        std::floor((plat::now() + plat::kReferenceDateUnixOffset) * 1000));
    auto request = VQAsyncHttpRequest::initWithURL(urlFor(did, timestamp, body), "POST", true);
    request->setTimeoutInterval(kTimeout);
    std::weak_ptr<MediaReport> weak = weak_from_this();
    // The callback holds only a weak pointer, so an answer arriving after the report is gone does
    // nothing. Any HTTP success counts as 200.
    request->setCallback([weak, sent](VQAsyncHttpRequest& r) {
        if (auto self = weak.lock())
            self->batchAnswered(r.isHTTPSuccess() ? 200 : r.httpStatus(), sent);
    });
    sending_ = true;
    // When the request cannot even be started, the rows stay dirty and a later sendData can try
    // again.
    if (!VQAsyncHttpRequest::sendRequestWithBody(std::move(request), body)) sending_ = false;
}

void MediaReport::batchAnswered(int status,
                                const std::vector<std::pair<std::string, std::uint64_t>>& sent) {
    sending_ = false;
    const bool malformed = status == 400 || status == 413;
    if (malformed) {
        // The server will never take this batch: it is dropped, not sent again for ever.
        plat::reportProblem("The promotion server refused " + std::to_string(sent.size()) +
                            " votes as malformed (HTTP " + std::to_string(status) +
                            "); they are dropped.");
    }
    if (status == 403) {
        // The first 403 waits 600 seconds, then 1200, 2400 and so on. The ninth in a row would be
        // 153600, so the wait stays at the 86400 cap.
        backoff_ = backoff_ <= 0 ? kFirstBackoff : std::min(kMaxBackoff, backoff_ * 2);
        nextSendAllowed_ = plat::now() + backoff_;
    } else if (status >= 200 && status < 300) {
        backoff_ = 0;
        nextSendAllowed_ = 0;
    }
    // Malformed batches count as taken, so their rows are marked sent and never retried.
    const bool taken = (status >= 200 && status < 300) || malformed;
    if (taken) {
        for (const auto& [id, revision] : sent) {
            auto it = map_.find(id);
            // A row voted again after the batch was built has a new revision and stays dirty.
            if (it != map_.end() && it->second->revision() == revision)
                it->second->updateSentData();
        }
        if (onSent_) onSent_();
    }
    if (sendAgain_) {
        sendAgain_ = false;
        // After a refusal or another failure the queued send is cleared without retrying; the rows
        // wait for the next sendData.
        if (taken) sendData();
    }
}
