// yulemimic-assets: draws the Santa character's frames, still photos and control pictures and
// synthesises its sounds into a bundle folder.
//
//   yulemimic-assets --out DIR [--class phone|phone-hd|tablet] [--sounds] [--controls]
//                    [--jobs N] [--part K/N] [--only FOLDER]
//   yulemimic-assets --sheet DIR --out BUNDLE   (contact sheets of an existing bundle)
//   yulemimic-assets --dedupe --out BUNDLE      (hard-link identical frames)
//
// With neither --class, --sounds nor --controls it makes everything. Output is deterministic.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Art.h"
#include "Sheet.h"
#include "character/SantaCatalogue.h"
#include "character/SantaLayout.h"

namespace fs = std::filesystem;

namespace {

bool gPreviewPng = false;  // --png: write PNG instead of JPEG (for looking at frames)

// index and count go to folderScene as the frame number and the folder's frame count; still photos
// use 0 and 1.
struct Job {
    std::string folder;  // empty for a still photo
    std::string name;    // frame file stem or still photo name
    int index = 0, count = 1;
};

// Design units map to pixels by the class's design scale times the device's pixels per point. The
// horizontal design offset is scaled the same way.
art::Target targetFor(const SantaDeviceArt& d) {
    double pxPerPoint = d.scale;
    double s = SantaLayout::designScale(d.deviceClass) * pxPerPoint;
    double ox = SantaLayout::designOffsetX(d.deviceClass) * pxPerPoint;
    return {d.pixelWidth, d.pixelHeight, s, ox};
}

int gQuality = 0;  // --quality: overrides the class's JPEG quality

int qualityFor(const SantaDeviceArt& d) {
    if (gQuality > 0) return gQuality;
    // Chosen for no visible blocking at each size while the three classes stay well under 60 MB.
    switch (d.deviceClass) {
        case SantaDeviceClass::Phone:
            return 76;
        case SantaDeviceClass::PhoneHd:
            return 68;
        case SantaDeviceClass::Tablet:
            return 64;
    }
    // Reached only when deviceClass holds none of the three enumerators.
    return 75;
}

// Catalogue folders with their drawn frame counts come first, then every ordinary gift, then every
// money gift, each with kGiftFrames frames. This order fixes the job order and so the --part
// split.
std::vector<std::pair<std::string, int>> allFolders() {
    std::vector<std::pair<std::string, int>> out;
    for (auto& f : SantaCatalogue::kFolders) out.emplace_back(std::string(f.folder), f.framesDrawn);
    for (auto g : SantaCatalogue::kOrdinaryGifts)
        out.emplace_back(std::string(g), SantaCatalogue::kGiftFrames);
    for (auto g : SantaCatalogue::kMoneyGifts)
        out.emplace_back(std::string(g), SantaCatalogue::kGiftFrames);
    return out;
}

// Lists the jobs, keeps this process's share and renders it on jobs threads. Returns false if any
// file could not be written.
bool makeClass(const fs::path& out, const SantaDeviceArt& d, int jobs, const std::string& only,
               int part, int parts) {
    fs::path animDir = out / std::string(d.animationsFolder);
    fs::path stillDir = out / std::string(d.stillPhotosFolder);
    std::vector<Job> work;
    for (auto& [folder, n] : allFolders()) {
        // --only limits the work to one folder, and further down it also skips the still photos.
        if (!only.empty() && folder != only) continue;
        fs::path dir = animDir / folder;
        fs::create_directories(dir);
        // Drop frames left over from a longer version of the folder.
        for (auto& e : fs::directory_iterator(dir)) {
            std::string stem = e.path().stem().string();
            auto us = stem.rfind('_');
            // The index is the number after the last underscore; atoi gives 0 for text that is not
            // a number.
            int idx = us == std::string::npos ? -1 : std::atoi(stem.c_str() + us + 1);
            // A file is removed when its stem lacks the folder's prefix or its index is n or more,
            // so a rerun with fewer frames leaves none behind. Removal errors are ignored.
            if (stem.rfind(folder + "_", 0) != 0 || idx >= n) {
                std::error_code ec;
                fs::remove(e.path(), ec);
            }
        }
        for (int i = 0; i < n; ++i) {
            char name[64];
            // Names are the folder, an underscore and the index zero-padded to kFrameIndexDigits.
            // The 64-byte buffer truncates longer names.
            std::snprintf(name, sizeof name, "%s_%0*d", folder.c_str(),
                          SantaCatalogue::kFrameIndexDigits, i);
            work.push_back({folder, name, i, n});
        }
    }
    if (only.empty()) {
        fs::create_directories(stillDir);
        for (auto s : SantaCatalogue::kStillPhotos) work.push_back({"", std::string(s), 0, 1});
    }
    // This process's share when the work is split between several (--part k/n).
    std::vector<Job> mine;
    // Round-robin split: job k goes to part k % parts, so --part 1/3 takes jobs 1, 4, 7 and so on.
    // With parts = 1, every job is kept.
    for (size_t k = 0; k < work.size(); ++k)
        if (int(k % parts) == part) mine.push_back(work[k]);
    work.swap(mine);
    art::Target t = targetFor(d);
    int q = qualityFor(d);
    // next hands out each job index, and any thread whose write fails clears ok.
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&] {
        // next++ is atomic, so no two workers get the same k. Each worker stops once the counter
        // passes the end.
        for (size_t k; (k = next++) < work.size();) {
            const Job& j = work[k];
            art::Scene scene = j.folder.empty() ? art::stillPhotoScene(j.name)
                                                : art::folderScene(j.folder, j.index, j.count);
            cairo_surface_t* s = art::renderScene(scene, t);
            fs::path p = j.folder.empty() ? stillDir / (j.name + ".jpg")
                                          : animDir / j.folder / (j.name + ".jpg");
            // --png changes the extension on p itself, so the error message shows the .png path.
            // Still photos use quality 88; frames use the class quality.
            bool written = gPreviewPng ? art::writePng(s, p.replace_extension(".png").string())
                                       : art::writeJpeg(s, p.string(), j.folder.empty() ? 88 : q);
            if (!written) {
                std::fprintf(stderr, "cannot write %s\n", p.c_str());
                ok = false;
            }
            cairo_surface_destroy(s);
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is also a worker, so --jobs N starts N−1 extra threads.
    for (int k = 1; k < jobs; ++k) threads.emplace_back(worker);
    worker();
    for (auto& th : threads) th.join();
    return ok;
}

// Frames that came out byte-identical (a present's first frames, held poses) become hard links
// to one file, so the bundle stores each picture once.
bool dedupe(const fs::path& out) {
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file() && e.path().extension() == ".jpg") files.push_back(e.path());
    // Sorting makes the kept file of each group the first path in sorted order, the same on every
    // run.
    std::sort(files.begin(), files.end());
    std::map<std::pair<uintmax_t, uint64_t>, fs::path> seen;
    size_t linked = 0;
    for (auto& f : files) {
        std::FILE* in = std::fopen(f.c_str(), "rb");
        // A file that cannot be opened stops the whole pass with failure; links already made stay.
        if (!in) return false;
        std::string bytes;
        char buf[65536];
        for (size_t r; (r = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.append(buf, r);
        std::fclose(in);
        // Files are grouped by byte size and a hash of their contents. The first file with a key
        // becomes the link target for later files with the same key.
        auto key = std::make_pair(uintmax_t(bytes.size()), art::hashName(bytes));
        auto it = seen.find(key);
        if (it == seen.end()) {
            seen.emplace(key, f);
            continue;
        }
        std::error_code ec;
        // Files already linked to the kept file are skipped, so a second run changes nothing.
        if (fs::equivalent(it->second, f, ec)) continue;
        // The link is made under a temporary name and then renamed over the file, so a failed link
        // leaves the copy in place. A leftover temporary is removed first.
        fs::path tmp = f;
        tmp += ".link";
        fs::remove(tmp, ec);
        fs::create_hard_link(it->second, tmp, ec);
        if (ec) continue;  // no hard links here: keep the copy
        fs::rename(tmp, f, ec);
        if (!ec) ++linked;
    }
    std::printf("%zu duplicate frames linked\n", linked);
    return true;
}

bool makeSounds(const fs::path& out) {
    fs::path dir = out / std::string(SantaCatalogue::kSoundsFolder);
    fs::create_directories(dir);
    bool ok = true;
    // The catalogue's sounds and the postcard editor's flash.
    std::vector<std::string_view> names(SantaCatalogue::kSounds.begin(),
                                        SantaCatalogue::kSounds.end());
    // camera_flash is not in the catalogue's list but is written the same way.
    names.push_back("camera_flash");
    for (auto name : names) {
        auto samples = art::synthesiseSound(std::string(name));
        fs::path p = dir / (std::string(name) + ".wav");
        // The WAV header takes the catalogue's sample rate.
        if (!art::writeWav(p.string(), samples, SantaCatalogue::kSoundSampleRate)) {
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "bundle", cls, only, sheet, montage;
    bool sounds = false, controls = false, dedupeOnly = false;
    int jobs = 1, part = 0, parts = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument as the option's value; a missing value exits with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--out")
            out = value();
        else if (a == "--class")
            cls = value();
        else if (a == "--only")
            only = value();
        else if (a == "--sheet")
            sheet = value();
        else if (a == "--jobs")
            jobs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--part") {
            std::string v = value();
            // Both numbers are required, with 0 ≤ part < parts: 2/3 passes, 3/3 is refused.
            if (std::sscanf(v.c_str(), "%d/%d", &part, &parts) != 2 || parts < 1 || part < 0 ||
                part >= parts) {
                std::fprintf(stderr, "--part wants k/n with 0 <= k < n\n");
                return 2;
            }
        } else if (a == "--sounds")
            sounds = true;
        else if (a == "--dedupe")
            dedupeOnly = true;
        else if (a == "--montage")
            montage = value();
        else if (a == "--png")
            gPreviewPng = true;
        else if (a == "--decode") {  // --decode IN.jpg OUT.png [x y w h]: for checking quality
            std::string in = value(), png = value();
            int r[4] = {0, 0, 0, 0};
            // Up to four optional integers give the crop rectangle; missing ones stay 0.
            for (int k = 0; k < 4 && i + 1 < argc; ++k) r[k] = std::atoi(argv[++i]);
            return art::jpegToPng(in, png, r[0], r[1], r[2], r[3]) ? 0 : 1;
        } else if (a == "--quality")
            gQuality = std::atoi(value().c_str());
        else if (a == "--controls")
            controls = true;
        else {
            std::fprintf(stderr,
                         "usage: %s --out DIR [--class phone|phone-hd|tablet] [--sounds] "
                         "[--controls] [--jobs N] [--only FOLDER] | --sheet DIR --out BUNDLE\n",
                         argv[0]);
            return 2;
        }
    }
    // The modes are tried in this order, --sheet, then --dedupe, then --montage, and each returns
    // at once. Generation runs only when none of them was given.
    if (!sheet.empty()) return art::writeContactSheets(out, sheet) ? 0 : 1;
    if (dedupeOnly) return dedupe(out) ? 0 : 1;
    if (!montage.empty()) {
        // Every frame of the --only folder side by side at phone size, for a quick look.
        // "--only presents": the last frame of every present instead.
        std::vector<std::pair<std::string, int>> shots;
        for (auto& [f, count] : allFolders()) {
            // With "--only presents", every gift_ folder that has kGiftFrames frames adds its last
            // frame.
            if (only == "presents" && f.rfind("gift_", 0) == 0 &&
                count == SantaCatalogue::kGiftFrames)
                shots.push_back({f, count - 1});
            if (f == only)
                for (int i = 0; i < count; ++i) shots.push_back({f, i});
        }
        int n = int(shots.size());
        if (n == 0) return 2;
        // At most six columns. For example, 14 shots give 6 columns and (14+5)/6 = 3 rows, each
        // cell 320×480.
        int cols = std::min(n, 6), rows = (n + cols - 1) / cols;
        cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cols * 320, rows * 480);
        cairo_t* cr = cairo_create(m);
        for (int i = 0; i < n; ++i) {
            int count = 0;
            // The frame count is looked up again because folderScene needs it along with the
            // index.
            for (auto& [f, c] : allFolders())
                if (f == shots[i].first) count = c;
            cairo_surface_t* f = art::renderScene(
                art::folderScene(shots[i].first, shots[i].second, count), {320, 480, 1.0, 0.0});
            cairo_set_source_surface(cr, f, (i % cols) * 320, (i / cols) * 480);
            cairo_paint(cr);
            cairo_surface_destroy(f);
        }
        cairo_destroy(cr);
        bool written = art::writePng(m, montage);
        cairo_surface_destroy(m);
        return written ? 0 : 1;
    }
    bool everything = cls.empty() && !sounds && !controls;
    bool ok = true;
    fs::create_directories(out);
    for (auto& d : SantaLayout::kDevices)
        if (everything || cls == d.name) ok = makeClass(out, d, jobs, only, part, parts) && ok;
    // An unknown --class matches nothing in the loop above and is reported here with status 2,
    // before any sounds or pictures are made.
    if (!cls.empty() && !everything) {
        bool known = false;
        for (auto& d : SantaLayout::kDevices) known = known || cls == d.name;
        if (!known) {
            std::fprintf(stderr, "unknown class %s\n", cls.c_str());
            return 2;
        }
    }
    if (everything || sounds) ok = makeSounds(out) && ok;
    if (everything || controls) ok = art::writeControlPictures(out) && ok;
    if (everything || controls) ok = art::writePromotionPictures(out) && ok;
    if (everything || controls) ok = art::writeSharePictures(out) && ok;
    if (everything || controls) ok = art::writeGalleryPictures(out) && ok;
    // Deduplication runs only on a full build, after all pictures have been written.
    if (everything) ok = dedupe(out) && ok;
    return ok ? 0 : 1;
}
