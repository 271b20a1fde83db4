// The promotion server's grid answer (and the cached copy of it, read the same way) as the
// promotion library takes it: JSON text, then the catalogue's groups, items and pages in both
// orientations, the settings it carries and the news in it (whose picture downloads go nowhere).
// The JSON reader itself must write back what it read as JSON that reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNews.h"
#include "Classes/Utils/VQCallLog.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Http.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {

void expect(bool ok) {
    if (!ok) std::abort();
}

void setUpOnce() {
    static bool done = [] {
        char tmpl[] = "/tmp/ym-fuzz-grid-XXXXXX";
        const std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp/ym-fuzz-grid";
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(800000000.0)));
        plat::Paths::configureDataDir(dir);
        plat::UserDefaults::resetStandard(plat::joinPath(dir, "defaults.plist"));
        plat::Device::configureClass("phone-hd");
        // Nothing may leave this computer. The answer names pictures to fetch (news) anywhere:
        // every exchange goes through a proxy on 127.0.0.1:9, where connections are refused,
        // and the promotion hosts are there too.
        for (const char* name :
             {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
            ::setenv(name, "http://127.0.0.1:9", 1);
        ::unsetenv("NO_PROXY");
        ::unsetenv("no_proxy");
        VQSettings s = VQSettings::defaults();
        s.primaryHost = "http://127.0.0.1:9";
        s.alternateHost = "http://127.0.0.1:9";
        VQSettings::setCurrent(s);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setUpOnce();
    VQCallLog::clear();
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto value = plat::parseJson(text)) {
        const std::string written = plat::toJson(*value);
        const auto again = plat::parseJson(written);
        expect(again.has_value());
        expect(plat::toJson(*again) == written);
    }

    ZedaVeveDizu grid;
    grid.updateAppsGridWithJSONStr(text, false);
    expect(grid.hasGroups());
    for (bool landscape : {false, true}) {
        grid.setLandscapeOrientation(landscape);
        const int pages = grid.getGroupCount();
        expect(pages >= 0);
        std::size_t shown = 0;
        for (int p = 0; p < pages; ++p) {
            const auto items = grid.getGridItemsForPage(p);
            expect(items.has_value());
            expect(grid.appsGridGroupForPage(p) != nullptr);
            shown += items->size();
        }
        expect(!grid.getGridItemsForPage(pages).has_value());
        expect(grid.appsGridGroupForPage(pages) == nullptr);
        expect(grid.homeGroup() >= 0 && (pages == 0 || grid.homeGroup() < pages));
        expect(shown <= grid.getGridItems().size());
    }
    (void)grid.genericUrlParameters();
    // Whatever the answer started (picture downloads) ends with it.
    VQAsyncHttpRequest::cancelAllRequests();
    plat::HttpClient::shared().cancelAll();
    VQNews::setSharedNews(nullptr);
    return 0;
}
