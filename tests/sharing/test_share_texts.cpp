// Texts the share flow builds from outside input (mail bodies, link templates), the upload
// registration's signature against a worked example and against the real promotion server, and
// the sharing session saved as it changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Classes/Dependencies/VQSettings.h"
#include "PromoServer.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/ShareText.h"
#include "sharing/SharingSessionData.h"

namespace {

// Each row gives a server template, a value and the expected address. Only `%@` is replaced, and
// only its first occurrence: row three keeps its second `%@`. The value is percent-encoded, so a
// space becomes %20, & becomes %26 and % becomes %25. A template without `%@` comes back
// unchanged.
TEST(ShareTexts, LinkTemplatesGetTheirOnePlaceholderAsPlainEncodedText) {
    struct Case {
        const char* linkTemplate;
        const char* value;
        const char* expected;
    } cases[] = {
        {"https://fb.example/%@/like", "velquin", "https://fb.example/velquin/like"},
        // Format directives from the server stay text; they are never interpreted.
        {"https://fb.example/%s%n%x/%@", "velquin", "https://fb.example/%s%n%x/velquin"},
        {"https://fb.example/?id=%@&ref=%@", "a b&c", "https://fb.example/?id=a%20b%26c&ref=%@"},
        {"https://fb.example/page", "velquin", "https://fb.example/page"},
        {"%@", "%n", "%25n"},
    };
    // Streaming the template into the failure message names the row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(share::fillLinkTemplate(c.linkTemplate, c.value), c.expected) << c.linkTemplate;
}

// The only override is fbLikeLink, which answers with whatever the test last stored in `link`, so
// each step below can change the server's template without installing a new object.
struct LikeLink : ShareServices {
    std::string link;
    std::string fbLikeLink() const override { return link; }
};

TEST(ShareTexts, TheLikePromptsAddressFillsTheServersLinkAsText) {
    // The raw pointer is taken before ownership moves into install, so the test can keep editing
    // `link` on the installed object; it must not be used after install(nullptr) below.
    auto owned = std::make_unique<LikeLink>();
    LikeLink* services = owned.get();
    ShareServices::install(std::move(owned));
    // `%@` becomes the page name, while `%s%n` after it stays literal text, which is the same rule
    // fillLinkTemplate follows above.
    services->link = "https://promo.example/pages/facebook?page=%@&ref=%s%n";
    EXPECT_EQ(ShareMainView::likeAddress(),
              "https://promo.example/pages/facebook?page=velquin&ref=%s%n");
    services->link = "https://promo.example/pages/facebook";
    EXPECT_EQ(ShareMainView::likeAddress(), "https://promo.example/pages/facebook");
    services->link = "0";  // none: the page's own address
    EXPECT_EQ(ShareMainView::likeAddress(), "https://www.facebook.com/velquin");
    // Installing nullptr removes this double, so later tests do not read its link.
    ShareServices::install(nullptr);
}

// linkParagraph escapes &, <, > and " the same way in the href and in the visible text. It returns
// an empty string for anything that is not an http or https address, including an address with a
// space.
TEST(ShareTexts, MailHtmlEscapesOutsideTextAndKeepsOnlyWebLinks) {
    EXPECT_EQ(share::linkParagraph("https://youtu.be/x?a=1&b=<2>"),
              "<p><a href=\"https://youtu.be/x?a=1&amp;b=&lt;2&gt;\">"
              "https://youtu.be/x?a=1&amp;b=&lt;2&gt;</a></p>");
    // A non-web scheme yields nothing at all rather than an escaped paragraph, so the mail never
    // carries a link for it.
    EXPECT_EQ(share::linkParagraph("javascript:alert(1)"), "");
    EXPECT_EQ(share::linkParagraph("file:///etc/passwd"), "");
    // The quote becomes &quot;, so it cannot close the href attribute and start another one.
    EXPECT_EQ(share::linkParagraph("https://a.example/\"onmouseover=x"),
              "<p><a href=\"https://a.example/&quot;onmouseover=x\">"
              "https://a.example/&quot;onmouseover=x</a></p>");
    EXPECT_EQ(share::linkParagraph("http:// spaced"), "");

    // sanitizedPromoHTML keeps p, b and an `a` whose href is a web address, and escapes every
    // other tag as text. It drops attributes from p, leaves an existing &amp; alone instead of
    // escaping it twice, and escapes stray < and & as well as an unclosed `<b`.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p>Made with <b>Yulemimic</b> &amp; love</p>",
         "<p>Made with <b>Yulemimic</b> &amp; love</p>"},
        {"<script>steal()</script>", "&lt;script&gt;steal()&lt;/script&gt;"},
        {"<p onclick=\"x()\">hi</p>", "<p>hi</p>"},
        {"<a href=\"https://promo.example/get?a=1&amp;b=2\">get</a>",
         "<a href=\"https://promo.example/get?a=1&amp;b=2\">get</a>"},
        {"<a href=\"javascript:x()\">bad</a>", "&lt;a href=&quot;javascript:x()&quot;&gt;bad</a>"},
        {"<img src=x onerror=y>", "&lt;img src=x onerror=y&gt;"},
        {"1 < 2 & 3", "1 &lt; 2 &amp; 3"},
        {"<b", "&lt;b"},
    };
    // The input is streamed so that a failure names its row.
    for (const Case& c : cases) EXPECT_EQ(share::sanitizedPromoHTML(c.in), c.out) << c.in;
}

