#pragma once
// Shared set-up for the animation and recorder tests: a throw-away bundle and data folder, a
// phone-hd device, the main run loop on a virtual clock, a fresh shared recorder and a seeded
// random source. Frame i of a test folder is a JPEG of 2*(i+1) x 2 pixels, so a shown image
// tells which frame it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/SoundAnimation.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"
#include "recording/AnimRecording.h"

namespace animtest {

// Logs every callback an animation sends.
struct LogDelegate : SoundAnimationDelegate {
    void animationDidFinish(SoundAnimation* a) override {
        finished.push_back(a);
        finishTimes.push_back(plat::now());
    }
    void animationPlaySound(const std::string& path) override {
        sounds.push_back(path);
        soundTimes.push_back(plat::now());
    }
    bool respondsToAnimationPlaySound() const override { return responds; }
    void animationWillPlayFrame(SoundAnimation* a) override {
        willPlay.push_back(a->currentFrame());
    }

    bool responds = true;
    std::vector<SoundAnimation*> finished;
    std::vector<double> finishTimes;
    std::vector<std::string> sounds;
    std::vector<double> soundTimes;
    std::vector<int> willPlay;
};

class AnimFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ym-anim-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        plat::Device::configureClass("phone-hd");
        plat::Paths::configureDataDir(root + "/data");
        plat::Paths::setBundle(root + "/bundle");
        auto clock = std::make_unique<plat::VirtualClock>();
        vclock = clock.get();
        plat::RunLoop::install(std::make_unique<plat::RunLoop>(std::move(clock)));
        AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
        SoundAnimation::clearStaticContent();
        SoundAnimation::enableImageCache(true);
        SoundAnimation::setAnimationStartImagePath({});
        SoundAnimation::getAnimationsFolder();
        plat::seedRandom(12345);
    }

    void TearDown() override {
        AnimRecording::setSharedRecording(nullptr);
        SoundAnimation::clearStaticContent();
        plat::RunLoop::uninstall();
        plat::removeItem(root);
    }

    // A frame folder in the bundle's animations folder; answers the frame paths in order.
    std::vector<std::string> makeFolder(const std::string& folder, int n,
                                        const std::string& animations = "AnimationsSanta/",
                                        const std::string& ext = "jpg") {
        const std::string dir = plat::joinPath(root + "/bundle", animations + folder);
        plat::createDirectories(dir);
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s_%03d.%s", folder.c_str(), i, ext.c_str());
            const std::string p = plat::joinPath(dir, name);
            writeFrame(p, 2 * (i + 1), 2);
            paths.push_back(p);
        }
        return paths;
    }

    static void writeFrame(const std::string& path, int w, int h,
                           plat::Color c = {0.8, 0.1, 0.1, 1}) {
        plat::Image img(w, h, 1.0);
        {
            plat::Canvas canvas(img);
            canvas.clear(c);
        }
        if (plat::pathExtension(path) == "png")
            img.writePNG(path);
        else
            img.writeJPEG(path, 0.9);
    }

    std::string makeSound(const std::string& name) {
        const std::string dir = root + "/bundle/SoundsSanta";
        plat::createDirectories(dir);
        const std::string p = plat::joinPath(dir, name + ".wav");
        plat::writeFileAtomically(p, "RIFF");
        return p;
    }

    // Which test frame an image is (-1 for none).
    static int frameOf(const plat::ImagePtr& img) { return img ? img->pixelWidth() / 2 - 1 : -1; }

    void tick(int n = 1) { plat::RunLoop::main().advance(0.1 * n); }
    double now() const { return plat::now(); }
    AnimRecording& rec() { return AnimRecording::sharedRecording(); }

    std::string root;
    plat::VirtualClock* vclock = nullptr;
};

}  // namespace animtest
