#pragma once
// Small file helpers. Writes are atomic: temporary file in the same folder, flush, rename.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The whole of a regular file (never a device or a pipe) of at most maxBytes; nullopt otherwise.
std::optional<std::string> readFile(const std::string& path,
                                    std::uint64_t maxBytes = std::uint64_t{256} << 20);

// Reads a regular file of at most maxBytes without ever blocking on a FIFO or device.
struct FileRead {
    enum class Status { Ok, Missing, Unreadable, TooLarge };
    Status status = Status::Missing;
    std::string bytes;   // Ok: the contents
    std::string reason;  // otherwise: why, in a few words ("permission denied", "is a folder")
};
FileRead readFileBounded(const std::string& path, std::uint64_t maxBytes);
// False when the file could not be written whole; the old file (if any) is then untouched, no
// partial file is left, and *why (when given) says why in a few words. `durable` also flushes
// the data to the disk before the rename (settings, sessions); snapshots and caches skip it.
bool writeFileAtomically(const std::string& path, const std::string& bytes,
                         std::string* why = nullptr, bool durable = true);
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Whether both paths name one existing file (the same path, or hard links to one file).
bool isSameFile(const std::string& a, const std::string& b);
bool createDirectories(const std::string& path);
// Makes the folder if need be and checks that a file can be made in it; false with one line
// naming the folder and the trouble ("/x/Documents is a file, not a folder") in *why.
bool makeWritableFolder(const std::string& path, std::string* why);
bool removeItem(const std::string& path);  // file or whole folder
// Removes what writers killed mid-write left behind in `folder` and the folders below it (a few
// levels down): files named like writeFileAtomically's temporary files (".NAME.tmpXXXXXX")
// untouched for at least `minAgeSeconds`, so that a write still under way in another process is
// left alone. Returns how many were removed.
int removeStaleTemporaryFiles(const std::string& folder, double minAgeSeconds = 600);
// Plain file names (not paths) of the folder's entries with the extension (without dot; empty
// for all), sorted by name. Empty when the folder is missing.
std::vector<std::string> listDirectory(const std::string& dir, const std::string& extension = {});
// A symbolic link at linkPath pointing to target (which need not exist); fails if linkPath exists.
bool createSymbolicLink(const std::string& linkPath, const std::string& target);
bool isSymbolicLink(const std::string& path);
// Size in bytes of a file (following links); nullopt when it cannot be examined.
std::optional<std::uint64_t> fileSize(const std::string& path);
// Modification date in seconds since the reference date (the scale of plat::now());
// nullopt when the file cannot be examined.
std::optional<double> fileModificationDate(const std::string& path);
bool setFileModificationDate(const std::string& path, double secondsSinceReference);
// Renames, replacing an existing file at `to`; falls back to copy and delete across file systems.
bool moveItem(const std::string& from, const std::string& to);
bool copyFile(const std::string& from, const std::string& to);  // replaces `to`

std::string joinPath(const std::string& dir, const std::string& name);
std::string lastPathComponent(const std::string& path);
std::string deletingLastPathComponent(const std::string& path);
std::string pathExtension(const std::string& path);
std::string deletingPathExtension(const std::string& path);

}  // namespace plat