// The signature takes nine strings. The first expectation pins the exact digest for one set, and
// the iPad call shows that changing only the first field changes it. The loop then appends "x" to
// each field in turn, including the empty eighth one, to show that every field feeds the digest.
TEST(UploadRegistration, TheSignatureMatchesAWorkedExampleAndChangesWithEveryField) {
    const std::string url = "https://youtu.be/dQw4w9WgXcQ";
    const std::string sig = ShareMainView::registrationSignature(
        "iPhone", "yulemimic", url, "0f8c2a1e-did", "en", "1.0", "iPhone3,1", "", "k3v8yq2mzt5");
    EXPECT_EQ(sig, "6098b727eaee18a4ca1a17f09a8a021985b5ec70");
    EXPECT_EQ(ShareMainView::registrationSignature("iPad", "yulemimic", url, "0f8c2a1e-did", "en",
                                                   "1.0", "iPhone3,1", "", "k3v8yq2mzt5"),
              "0ad37b893450ce1e4a0ab939aafc4f8a2821209d");
    // The order matches the call above, so f[0] through f[8] map one-to-one onto the nine
    // parameters.
    const std::vector<std::string> base = {"iPhone", "yulemimic", url, "0f8c2a1e-did", "en",
                                           "1.0",    "iPhone3,1", "",  "k3v8yq2mzt5"};
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::vector<std::string> f = base;
        f[i] += "x";
        EXPECT_NE(ShareMainView::registrationSignature(f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                                                       f[7], f[8]),
                  sig)
            << "field " << i;
    }
}

