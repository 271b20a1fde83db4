#pragma once
// Where the app keeps things. Defaults follow XDG: documents under
// $XDG_DATA_HOME/yulemimic/Documents (default ~/.local/share), caches under
// $XDG_CACHE_HOME/yulemimic (default ~/.cache), user defaults under
// $XDG_DATA_HOME/yulemimic/Preferences. --data-dir DIR puts all three under DIR.
// The bundle is the folder of generated resources (frames, sounds, pictures).
#include <string>

namespace plat {

class Paths {
  public:
    static const std::string& documents();
    static const std::string& caches();
    static const std::string& preferences();
    static const std::string& bundle();

    // Folders are created on first use.
    static void configureFromEnvironment();
    static void configureDataDir(const std::string& dataDir);  // Documents, Caches, Preferences
    static void setBundle(const std::string& bundleDir);
    // The bundle of an installed program, PREFIX/share/yulemimic/bundle for a program in
    // PREFIX/bin, found from the running executable's own path; empty when there is none.
    static std::string installedBundle();
    // Makes the documents, caches and preferences folders now and checks that files can be
    // saved in each; false with one line saying what is wrong ("/x/Documents is a file, not a
    // folder") when one cannot be used. Temporary files that writers killed mid-write left in
    // them are removed.
    static bool prepareFolders(std::string* problem);

    static std::string documentsPath(const std::string& name);
    static std::string cachesPath(const std::string& name);
    static std::string bundlePath(const std::string& name);
    // A bundle resource "name.type" inside an optional sub-folder; empty if it does not exist.
    static std::string pathForResource(const std::string& name, const std::string& type,
                                       const std::string& folder = {});
};

}  // namespace plat
