// The gallery's outside and stored input. The first byte picks which:
// - even: the promotion server's video lists (JSON, the grid answer's "videoLists" value or the
//   whole answer): every video kept is one that can be shown, none the user reported, and each
//   stores into the user's list and reads back the same;
// - odd: the user's stored list "myMediaList.plist" (a keyed archive) as read at start: what was
//   read is saved and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "gallery/MediaList.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {

void expect(bool ok) {
    if (!ok) std::abort();
}

void setUpOnce() {
    static bool done = [] {
        char tmpl[] = "/tmp/ym-fuzz-gallery-XXXXXX";
        const std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp/ym-fuzz-gallery";
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(800000000.0)));
        plat::Paths::configureDataDir(dir);
        plat::UserDefaults::resetStandard(plat::joinPath(dir, "defaults.plist"));
        return true;
    }();
    (void)done;
}

// A video as the user's list stores it, read back.
void expectStoredTheSame(const MediaInfo& info) {
    plat::KeyedArchiver out;
    out.encodeObject("root", &info);
    const auto bytes = plat::serializePropertyList(out.finish());
    const auto value = plat::parsePropertyList(bytes);
    expect(value.has_value());
    const auto archive = plat::KeyedUnarchiver::fromValue(*value);
    expect(archive.has_value());
    const auto root = archive->decodeObject("root");
    expect(root.has_value());
    expect(MediaInfo::initWithCoder(*root) == info);
}

void serverLists(const std::string& text) {
    const auto json = plat::parseJson(text);
    if (!json) return;
    MediaList& lists = MediaList::sharedMediaList();
    // Either the "videoLists" value itself or the grid answer carrying it.
    lists.updateListWithJson(*json);
    if (json->contains("videoLists")) lists.updateListWithJson((*json)["videoLists"]);
    const auto& flagged = MyMediaList::sharedMyMediaList().mediaReport().flaggedMedia();
    const auto all = lists.mediaArray();
    for (int i = 0; i < 2; ++i) {
        expect(all[i] != nullptr);
        for (const auto& video : *all[i]) {
            expect(video->isValid());
            expect(gallery::isWebAddress(video->mediaUrl));
            expect(gallery::isWebAddress(video->thumbnailUrl));
            expect(!flagged.count(video->videoId));
            expectStoredTheSame(*video);
        }
    }
}

void storedList(const std::string& bytes) {
    const std::string path = MyMediaList::filePath();
    plat::removeItem(path);
    plat::removeItem(path + ".damaged");
    expect(plat::writeFileAtomically(path, bytes));
    auto first = MyMediaList::loadMyMediaList();
    for (const auto& video : *first->myList()) expect(video->isValid());
    expect(MyMediaList::save(*first));
    auto again = MyMediaList::loadMyMediaList();
    expect(again->myList()->size() == first->myList()->size());
    for (std::size_t i = 0; i < first->myList()->size(); ++i)
        expect(*(*again->myList())[i] == *(*first->myList())[i]);
    const auto& rows = first->mediaReport().mediaReportRows();
    const auto& rowsAgain = again->mediaReport().mediaReportRows();
    expect(rows.size() == rowsAgain.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expect(rows[i]->videoId() == rowsAgain[i]->videoId());
        expect(rows[i]->bits() == rowsAgain[i]->bits());
    }
    expect(first->mediaReport().flaggedMedia() == again->mediaReport().flaggedMedia());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    setUpOnce();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    MyMediaList::resetShared();
    MediaList::resetShared();
    if (data[0] % 2 == 0)
        serverLists(rest);
    else
        storedList(rest);
    MyMediaList::resetShared();
    MediaList::resetShared();
    return 0;
}
