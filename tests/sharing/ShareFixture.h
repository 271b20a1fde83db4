#pragma once
// The Santa app for the share flow's tests: the share services the test gives, the photo library
// and mail composer as recording stand-ins, and the app started and past its intro; a
// performance recorded and stopped brings the share menu up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "character/SantaHarness.h"
#include "platform/MailComposer.h"
#include "platform/PhotoLibrary.h"
#include "sharing/ShareServices.h"

namespace share_test {

class ShareFixture : public ::testing::Test {
  protected:
    // Installs `services` and the stand-ins, then starts the app.
    void startApp(std::unique_ptr<ShareServices> services, santa_test::Options options = {}) {
        ShareServices::install(std::move(services));
        auto photos = std::make_unique<plat::RecordingPhotoLibrary>();
        library = photos.get();
        plat::PhotoLibrary::install(std::move(photos));
        auto mail = std::make_unique<plat::RecordingMailComposer>();
        composer = mail.get();
        plat::MailComposer::install(std::move(mail));
        h = std::make_unique<santa_test::SantaHarness>(options);
        h->finishIntro();
    }
    void TearDown() override {
        h.reset();
        ShareServices::install(nullptr);
        plat::PhotoLibrary::install(nullptr);
        plat::MailComposer::install(nullptr);
    }
    int run(const std::string& script) {
        std::string error;
        const int rc = h->run(script, &error);
        lastError = error;
        return rc;
    }
    // Records a short performance and stops it: the share menu comes up.
    void recordAndStop() {
        ASSERT_EQ(run("button record\n" + santa_test::tapAt(santa_test::kHead) +
                      "wait 2\nbutton record\nwait 0.5\n"),
                  0)
            << lastError;
        ASSERT_NE(h->santa().preshare(), nullptr);
    }

    plat::RecordingPhotoLibrary* library = nullptr;
    plat::RecordingMailComposer* composer = nullptr;
    std::unique_ptr<santa_test::SantaHarness> h;
    std::string lastError;
};

}  // namespace share_test
