/*
 * File helpers over POSIX calls and std::filesystem. Reads are bounded in size and refuse anything
 * but regular files. Writes go to a temporary file in the target's folder, which is then renamed
 * over the target. removeStaleTemporaryFiles looks for that same temporary name to clear what a
 * killed writer left. Path helpers work on strings alone and never touch the disk. Dates convert
 * between Unix time and reference-date seconds through kReferenceDateUnixOffset.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Clock.h"

namespace plat {

namespace fs = std::filesystem;

// Every failure status of readFileBounded becomes nullopt, and the reason is dropped.
std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
    FileRead r = readFileBounded(path, maxBytes);
    if (r.status != FileRead::Status::Ok) return std::nullopt;
    return std::move(r.bytes);
}

FileRead readFileBounded(const std::string& path, std::uint64_t maxBytes) {
    FileRead r;
    // An empty path returns the default result: status Missing with no reason.
    if (path.empty()) return r;
    // Non-blocking open: a FIFO without a writer must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        r.status = (e == ENOENT) ? FileRead::Status::Missing : FileRead::Status::Unreadable;
        r.reason = std::strerror(e);
        return r;
    }
    struct stat st {};
    // When fstat fails, st stays zeroed, so the reason given is "not a regular file".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        r.status = FileRead::Status::Unreadable;
        r.reason = folder ? "is a folder" : "not a regular file";
        return r;
    }
    // The fstat size is only a first estimate; the loop below enforces the bound again as it
    // reads.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        r.status = FileRead::Status::TooLarge;
        r.reason = "larger than " + std::to_string(maxBytes) + " bytes";
        return r;
    }
    r.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == r.bytes.size()) {
            // The file may have grown since fstat: read on, within the bound.
            if (r.bytes.size() > maxBytes) break;
            // The buffer grows in 64 KiB steps but never past maxBytes + 1, so one byte beyond the
            // limit is enough to detect a too-large file: with maxBytes 100 and 100 bytes read,
            // the buffer grows to 101.
            r.bytes.resize(std::min<std::uint64_t>(maxBytes + 1, r.bytes.size() + 65536));
            if (got == r.bytes.size()) break;
        }
        const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            r.bytes.clear();
            r.status = FileRead::Status::Unreadable;
            r.reason = std::strerror(e);
            return r;
        }
        // End of file.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // maxBytes + 1 bytes were read, so the file grew past the bound while it was being read.
    if (got > maxBytes) {
        r.bytes.clear();
        r.status = FileRead::Status::TooLarge;
        r.reason = "larger than " + std::to_string(maxBytes) + " bytes";
        return r;
    }
    r.bytes.resize(got);
    r.status = FileRead::Status::Ok;
    return r;
}

namespace {

// Write may take only part of the bytes, so it loops until all are written; a zero-byte write is
// reported as ENOSPC, so the caller's errno says something.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* why,
                         bool durable) {
    auto fail = [&](int e) {
        if (why) *why = std::strerror(e);
        return false;
    };
    // A path ending in '/' names a folder, not a file to write.
    if (path.empty() || path.back() == '/') return fail(EINVAL);
    std::string dir = deletingLastPathComponent(path);
    if (dir.empty()) dir = ".";
    // For /a/b.json the template is /a/.b.json.tmpXXXXXX; mkstemp replaces the Xs and creates the
    // file with owner-only permissions.
    std::string tmpl = joinPath(dir, "." + lastPathComponent(path) + ".tmpXXXXXX");
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return fail(errno);
    // Keep the permissions of a file being replaced; new files are private to the user.
    struct stat st {};
    // When the target does not exist yet, the temporary file keeps mkstemp's mode.
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    int e = 0;
    // The first error wins: a write or fsync errno is kept over a later close failure, and rename
    // runs only when nothing failed.
    if (!writeAll(fd, bytes.data(), bytes.size()) || (durable && ::fsync(fd) != 0)) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(tmpl.c_str(), path.c_str()) != 0) e = errno;
    // Any failure deletes the temporary file, so the old target stays as it was.
    if (e != 0) {
        ::unlink(tmpl.c_str());
        return fail(e);
    }
    if (!durable) return true;
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened skips the flush but does not fail the write.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

namespace {

// ".NAME.tmpXXXXXX", as mkstemp makes it from writeFileAtomically's template.
bool isAtomicWriteLeftover(const std::string& name) {
    constexpr std::size_t kSuffix = 10;  // ".tmp" and six characters
    // A match needs the leading dot, at least one name character and the ten-character suffix:
    // ".a.tmpAbC123" is 12 characters and matches, while ".tmpAbC123" does not.
    if (name.size() < 1 + 1 + kSuffix || name[0] != '.') return false;
    const std::size_t at = name.size() - kSuffix;
    if (name.compare(at, 4, ".tmp") != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 4), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

int removeStaleIn(const fs::path& dir, fs::file_time_type before, int depth) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code ec2;
        // Links are skipped, so the walk never follows one out of the folder or deletes through
        // it.
        if (e.is_symlink(ec2)) continue;
        if (e.is_directory(ec2)) {
            // depth limits the recursion: removeStaleTemporaryFiles starts at 3, so the folder and
            // three levels below it are searched.
            if (depth > 0) removed += removeStaleIn(e.path(), before, depth - 1);
            continue;
        }
        if (!e.is_regular_file(ec2) || !isAtomicWriteLeftover(e.path().filename().string()))
            continue;
        const auto written = e.last_write_time(ec2);
        // Only files last written at or before the cutoff are removed; a file whose time cannot be
        // read is kept.
        if (!ec2 && written <= before && fs::remove(e.path(), ec2)) ++removed;
    }
    return removed;
}

}  // namespace

int removeStaleTemporaryFiles(const std::string& folder, double minAgeSeconds) {
    // An empty folder name returns 0 without touching the disk, and a negative minAgeSeconds
    // counts as zero.
    if (folder.empty()) return 0;
    // File times are stamped by the system's clock, so their age is measured against it (not
    // against the app's clock, which tests may run on virtual time).
    const auto before = fs::file_time_type::clock::now() -
                        std::chrono::duration_cast<fs::file_time_type::duration>(
                            std::chrono::duration<double>(std::max(0.0, minAgeSeconds)));
    return removeStaleIn(folder, before, 3);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool isSameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // A missing path makes equivalent report an error, which yields false instead of throwing.
    return fs::equivalent(a, b, ec) && !ec;
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // Success means the folder exists afterwards, so a folder that was already there counts as
    // success.
    return fs::is_directory(path, ec);
}

// Can files be made in the folder (it exists, or can be made, and takes a new file)?
bool makeWritableFolder(const std::string& path, std::string* whyOut) {
    std::string scratch;
    // When the caller passes null, messages go to a local string, so the code below can always
    // write *why.
    std::string* why = whyOut ? whyOut : &scratch;
    std::error_code ec;
    if (fileExists(path) && !isDirectory(path)) {
        *why = path + " is a file, not a folder";
        return false;
    }
    // The nearest part of the path that is not a folder names the trouble best.
    for (std::string up = deletingLastPathComponent(path); !up.empty() && up != "/";
         up = deletingLastPathComponent(up)) {
        if (fileExists(up) && !isDirectory(up)) {
            *why = path + " cannot be made: " + up + " is a file, not a folder";
            return false;
        }
        if (isDirectory(up)) break;
    }
    fs::create_directories(path, ec);
    if (!isDirectory(path)) {
        *why = path + " cannot be made (" + (ec ? ec.message() : "unknown reason") + ")";
        return false;
    }
    // The probe shows that a file can really be created, which existence alone does not prove, and
    // it is removed at once.
    std::string probe = joinPath(path, ".yulemimic-probe-XXXXXX");
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        *why = "nothing can be saved in " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool removeItem(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    auto n = fs::remove_all(path, ec);
    // remove_all returns 0 for a missing path, so removing nothing reports false.
    return !ec && n > 0;
}

std::vector<std::string> listDirectory(const std::string& dir, const std::string& extension) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return names;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        // Entries are filtered by extension only when one is asked for; sorting makes the order
        // independent of the folder's own order.
        if (!extension.empty() && pathExtension(name) != extension) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool createSymbolicLink(const std::string& linkPath, const std::string& target) {
    if (linkPath.empty() || target.empty()) return false;
    return ::symlink(target.c_str(), linkPath.c_str()) == 0;
}

bool isSymbolicLink(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_symlink(path, ec);
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file reports the target's size, while folders and
    // devices give nullopt.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<double> fileModificationDate(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Whole seconds and nanoseconds are combined, then shifted from Unix time to the reference
    // date.
    double unixTime =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return unixTime - kReferenceDateUnixOffset;
}

bool setFileModificationDate(const std::string& path, double secondsSinceReference) {
    if (path.empty()) return false;
    double unixTime = secondsSinceReference + kReferenceDateUnixOffset;
    // floor keeps the nanoseconds non-negative for times before 1970: -1.25 gives -2 seconds and
    // 750000000 ns.
    double sec = std::floor(unixTime);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>((unixTime - sec) * 1e9);
    // Flag 0 follows a symbolic link, so the date is set on its target.
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool copyFile(const std::string& from, const std::string& to) {
    // The whole source is read into memory, within readFile's default bound.
    auto bytes = readFile(from);
    if (!bytes) return false;
    return writeFileAtomically(to, *bytes);
}

bool moveItem(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only a rename across file systems falls back to copying; any other failure returns false.
    if (errno != EXDEV) return false;
    if (!copyFile(from, to)) return false;
    // The source is deleted only after the copy has been written in full.
    return ::unlink(from.c_str()) == 0;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (name.empty()) return dir;
    std::string n = name;
    while (!n.empty() && n.front() == '/') n.erase(0, 1);
    if (dir.back() == '/') return dir + n;
    return dir + "/" + n;
}

namespace {
std::string stripTrailingSlashes(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}
}  // namespace

std::string lastPathComponent(const std::string& path) {
    std::string p = stripTrailingSlashes(path);
    if (p == "/") return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string deletingLastPathComponent(const std::string& path) {
    std::string p = stripTrailingSlashes(path);
    if (p == "/") return p;
    auto slash = p.rfind('/');
    // A bare name has no parent and gives "", and "/a" gives "/".
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string pathExtension(const std::string& path) {
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none, and "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& path) {
    std::string ext = pathExtension(path);
    std::string p = stripTrailingSlashes(path);
    if (ext.empty()) return p;
    // The extension and its dot are cut from the end: "dir/a.txt/" gives "dir/a".
    return p.substr(0, p.size() - ext.size() - 1);
}

}  // namespace plat
