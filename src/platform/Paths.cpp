/*
 * Keeps process-wide folder locations in one mutex-guarded state. The documents, caches and
 * preferences paths are set on first use from XDG variables and the home directory, or all at once
 * from a data directory. Each folder is created the first time its path is asked for.
 * prepareFolders goes further: it checks that each folder can be written and clears stale
 * temporary files. The bundle path is stored separately and is only found, never created.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/FileSystem.h"

#ifndef YM_BUNDLE_DIR
// This is a relative path, so without a build setting the bundle is looked for under the working
// directory.
#define YM_BUNDLE_DIR "bundle"
#endif

namespace plat {

namespace {

constexpr const char* kAppFolder = "yulemimic";

struct Folder {
    std::string path;
    bool created = false;
};

struct State {
    std::mutex m;
    bool configured = false;
    Folder documents, caches, preferences;
    std::string bundle = YM_BUNDLE_DIR;
};

State& state() {
    static State s;
    return s;
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    // HOME wins when it is set and non-empty; then comes the password database entry, then /tmp.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// An XDG base directory: the variable when it holds an absolute path, else the default.
std::string xdgDirectory(const char* variable, const char* fallbackUnderHome) {
    const char* v = std::getenv(variable);
    // A relative value is ignored, as the XDG rules require.
    if (v && v[0] == '/') return v;
    return joinPath(homeDirectory(), fallbackUnderHome);
}

void configureDefaultsLocked(State& s) {
    // Example: with neither variable set and $HOME at /home/u, documents is
    // /home/u/.local/share/yulemimic/Documents and caches is /home/u/.cache/yulemimic, with no
    // Caches sub-folder, unlike configureDataDir.
    std::string data = joinPath(xdgDirectory("XDG_DATA_HOME", ".local/share"), kAppFolder);
    s.documents = {joinPath(data, "Documents"), false};
    s.preferences = {joinPath(data, "Preferences"), false};
    s.caches = {joinPath(xdgDirectory("XDG_CACHE_HOME", ".cache"), kAppFolder), false};
    s.configured = true;
}

const std::string& folder(Folder State::*which) {
    State& s = state();
    std::lock_guard lock(s.m);
    if (!s.configured) configureDefaultsLocked(s);
    Folder& f = s.*which;
    // created stays false when creation fails, so the next call tries again. The reference
    // returned points into the shared state, so it reads the new path if the folders are
    // configured again.
    if (!f.created) f.created = createDirectories(f.path);
    return f.path;
}

}  // namespace

const std::string& Paths::documents() {
    return folder(&State::documents);
}
const std::string& Paths::caches() {
    return folder(&State::caches);
}
const std::string& Paths::preferences() {
    return folder(&State::preferences);
}

const std::string& Paths::bundle() {
    State& s = state();
    std::lock_guard lock(s.m);
    return s.bundle;
}

void Paths::configureFromEnvironment() {
    State& s = state();
    std::lock_guard lock(s.m);
    configureDefaultsLocked(s);
}

void Paths::configureDataDir(const std::string& dataDir) {
    State& s = state();
    std::lock_guard lock(s.m);
    s.documents = {joinPath(dataDir, "Documents"), false};
    s.caches = {joinPath(dataDir, "Caches"), false};
    s.preferences = {joinPath(dataDir, "Preferences"), false};
    s.configured = true;
}

bool Paths::prepareFolders(std::string* problem) {
    std::string why;
    for (auto which : {&State::documents, &State::caches, &State::preferences}) {
        std::string path;
        {
            State& s = state();
            std::lock_guard lock(s.m);
            if (!s.configured) configureDefaultsLocked(s);
            // Only the path is copied under the lock; the checks below touch the disk without
            // holding it.
            path = (s.*which).path;
        }
        // The first folder that fails stops the walk, so later folders are neither checked nor
        // cleaned.
        if (!makeWritableFolder(path, &why)) {
            if (problem) *problem = why;
            return false;
        }
        folder(which);  // made now
        // Temporary files of writers killed mid-write (a crash, a power cut) are never used.
        removeStaleTemporaryFiles(path);
    }
    return true;
}

void Paths::setBundle(const std::string& bundleDir) {
    State& s = state();
    std::lock_guard lock(s.m);
    s.bundle = bundleDir;
}

std::string Paths::installedBundle() {
    std::error_code ec;
    // /proc/self/exe names the running executable on Linux. Example: /usr/bin/app gives
    // /usr/share/yulemimic/bundle once weakly_canonical folds the "..".
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    const std::filesystem::path bundle = std::filesystem::weakly_canonical(
        exe.parent_path() / ".." / "share" / kAppFolder / "bundle", ec);
    if (ec || !std::filesystem::is_directory(bundle, ec)) return {};
    return bundle.string();
}

std::string Paths::documentsPath(const std::string& name) {
    return joinPath(documents(), name);
}
std::string Paths::cachesPath(const std::string& name) {
    return joinPath(caches(), name);
}
std::string Paths::bundlePath(const std::string& name) {
    return joinPath(bundle(), name);
}

std::string Paths::pathForResource(const std::string& name, const std::string& type,
                                   const std::string& folder) {
    // Example: ("hit", "wav", "sounds") looks for BUNDLE/sounds/hit.wav; an empty type adds no
    // dot.
    std::string file = type.empty() ? name : name + "." + type;
    std::string path = joinPath(joinPath(bundle(), folder), file);
    return fileExists(path) ? path : std::string();
}

}  // namespace plat
