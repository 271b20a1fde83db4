#pragma once
// A data folder, virtual clock, recording URL opener and in-memory keyring for every test of the
// YouTube side, the fake Google on 127.0.0.1 and a GoogleSignIn pointed at it; the browser is
// played by consentInBrowser.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "FakeGoogle.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/SecureStore.h"
#include "platform/URLOpener.h"
#include "sharing/youtube/GoogleSignIn.h"
#include "sharing/youtube/YouTubeUploader.h"

namespace fake_google {

class GoogleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(YM_TEST_DATA_DIR) + "/sharing/" + info->test_suite_name() + "." +
              info->name();
        plat::removeItem(dir);
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(800000000.0)));
        plat::Paths::configureDataDir(dir);
        plat::Paths::prepareFolders(nullptr);
        auto opener = std::make_unique<plat::RecordingURLOpener>();
        urls = opener.get();
        plat::URLOpener::install(std::move(opener));
        auto store = std::make_unique<plat::MemorySecureStore>();
        keyring = store.get();
        plat::SecureStore::install(std::move(store));
        signIn = std::make_unique<GoogleSignIn>(settings());
    }
    void TearDown() override {
        uploader.reset();
        signIn.reset();
        plat::HttpClient::shared().cancelAll();
        plat::URLOpener::install(nullptr);
        plat::SecureStore::install(nullptr);
        plat::RunLoop::uninstall();
    }
    GoogleServiceSettings settings(const std::string& uploadBase = {}) {
        GoogleServiceSettings s;
        s.clientId = FakeGoogle::kClientId;
        s.clientSecret = FakeGoogle::kClientSecret;
        s.authorizationUrl = google.base() + "/o/oauth2/v2/auth";
        s.tokenUrl = google.base() + "/token";
        s.revocationUrl = google.base() + "/revoke";
        s.uploadUrl =
            (uploadBase.empty() ? google.base() : uploadBase) + "/upload/youtube/v3/videos";
        return s;
    }

    // Plays the user's browser: opens the consent page the app asked for and follows Google's
    // redirect back to the app's loopback address. Answers the loopback page's status.
    int consentInBrowser() {
        EXPECT_FALSE(urls->openedURLs.empty());
        if (urls->openedURLs.empty()) return 0;
        return fake_google::browse(google.base(), urls->openedURLs.back(),
                                   [] { plat::RunLoop::main().runOnce(0); })
            .status;
    }

    GoogleSignIn::Result signInThroughBrowser() {
        std::optional<GoogleSignIn::Result> result;
        signIn->signIn(false, [&](GoogleSignIn::Result r) { result = r; });
        EXPECT_EQ(consentInBrowser(), 200);
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(GoogleSignIn::Result{});
    }

    // A video of random bytes (from `seed`) in the data folder; kept in videoBytes.
    std::string writeVideo(std::size_t bytes, const std::string& name = "AR_Video.mp4",
                           std::uint64_t seed = 7) {
        std::string data(bytes, '\0');
        plat::seedRandom(seed);
        for (auto& c : data) c = static_cast<char>(plat::random() & 0xFF);
        const std::string path = plat::joinPath(dir, name);
        std::ofstream(path, std::ios::binary) << data;
        videoBytes = data;
        return path;
    }

    std::string dir;
    FakeGoogle google;
    plat::RecordingURLOpener* urls = nullptr;
    plat::MemorySecureStore* keyring = nullptr;
    std::unique_ptr<GoogleSignIn> signIn;
    std::unique_ptr<YouTubeUploader> uploader;
    std::string videoBytes;
};

}  // namespace fake_google
