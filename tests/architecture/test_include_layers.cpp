// The layers of docs/architecture.md, read from the code's own #include lines: no include cycle
// between folders, no folder including one above it, the promotion library free of the app's
// headers and its request layer free of the rest of the library.
//
// Folders: each folder of src/ is one (its sub-folders belong to it); VQMarketing/ is one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A quoted include: #include "NAME".
const std::regex kInclude("^\\s*#\\s*include\\s*\"([^\"]+)\"");

// From the top down, as docs/architecture.md draws them. A folder includes only folders below
// it. A new folder of src/ gets its place here and in the document.
const std::vector<std::string> kLayers = {
    "src/shell", "src/character", "src/sharing", "src/gallery",  "src/animation",
    "src/voice", "src/recording", "VQMarketing", "src/platform",
};

// Includes allowed to go against the layers, each "FROM -> TO", while code is being turned
// round; empty now. An entry whose include is gone makes this test say so.
const std::set<std::string> kKnownExceptions = {};

struct Include {
    std::string from, to;  // folders
    std::string file;      // the including file, from the source root
    int line = 0;
    std::string text;  // what the line includes
};

std::string folderOf(const fs::path& root, const fs::path& file) {
    const fs::path rel = file.lexically_relative(root);
    auto it = rel.begin();
    if (it == rel.end()) return {};
    const std::string top = it->string();
    if (top == "VQMarketing") return top;
    if (top != "src") return {};
    if (++it == rel.end()) return {};
    const fs::path next = *it;
    if (++it == rel.end()) return {};  // a file right in src/
    return "src/" + next.string();
}

bool isSource(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".cc";
}

// The quoted includes of one file: line number and the name it includes.
std::vector<std::pair<int, std::string>> quotedIncludes(const fs::path& file) {
    std::vector<std::pair<int, std::string>> out;
    std::ifstream in(file);
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        std::smatch m;
        if (std::regex_search(text, m, kInclude)) out.emplace_back(lineNo, m[1]);
    }
    return out;
}

// Every quoted include of src/ and VQMarketing/ that names a file of the tree, resolved as the
// build does: beside the including file, then from src/, then from VQMarketing/.
std::vector<Include> readIncludes(const fs::path& root) {
    std::vector<Include> out;
    for (const char* top : {"src", "VQMarketing"}) {
        if (!fs::is_directory(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file() || !isSource(entry.path())) continue;
            const std::string from = folderOf(root, entry.path());
            if (from.empty()) continue;
            for (const auto& [lineNo, name] : quotedIncludes(entry.path())) {
                for (const fs::path& base :
                     {entry.path().parent_path(), root / "src", root / "VQMarketing"}) {
                    const fs::path target = (base / name).lexically_normal();
                    if (!fs::is_regular_file(target)) continue;
                    const std::string to = folderOf(root, target);
                    if (!to.empty())
                        out.push_back({from, to, entry.path().lexically_relative(root).string(),
                                       lineNo, name});
                    break;
                }
            }
        }
    }
    return out;
}

std::string edge(const Include& i) {
    return i.from + " -> " + i.to;
}

std::string where(const Include& i) {
    return i.file + ":" + std::to_string(i.line) + ": #include \"" + i.text + "\"";
}

