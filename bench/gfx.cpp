// Costs of the graphics layer: composing the screen, decoding and encoding frames.
#include <benchmark/benchmark.h>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/View.h"
#include "platform/Window.h"

using namespace plat;

namespace {

// Builds a w-by-h image and fills every pixel with a 32-bit word whose top byte is 0xff, with the
// low bytes of x, y and x^y below it. For example, x=3 and y=5 give 0xff030506.
std::shared_ptr<Image> gradient(int w, int h, double scale) {
    auto img = std::make_shared<Image>(w, h, scale);
    for (int y = 0; y < h; ++y) {
        // Rows start stride bytes apart, which need not be w*4, so each row's pointer is
        // recomputed from the stride. Only the first w words of a row are written.
        auto* row = reinterpret_cast<std::uint32_t*>(img->mutableData() + y * img->stride());
        for (int x = 0; x < w; ++x)
            row[x] = 0xff000000u | (std::uint32_t(x & 0xff) << 16) |
                     (std::uint32_t(y & 0xff) << 8) | std::uint32_t((x ^ y) & 0xff);
    }
    return img;
}

// Argument 1 gives a tablet at scale 1 with a 768x1024 screen. Any other value returns a
// default-constructed DeviceInfo.
DeviceInfo deviceFor(int which) {
    DeviceInfo d;
    if (which == 1) {
        d.idiom = InterfaceIdiom::Tablet;
        d.scale = 1;
        d.screenSize = {768, 1024};
    }
    return d;
}

// A full-screen character frame plus a few controls, as on the main screen.
void BM_RenderMainScreen(benchmark::State& state) {
    DeviceInfo d = deviceFor(int(state.range(0)));
    Device::setCurrent(d);
    Window w(WindowBackend::Headless, "bench");
    // The frame is sized in pixels as screen size times scale. For the tablet case, 768*1 by
    // 1024*1 gives a 768x1024 image.
    auto frame =
        gradient(int(d.screenSize.width * d.scale), int(d.screenSize.height * d.scale), d.scale);
    auto* iv =
        w.rootView().addSubview(std::make_unique<ImageView>(Rect({0, 0}, d.screenSize), frame));
    iv->setContentMode(ContentMode::ScaleAspectFit);
    for (int i = 0; i < 4; ++i) {
        // The four buttons are 60 wide and start 70 apart, at x = 0, 70, 140 and 210, along the
        // top of the frame.
        auto* b = w.rootView().addSubview(std::make_unique<Button>(Rect(i * 70.0, 0, 60, 60)));
        b->setBackgroundImage(gradient(120, 120, 2.0));
    }
    auto* l = w.rootView().addSubview(std::make_unique<Label>(Rect(0, 60, 60, 20)));
    l->setText("10");
    // All views are built before the loop, so only render() is timed. DoNotOptimize on the
    // returned data keeps the work from being dropped.
    for (auto _ : state) benchmark::DoNotOptimize(w.render().data());
}
// Arg 0 runs the default DeviceInfo and Arg 1 the tablet.
BENCHMARK(BM_RenderMainScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodePngFrame(benchmark::State& state) {
    // The PNG is encoded once, outside the loop, so each iteration times only the decode.
    std::string png = gradient(640, 960, 2.0)->pngData();
    for (auto _ : state) benchmark::DoNotOptimize(Image::decodeData(png, 2.0));
}
BENCHMARK(BM_DecodePngFrame)->Unit(benchmark::kMillisecond);

void BM_EncodeJpegFrame(benchmark::State& state) {
    auto img = gradient(320, 480, 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(img->jpegData(0.8));
}
BENCHMARK(BM_EncodeJpegFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
