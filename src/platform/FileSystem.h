#pragma once
// Small file helpers. Writes are atomic: temporary file in the same folder, flush, rename.
#include <optional>
#include <string>
#include <vector>

namespace plat {

std::optional<std::string> readFile(const std::string& path);
bool writeFileAtomically(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
bool createDirectories(const std::string& path);
bool removeItem(const std::string& path);  // file or whole folder
// Plain file names (not paths) of the folder's entries with the extension (without dot; empty
// for all), sorted by name. Empty when the folder is missing.
std::vector<std::string> listDirectory(const std::string& dir, const std::string& extension = {});
std::string joinPath(const std::string& dir, const std::string& name);
std::string lastPathComponent(const std::string& path);
std::string deletingLastPathComponent(const std::string& path);
std::string pathExtension(const std::string& path);
std::string deletingPathExtension(const std::string& path);

}  // namespace plat