// Each test gets a private directory, a run loop on a virtual clock, a phone device class, and a
// real PromoServer on a free port running in its own thread. The app's settings are pointed at
// that server only after it is ready, and TearDown restores them before stopping it.
class RegistrationAgainstTheServer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and remove_all clears anything an
        // earlier run left behind.
        dir = std::filesystem::temp_directory_path() /
              ("ym-share-registration-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
        plat::Device::configureClass("phone");
        plat::Paths::configureDataDir((dir / "app").string());
        promo::ServerOptions o;
        // Port 0 lets the system choose a free port; bind returns the port it chose, and that port
        // is used for the hosts below.
        o.port = 0;
        o.databasePath = (dir / "promo.sqlite").string();
        o.logPath = (dir / "requests.log").string();
        o.threads = 4;
        server = std::make_unique<promo::PromoServer>(std::move(o));
        port = server->bind();
        // run blocks until stop, so it gets its own thread, and waitUntilReady holds the test back
        // until the server accepts requests.
        thread = std::thread([this] { server->run(); });
        server->waitUntilReady();
        // The previous settings are kept so that TearDown can put them back for other tests.
        saved = VQSettings::current();
        VQSettings s = VQSettings::defaults();
        // Both hosts point at the local server, so neither the first choice nor the fallback sends
        // a registration anywhere else.
        s.primaryHost = s.alternateHost = "http://127.0.0.1:" + std::to_string(port);
        VQSettings::setCurrent(s);
    }
    void TearDown() override {
        VQSettings::setCurrent(saved);
        // stop makes run return on the server thread, which is why join can follow it.
        server->stop();
        thread.join();
        plat::RunLoop::uninstall();
        std::filesystem::remove_all(dir);
    }
    // The call posts the registration and then pumps the main run loop until the completion has
    // stored a non-negative status. Because the run loop's clock is virtual, the 30-second limit
    // is measured on the steady clock. On timeout the method returns -1.
    int registerVideo(const std::string& url) {
        int status = -1;
        ShareMainView::registerUploadedVideo(url, R"({"kind":"youtube#video","id":"dQw4w9WgXcQ"})",
                                             [&](int s) { status = s; });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (status < 0 && std::chrono::steady_clock::now() < end) {
            plat::RunLoop::main().runOnce(0);
            // A millisecond's sleep keeps the wait from spinning hot while the server thread
            // works.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return status;
    }
    std::filesystem::path dir;
    std::unique_ptr<promo::PromoServer> server;
    std::thread thread;
    int port = 0;
    VQSettings saved;
};

TEST_F(RegistrationAgainstTheServer, TheServerAcceptsTheSignedRegistration) {
    // registrationURL is checked for the path and for the empty addOns field before the same
    // address is posted for real.
    const std::string address = ShareMainView::registrationURL("https://youtu.be/dQw4w9WgXcQ");
    EXPECT_NE(address.find("/rest/Chattercrew/v1/video/register-upload/YouTube/iPhone/"),
              std::string::npos);
    EXPECT_NE(address.find("addOns=&"), std::string::npos);  // empty, but sent
    EXPECT_EQ(registerVideo("https://youtu.be/dQw4w9WgXcQ"), 200);

    // Signed with another constant than the server's: refused.
    VQSettings s = VQSettings::current();
    s.registrationSigningConstant = "zzzzzzzzzzz";
    VQSettings::setCurrent(s);
    // The URL and body are the same as in the accepted call, so the signing constant is the only
    // thing behind the 403.
    EXPECT_EQ(registerVideo("https://youtu.be/dQw4w9WgXcQ"), 403);
}

// The handler runs once for each setter call that changes a value. Setting the same value again,
// or clearing data that is already clear, does not run it, and a copy does not inherit it.
TEST(SharingSession, EveryChangeReachesTheOwnerOnceAndCopiesDoNotCarryTheHandler) {
    SharingSessionData s;
    int saves = 0;
    s.setChangeHandler([&] { ++saves; });
    s.setShareType(4);
    s.setVideoPath(std::string("/tmp/v.mp4"));
    s.setIsSingleSignOnActive(true);
    EXPECT_EQ(saves, 3);
    s.setShareType(4);  // unchanged: nothing to save
    EXPECT_EQ(saves, 3);
    // This clears the single sign-on flag set above, so it counts as one change; the second clear
    // finds nothing left to clear.
    s.clearSingleSignOnData();
    EXPECT_EQ(saves, 4);
    s.clearSingleSignOnData();
    EXPECT_EQ(saves, 4);
    // Changing the copy leaves the count at 4, which shows the handler stayed with the original.
    SharingSessionData copy = s;
    copy.setShareType(7);
    EXPECT_EQ(saves, 4);
}

}  // namespace
