// Files, paths and user defaults.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

using namespace plat;

namespace {

// Each test gets its own fresh folder, removed with everything in it by TearDown.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ym-core-storage-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer, so tmpl then holds the path of the
        // folder it created.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { removeItem(dir); }
    std::string dir;
};

TEST_F(TempDir, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile) {
    std::string path = joinPath(dir, "displayRes.txt");
    ASSERT_TRUE(writeFileAtomically(path, "960"));
    EXPECT_EQ(readFile(path), "960");
    // Seven bytes with a leading zero byte check that the content is not cut at the first NUL.
    std::string binary("\0\x01\x02tail", 7);
    ASSERT_TRUE(writeFileAtomically(path, binary));
    EXPECT_EQ(readFile(path), binary);
    ASSERT_TRUE(writeFileAtomically(path, ""));
    EXPECT_EQ(readFile(path), "");
    // Only the target is listed, so no temporary file remains after a successful write.
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"displayRes.txt"});

    // A folder that does not exist: failure, and nothing is left anywhere.
    EXPECT_FALSE(writeFileAtomically(joinPath(dir, "missing/file.txt"), "x"));
    // Nothing is left behind when the parent folder is missing.
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"displayRes.txt"});
    // A folder in the way of the target: failure, the temporary file is removed.
    ASSERT_TRUE(createDirectories(joinPath(dir, "taken")));
    // The target path is a folder, so the final replacement fails.
    EXPECT_FALSE(writeFileAtomically(joinPath(dir, "taken"), "x"));
    EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"displayRes.txt", "taken"}));
}

// A process killed (SIGKILL, so nothing of it runs afterwards) at any moment while it replaces
// a file leaves the old content or the new one, never a mixture or a cut-off file.
TEST_F(TempDir, AKillDuringAnAtomicWriteLeavesTheOldOrTheNewContent) {
    const std::string path = joinPath(dir, "sharingSettings.plist");
    // Large enough that a kill often lands inside a write.
    const std::string a = "A" + std::string(3 << 20, 'a') + "A";
    const std::string b = "B" + std::string(2 << 20, 'b') + "B";
    ASSERT_TRUE(writeFileAtomically(path, a));
    // A fixed seed makes the kill delays the same from run to run, though scheduling still varies.
    std::mt19937 rng(42);
    int sawA = 0, sawB = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop; only SIGKILL ends it, and since i starts at 0 its
            // first write is b.
            for (int i = 0;; ++i) writeFileAtomically(path, i % 2 ? a : b);
        }
        // Waits 1 to 31 milliseconds before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Makes sure the child was killed by the signal rather than having exited by itself.
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto now = readFile(path);
        ASSERT_TRUE(now.has_value()) << "round " << round;
        if (*now == a) {
            ++sawA;
        } else if (*now == b) {
            ++sawB;
        } else {
            FAIL() << "round " << round << ": a torn file of " << now->size() << " bytes";
        }
    }
    // Every round has to end on one of the two complete contents.
    EXPECT_EQ(sawA + sawB, 30);
    // The next write still works over whatever temporary files the kills left.
    ASSERT_TRUE(writeFileAtomically(path, "fresh"));
    EXPECT_EQ(readFile(path), "fresh");
    // Those leftovers go at the next start; the file itself stays.
    removeStaleTemporaryFiles(dir, 0);
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"sharingSettings.plist"});
    EXPECT_EQ(readFile(path), "fresh");
}

