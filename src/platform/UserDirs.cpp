/*
 * Finds the user's Documents, Pictures and Videos folders by reading `XDG_<key>_DIR` lines from
 * user-dirs.dirs, under $XDG_CONFIG_HOME or ~/.config, and falls back to a folder under $HOME when
 * none is found. It also adds new files to a folder without replacing any that exist.
 * addUniqueFile writes the content to a hidden mkstemp file and syncs it. It then reserves a free
 * "<stem>[ n].<ext>" name with an exclusive create and renames the temporary file onto that
 * reservation. Failures become localised messages through describe, which shows paths via
 * pathForDisplay so the home folder reads "~".
 */
#include "platform/UserDirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Localization.h"

namespace plat {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable reads as an empty string, so callers treat unset and empty alike.
    return v ? v : "";
}

std::string home() {
    std::string h = env("HOME");
    // An empty or unset HOME becomes "/", so paths joined onto it stay absolute.
    return h.empty() ? "/" : h;
}

// One value of user-dirs.dirs: "$HOME/Pictures" or "/abs/path", in double quotes, with
// backslash escapes. Anything else is ignored, as xdg-user-dirs prescribes.
std::string parseValue(const std::string& raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return {};
    std::string v;
    // Walks only the characters between the quotes; a backslash is dropped and the character after
    // it is kept, so `"a\"b"` gives `a"b`, while a backslash just before the closing quote is kept
    // as it is.
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
        v += raw[i];
    }
    // $HOME is expanded only as a whole prefix: "$HOME/Pictures" becomes home() + "/Pictures" and
    // "$HOME" alone becomes home(), but "$HOMEX" is neither expanded nor absolute, so it yields
    // empty.
    if (v.rfind("$HOME", 0) == 0 && (v.size() == 5 || v[5] == '/')) return home() + v.substr(5);
    // A relative path yields empty, which lookup treats as if the line were absent.
    if (!v.empty() && v[0] == '/') return v;
    return {};
}

// `what` is a localisation key with two "%@": the path and the system's reason.
std::string describe(std::string_view what, const std::string& path, int err) {
    // The two placeholders are filled in order: the display form of the path first, then the errno
    // text.
    return localizedFormat(what, {pathForDisplay(path), std::strerror(err)});
}

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        // write may accept fewer bytes than asked; the loop advances past each partial write and
        // retries after a signal interruption (EINTR), so no bytes are lost or repeated.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool copyInto(int fd, const std::string& sourcePath) {
    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // 64 KiB chunks keep memory bounded whatever the source file's size.
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (!writeAll(fd, buf.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // close may overwrite errno, so the failing read's or write's errno is kept for the caller's
    // message.
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

}  // namespace

std::string UserDirs::lookup(const std::string& key, const std::string& fallback) {
    std::string config = env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one.
    if (config.empty() || config[0] != '/') config = joinPath(home(), ".config");
    // If the file is missing, the stream is in a failed state, the loop reads nothing and the
    // fallback folder is answered.
    std::ifstream in(joinPath(config, "user-dirs.dirs"));
    const std::string wanted = "XDG_" + key + "_DIR=";
    std::string line, found;
    while (std::getline(in, line)) {
        // Only lines that begin exactly with the key match; lines with leading spaces or other
        // keys are skipped.
        if (line.rfind(wanted, 0) != 0) continue;
        std::string value = parseValue(line.substr(wanted.size()));
        if (!value.empty()) found = value;  // the last assignment wins, as in the shell
    }
    if (!found.empty()) return found;
    return joinPath(home(), fallback);
}

std::string UserDirs::documents() {
    return lookup("DOCUMENTS", "Documents");
}
std::string UserDirs::pictures() {
    return lookup("PICTURES", "Pictures");
}
std::string UserDirs::videos() {
    return lookup("VIDEOS", "Videos");
}

std::string addUniqueFile(const std::string& dir, const std::string& stem, const std::string& ext,
                          const std::string& bytes, const std::string& sourcePath,
                          std::string* error) {
    // Records the message only when the caller gave a place for it, and always answers the empty
    // string that marks failure.
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return std::string();
    };
    if (!createDirectories(dir))
        return fail(describe("Cannot create the folder %@: %@", dir, errno));

    // Written under a hidden temporary name first, so nobody sees half a file.
    std::string tmp = joinPath(dir, ".yulemimic-XXXXXX");
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    // mkstemp replaces the trailing X's in place with a unique suffix and opens the file
    // exclusively, which is why it gets a mutable NUL-terminated copy; tmp then takes on the
    // chosen name.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return fail(describe("Cannot write into the folder %@: %@", dir, errno));
    tmp = tmpl.data();
    const bool written =
        sourcePath.empty() ? writeAll(fd, bytes.data(), bytes.size()) : copyInto(fd, sourcePath);
    // errno is captured right after each step because the fsync, fchmod and close calls that
    // follow overwrite it.
    const int writeErr = errno;
    const bool synced = written && ::fsync(fd) == 0;
    const int syncErr = errno;
    ::fchmod(fd, 0644);  // mkstemp makes the file private; pictures are ordinary files
    ::close(fd);
    if (!written || !synced) {
        ::unlink(tmp.c_str());
        // A failed copy whose source no longer exists is reported as a read error on the source
        // rather than as a folder error.
        if (!written && !sourcePath.empty() && !fileExists(sourcePath))
            return fail(describe("Cannot read %@: %@", sourcePath, writeErr));
        return fail(
            describe("Cannot write into the folder %@: %@", dir, written ? syncErr : writeErr));
    }

    // The name is reserved with an exclusive create, then the temporary file takes its place:
    // an existing file is never replaced, even by another program saving at the same moment.
    for (int n = 1; n < 100000; ++n) {
        // n = 1 gives "stem.ext", n = 2 gives "stem 2.ext", and so on.
        const std::string name = (n == 1 ? stem : stem + " " + std::to_string(n)) + "." + ext;
        const std::string path = joinPath(dir, name);
        // O_EXCL fails with EEXIST when the name is taken, which moves on to the next number; any
        // other error ends the attempt.
        const int reserve = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (reserve < 0) {
            if (errno == EEXIST) continue;
            const int err = errno;
            ::unlink(tmp.c_str());
            return fail(describe("Cannot write into the folder %@: %@", dir, err));
        }
        ::close(reserve);
        // rename replaces the empty reserved file with the written one in a single step; on
        // failure both are removed, so neither an empty file nor a hidden one is left behind.
        if (::rename(tmp.c_str(), path.c_str()) != 0) {
            const int err = errno;
            ::unlink(path.c_str());
            ::unlink(tmp.c_str());
            return fail(describe("Cannot write into the folder %@: %@", dir, err));
        }
        return path;
    }
    ::unlink(tmp.c_str());
    return fail(localizedFormat("Too many files named %@ in %@", {stem, pathForDisplay(dir)}));
}

std::string pathForDisplay(const std::string& path) {
    std::string h = env("HOME");
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h.empty() || h == "/" || path.compare(0, h.size(), h) != 0) return path;
    if (path.size() == h.size()) return "~";
    // Stops "/home/user2/a" from becoming "~2/a" when HOME is "/home/user".
    if (path[h.size()] != '/') return path;
    return "~" + path.substr(h.size());
}

}  // namespace plat