int rank(const std::string& folder) {
    const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
    return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

// The includes that go up the layers (or into a folder the layers do not name), one line each.
std::vector<std::string> upwardIncludes(const std::vector<Include>& includes,
                                        const std::set<std::string>& exceptions) {
    std::vector<std::string> out;
    for (const Include& i : includes) {
        if (i.from == i.to || exceptions.count(edge(i))) continue;
        const int from = rank(i.from), to = rank(i.to);
        if (from < 0 || to < 0)
            out.push_back(where(i) + " (" + (from < 0 ? i.from : i.to) +
                          " has no place in the layers)");
        else if (from > to)
            out.push_back(where(i) + " (" + i.from + " lies below " + i.to + ")");
    }
    return out;
}

// The folders that include each other in a loop, one cycle a line ("a -> b -> a").
std::vector<std::string> folderCycles(const std::vector<Include>& includes,
                                      const std::set<std::string>& exceptions) {
    std::map<std::string, std::set<std::string>> graph;
    for (const Include& i : includes)
        if (i.from != i.to && !exceptions.count(edge(i))) graph[i.from].insert(i.to);
    std::vector<std::string> cycles;
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        for (const std::string& next : graph[node]) {
            if (state[next] == 1) {
                std::string cycle;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                    cycle += *it + " -> ";
                cycles.push_back(cycle + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[node] = 2;
    };
    for (const auto& [node, targets] : graph)
        if (state[node] == 0) visit(node);
    return cycles;
}

std::string lines(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += "  " + l + "\n";
    return s;
}

const fs::path kRoot = YM_SOURCE_DIR;

TEST(IncludeLayers, EveryFolderOfSrcHasAPlaceInTheLayers) {
    for (const auto& entry : fs::directory_iterator(kRoot / "src")) {
        if (entry.is_directory()) {
            EXPECT_GE(rank("src/" + entry.path().filename().string()), 0)
                << entry.path().filename() << " is not in the layers of this test and of "
                << "docs/architecture.md";
        }
    }
}

TEST(IncludeLayers, NoIncludeCycleBetweenFolders) {
    const auto includes = readIncludes(kRoot);
    ASSERT_GT(includes.size(), 100u);
    const auto cycles = folderCycles(includes, kKnownExceptions);
    EXPECT_TRUE(cycles.empty()) << "folders that include each other:\n" << lines(cycles);
}

TEST(IncludeLayers, NoFolderIncludesOneAboveIt) {
    const auto up = upwardIncludes(readIncludes(kRoot), kKnownExceptions);
    EXPECT_TRUE(up.empty()) << "includes against the layers of docs/architecture.md:\n"
                            << lines(up);
}

TEST(IncludeLayers, TheKnownExceptionsAreStillThere) {
    std::set<std::string> seen;
    for (const Include& i : readIncludes(kRoot)) seen.insert(edge(i));
    for (const std::string& e : kKnownExceptions)
        EXPECT_TRUE(seen.count(e))
            << "no include goes " << e << " any more: remove it from kKnownExceptions";
}

TEST(IncludeLayers, ThePromotionLibraryIncludesNoAppHeaders) {
    for (const Include& i : readIncludes(kRoot)) {
        if (i.from == "VQMarketing") {
            EXPECT_TRUE(i.to == "VQMarketing" || i.to == "src/platform") << where(i);
        }
    }
}

// The request layer (VQAsyncHttpRequest, VQHttpProxyHelper, VQURLUtils and their helpers)
// knows nothing else of the promotion library: what it needs of the grid is handed to it.
TEST(IncludeLayers, TheRequestLayerIncludesNothingElseOfThePromotionLibrary) {
    const fs::path dependencies = kRoot / "VQMarketing" / "Classes" / "Dependencies";
    ASSERT_TRUE(fs::is_directory(dependencies));
    for (const auto& entry : fs::directory_iterator(dependencies)) {
        if (!isSource(entry.path())) continue;
        for (const auto& [lineNo, name] : quotedIncludes(entry.path())) {
            const bool allowed = name.rfind("Classes/Dependencies/", 0) == 0 ||
                                 name.rfind("Classes/Utils/", 0) == 0 ||
                                 name.rfind("platform/", 0) == 0 ||
                                 name.find('/') == std::string::npos;
            EXPECT_TRUE(allowed) << entry.path().filename().string() << ":" << lineNo
                                 << ": #include \"" << name << "\"";
        }
    }
}

// The check itself finds a back-include and a loop in a small tree of its own.
TEST(IncludeLayers, TheCheckFindsABackIncludeAndALoop) {
    const fs::path root = fs::temp_directory_path() / ("ym-layers-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    };
    write("src/shell/Main.cpp", "#include \"character/Screen.h\"\n");
    write("src/character/Screen.h", "#pragma once\n#include \"platform/View.h\"\n");
    write("src/platform/View.h", "#pragma once\n");
    write("VQMarketing/Classes/Grid/Grid.h", "#include \"platform/View.h\"\n");
    {
        const auto includes = readIncludes(root);
        EXPECT_EQ(includes.size(), 3u);
        EXPECT_TRUE(upwardIncludes(includes, {}).empty());
        EXPECT_TRUE(folderCycles(includes, {}).empty());
    }
    write("src/platform/Back.cpp", "  #  include \"shell/Main.cpp\"\n");
    write("VQMarketing/Classes/Grid/Grid.cpp", "#include \"character/Screen.h\"\n");
    const auto includes = readIncludes(root);
    const auto up = upwardIncludes(includes, {});
    ASSERT_EQ(up.size(), 2u) << lines(up);
    EXPECT_NE(lines(up).find("src/platform/Back.cpp:1"), std::string::npos);
    EXPECT_NE(lines(up).find("VQMarketing/Classes/Grid/Grid.cpp:1"), std::string::npos);
    const auto cycles = folderCycles(includes, {});
    ASSERT_FALSE(cycles.empty());
    EXPECT_TRUE(
        upwardIncludes(includes, {"src/platform -> src/shell", "VQMarketing -> src/character"})
            .empty());
    fs::remove_all(root);
}

}  // namespace