// At start the data folders lose the temporary files of writes that never finished (older than
// ten minutes, so another running copy's write is left alone), and nothing else.
TEST_F(TempDir, StartingRemovesOnlyOldLeftoversOfUnfinishedWrites) {
    // Points the data folders at the test folder; configureFromEnvironment at the end points them
    // back.
    Paths::configureDataDir(dir);
    const std::string docs = joinPath(dir, "Documents");
    const std::string thumbs = joinPath(dir, "Caches/YoutubeThumbPreview");
    ASSERT_TRUE(createDirectories(docs));
    ASSERT_TRUE(createDirectories(thumbs));
    // An hour old, well past the ten-minute limit.
    const double old = now() - 3600;
    struct Case {
        std::string path;
        bool aged, removed;
    } cases[] = {
        {joinPath(docs, ".SharingSessionData.plist.tmpA1b2C3"), true, true},
        {joinPath(thumbs, ".3f2a9c.jpg.tmpzzzzzz"), true, true},
        {joinPath(docs, ".myMediaList.plist.tmpQ9w8E7"), false, false},  // being written now
        {joinPath(docs, "SharingSessionData.plist"), true, false},
        {joinPath(docs, "notes.tmpA1b2C3"), true, false},   // not hidden: not ours
        {joinPath(docs, ".notes.tmp"), true, false},        // no mkstemp suffix
        {joinPath(docs, ".notes.tmpA1b2-3"), true, false},  // not mkstemp's characters
        {joinPath(dir, "Preferences/.user-defaults.plist.tmpX1y2Z3"), true, true},
    };
    // Each case file is written under its own name, and the aged ones get their date pushed back
    // an hour.
    for (const auto& c : cases) {
        ASSERT_TRUE(createDirectories(deletingLastPathComponent(c.path)));
        ASSERT_TRUE(writeFileAtomically(c.path, "content", nullptr, false));
        if (c.aged) {
            ASSERT_TRUE(setFileModificationDate(c.path, old));
        }
    }
    // A folder named like a leftover is not touched either.
    const std::string folder = joinPath(docs, ".folder.tmpABCDEF");
    ASSERT_TRUE(createDirectories(folder));
    std::string problem;
    // prepareFolders reports a failure through its return value and puts the reason in problem.
    ASSERT_TRUE(Paths::prepareFolders(&problem)) << problem;
    // Only hidden files that end in .tmp followed by six letters or digits, and that are old
    // enough, are removed, in Documents, Caches and Preferences alike.
    for (const auto& c : cases) EXPECT_EQ(fileExists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(isDirectory(folder));
    // Points the paths away from this folder, which TearDown deletes.
    Paths::configureFromEnvironment();
}

TEST_F(TempDir, FileHelpers) {
    ASSERT_TRUE(createDirectories(joinPath(dir, "a/b/c")));
    EXPECT_TRUE(isDirectory(joinPath(dir, "a/b")));
    for (const char* name : {"z.wav", "a.wav", "b.png", "noext"})
        ASSERT_TRUE(writeFileAtomically(joinPath(dir, name), name));
    // The extension filter returns sorted names: a.wav comes before z.wav although z.wav was
    // written first.
    EXPECT_EQ(listDirectory(dir, "wav"), (std::vector<std::string>{"a.wav", "z.wav"}));
    // Five entries: the four files and the folder a.
    EXPECT_EQ(listDirectory(dir).size(), 5u);
    EXPECT_TRUE(listDirectory(joinPath(dir, "nope")).empty());
    EXPECT_TRUE(fileExists(joinPath(dir, "noext")));
    EXPECT_TRUE(removeItem(joinPath(dir, "a")));
    EXPECT_FALSE(fileExists(joinPath(dir, "a")));
    // Removing what is no longer there returns false.
    EXPECT_FALSE(removeItem(joinPath(dir, "a")));
    EXPECT_FALSE(readFile(joinPath(dir, "missing")).has_value());
    EXPECT_FALSE(readFile(dir).has_value());  // a folder is not a file
}

TEST_F(TempDir, LinksSizesDatesAndMoves) {
    std::string frame = joinPath(dir, "frame.jpg");
    ASSERT_TRUE(writeFileAtomically(frame, "12345"));
    std::string link = joinPath(dir, "AR_0000.jpg");
    ASSERT_TRUE(createSymbolicLink(link, frame));
    EXPECT_TRUE(isSymbolicLink(link));
    EXPECT_FALSE(isSymbolicLink(frame));
    // Reading and sizing a link both follow it to its target.
    EXPECT_EQ(readFile(link), "12345");
    EXPECT_EQ(fileSize(link), 5u);
    EXPECT_FALSE(createSymbolicLink(link, frame));  // already there
    EXPECT_FALSE(fileSize(joinPath(dir, "none")).has_value());

    // 24 December 2001, 00:00:00 UTC: older than any refresh interval.
    const double oldDate = 1009152000.0 - kReferenceDateUnixOffset;
    ASSERT_TRUE(setFileModificationDate(frame, oldDate));
    // The date set is the date read back, in seconds since the reference date.
    EXPECT_DOUBLE_EQ(*fileModificationDate(frame), oldDate);
    EXPECT_FALSE(fileModificationDate(joinPath(dir, "none")).has_value());
    EXPECT_FALSE(setFileModificationDate(joinPath(dir, "none"), oldDate));

    std::string moved = joinPath(dir, "moved.jpg");
    ASSERT_TRUE(moveItem(frame, moved));
    EXPECT_FALSE(fileExists(frame));
    // After the move the link dangles: fileExists is false for it, but the link itself is still
    // there.
    EXPECT_FALSE(fileExists(link));  // a dangling link does not count as an existing file
    EXPECT_TRUE(isSymbolicLink(link));
    ASSERT_TRUE(copyFile(moved, frame));
    // Copying a file back to the old target path brings the link back to life.
    EXPECT_EQ(readFile(link), "12345");
    EXPECT_TRUE(removeItem(link));
    EXPECT_TRUE(fileExists(frame));  // removing a link leaves its target
    EXPECT_FALSE(moveItem(joinPath(dir, "none"), moved));
}

TEST(PathNames, ComponentsAndExtensions) {
    struct Case {
        std::string path, last, parent, ext, noExt;
    };
    // A trailing slash is ignored, the root stays "/", a name that starts with a dot has no
    // extension, and only the last extension is removed.
    for (const Case& c : std::vector<Case>{
             {"/a/b/AR_Video.mp4", "AR_Video.mp4", "/a/b", "mp4", "/a/b/AR_Video"},
             {"name.tar.gz", "name.tar.gz", "", "gz", "name.tar"},
             {"/a/b/", "b", "/a", "", "/a/b"},
             {"/file", "file", "/", "", "/file"},
             {"/", "/", "/", "", "/"},
             {"dir/.hidden", ".hidden", "dir", "", "dir/.hidden"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lastPathComponent(c.path), c.last);
        EXPECT_EQ(deletingLastPathComponent(c.path), c.parent);
        EXPECT_EQ(pathExtension(c.path), c.ext);
        EXPECT_EQ(deletingPathExtension(c.path), c.noExt);
    }
    EXPECT_EQ(joinPath("/docs", "x.plist"), "/docs/x.plist");
    EXPECT_EQ(joinPath("/docs/", "x.plist"), "/docs/x.plist");
    // joinPath adds no second slash, and an empty base gives just the name.
    EXPECT_EQ(joinPath("", "x.plist"), "x.plist");
}

TEST_F(TempDir, DataDirHoldsDocumentsCachesAndPreferencesCreatedOnFirstUse) {
    std::string data = joinPath(dir, "data");
    Paths::configureDataDir(data);
    // Configuring the data folder creates nothing on disk.
    EXPECT_FALSE(fileExists(data));  // nothing is created before it is needed
    EXPECT_EQ(Paths::documents(), joinPath(data, "Documents"));
    EXPECT_EQ(Paths::caches(), joinPath(data, "Caches"));
    EXPECT_EQ(Paths::preferences(), joinPath(data, "Preferences"));
    for (auto* folder : {&Paths::documents, &Paths::caches, &Paths::preferences})
        EXPECT_TRUE(isDirectory(folder()));
    EXPECT_EQ(Paths::documentsPath("sharingSettings.plist"),
              joinPath(data, "Documents/sharingSettings.plist"));
    EXPECT_EQ(Paths::cachesPath("vqarc"), joinPath(data, "Caches/vqarc"));

    Paths::setBundle(joinPath(dir, "bundle"));
    ASSERT_TRUE(createDirectories(joinPath(dir, "bundle/SoundsSanta")));
    ASSERT_TRUE(writeFileAtomically(joinPath(dir, "bundle/SoundsSanta/laugh.wav"), "RIFF"));
    EXPECT_EQ(Paths::pathForResource("laugh", "wav", "SoundsSanta"),
              joinPath(dir, "bundle/SoundsSanta/laugh.wav"));
    // A missing resource gives an empty string rather than a path.
    EXPECT_EQ(Paths::pathForResource("cry", "wav", "SoundsSanta"), "");
    EXPECT_EQ(Paths::bundlePath("about.txt"), joinPath(dir, "bundle/about.txt"));
}

TEST_F(TempDir, XdgDirectoriesFromTheEnvironment) {
    struct Env {
        const char* name;
        std::string old;
        bool had;
    };
    std::vector<Env> saved;
    // The three variables are saved so they can be restored exactly, including unset ones.
    for (const char* n : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"}) {
        const char* v = std::getenv(n);
        saved.push_back({n, v ? v : "", v != nullptr});
    }
    ::setenv("HOME", joinPath(dir, "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", joinPath(dir, "xdata").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    Paths::configureFromEnvironment();
    EXPECT_EQ(Paths::documents(), joinPath(dir, "xdata/yulemimic/Documents"));
    EXPECT_EQ(Paths::preferences(), joinPath(dir, "xdata/yulemimic/Preferences"));
    EXPECT_EQ(Paths::caches(), joinPath(dir, "home/.cache/yulemimic"));
    ::unsetenv("XDG_DATA_HOME");
    // Without XDG_DATA_HOME, data goes under HOME/.local/share.
    Paths::configureFromEnvironment();
    EXPECT_EQ(Paths::documents(), joinPath(dir, "home/.local/share/yulemimic/Documents"));
    for (const Env& e : saved) {
        if (e.had)
            ::setenv(e.name, e.old.c_str(), 1);
        else
            ::unsetenv(e.name);
    }
    // Leaves the paths inside the test folder rather than in the folders of the restored
    // environment.
    Paths::configureDataDir(joinPath(dir, "after"));
}

TEST_F(TempDir, UserDefaultsPersistAfterSynchronize) {
    std::string path = joinPath(dir, "prefs/user-defaults.plist");
    {
        UserDefaults d(path);
        // Missing keys read as false, 0 and the empty string.
        EXPECT_FALSE(d.hasKey("violence_enabled"));
        EXPECT_FALSE(d.boolForKey("violence_enabled"));
        EXPECT_EQ(d.integerForKey("g_cut"), 0);
        EXPECT_EQ(d.stringForKey("postcard_text"), "");
        d.setBool("clear_login_data", true);
        // A value that does not fit in 32 bits.
        d.setInteger("g_cut", 1234567890123);
        d.setDouble("ratio", 0.5);
        d.setString("postcard_text", "Merry!");
        d.setObject("list", Value(Array{Value(1), Value("x")}));
        d.setString("dropme", "x");
        d.removeObject("dropme");
        ASSERT_TRUE(d.synchronize());
        // The folder was created for the file, and no temporary file is left beside it.
        EXPECT_EQ(listDirectory(joinPath(dir, "prefs")),
                  std::vector<std::string>{"user-defaults.plist"});
    }
    // A second store on the same path sees only what synchronize wrote to disk.
    UserDefaults d(path);
    EXPECT_TRUE(d.boolForKey("clear_login_data"));
    EXPECT_EQ(d.integerForKey("g_cut"), 1234567890123);
    EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.5);
    EXPECT_EQ(d.stringForKey("postcard_text"), "Merry!");
    EXPECT_EQ(d.objectForKey("list"), Value(Array{Value(1), Value("x")}));
    EXPECT_FALSE(d.hasKey("dropme"));

    d.setBool("clear_login_data", false);
    // reload rereads the file and drops changes made since the last synchronize.
    d.reload();  // unsaved changes are dropped
    EXPECT_TRUE(d.boolForKey("clear_login_data"));
    // Storing a null Value removes the key.
    d.setObject("postcard_text", Value());  // null removes
    EXPECT_FALSE(d.hasKey("postcard_text"));
}

TEST_F(TempDir, CorruptOrTruncatedDefaultsFileGivesAnEmptyStore) {
    std::string path = joinPath(dir, "user-defaults.plist");
    Value full(Dict{{"longer_silence_listen", Value(true)}, {"g_put", Value(42)}});
    std::string bytes = serializePropertyList(full);
    // Every strict prefix of a valid file, the empty one included, has to load without a crash.
    for (size_t len = 0; len < bytes.size(); ++len) {
        ASSERT_TRUE(writeFileAtomically(path, bytes.substr(0, len)));
        UserDefaults d(path);
        // Either nothing, or (never for a cut file in practice) the right values.
        if (d.hasKey("g_put")) {
            EXPECT_EQ(d.integerForKey("g_put"), 42);
        }
    }
    // Plain text, a binary plist header followed by junk, and a valid plist whose root is an array
    // rather than a dictionary.
    for (const std::string& junk : {std::string("garbage"), std::string("bplist00garbage"),
                                    serializePropertyList(Value(Array{Value(1)}))}) {
        ASSERT_TRUE(writeFileAtomically(path, junk));
        UserDefaults d(path);
        EXPECT_FALSE(d.hasKey("g_put"));
        // After a failed load the store can still be written and saved over the bad file.
        d.setInteger("g_put", 7);  // and the store still works
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(UserDefaults(path).integerForKey("g_put"), 7);
    }
}

TEST_F(TempDir, UserDefaultsCanBeUsedFromSeveralThreads) {
    UserDefaults d(joinPath(dir, "shared.plist"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns one key, so its last value, 199, has to survive the interleaved writes
        // and saves.
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 200; ++i) {
                d.setInteger("t" + std::to_string(t), i);
                (void)d.boolForKey("longer_silence_listen");
                if (i % 50 == 0) d.synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d.synchronize());
    UserDefaults reread(joinPath(dir, "shared.plist"));
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.integerForKey("t" + std::to_string(t)), 199);
}

TEST_F(TempDir, StandardDefaultsCanBePointedAtAnotherFile) {
    std::string a = joinPath(dir, "a.plist"), b = joinPath(dir, "b.plist");
    // resetStandard points the same standard object at another file and loads that file.
    UserDefaults::resetStandard(a);
    UserDefaults& standard = UserDefaults::standard();
    standard.setString("k", "in a");
    ASSERT_TRUE(standard.synchronize());
    UserDefaults::resetStandard(b);
    EXPECT_EQ(&UserDefaults::standard(), &standard);  // references stay valid
    EXPECT_EQ(standard.path(), b);
    // File b does not exist yet, so the store is empty.
    EXPECT_FALSE(standard.hasKey("k"));
    UserDefaults::resetStandard(a);
    // Pointing it back at a reloads what was saved there.
    EXPECT_EQ(standard.stringForKey("k"), "in a");
}

}  // namespace

// Settings that exist but cannot be read (another user's file, wrong permissions) are not an
// empty store to save over. Root reads everything, so the reader drops to an ordinary user.
TEST_F(TempDir, DefaultsThatCannotBeReadAreNeverSavedOver) {
    const std::string path = joinPath(dir, "user-defaults.plist");
    ASSERT_TRUE(writePropertyList(path, Value(Dict{{"g_put", Value(42)}})));
    const std::string before = *readFile(path);
    // Mode 0 leaves the file unreadable to anyone but root.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);  // the folder stays writable
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // When running as root, the child switches to group and user 65534 first and exits with 3
        // if that fails.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        UserDefaults d(path);
        // Exit codes: 4 if the file could be read anyway, 1 if it was saved over, 2 if the save
        // was refused but the store was not marked unreadable, and 0 for the expected outcome.
        if (d.hasKey("g_put")) ::_exit(4);  // it really cannot be read
        d.setBool("violence_enabled", false);
        const bool saved = d.synchronize();
        ::_exit(saved ? 1 : (d.unreadable() ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Restores permissions so that the parent can read the file; its bytes must be exactly as they
    // were before.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readFile(path), before);
}
