#pragma once
// What the desktop service tests share: a temporary folder standing in for the user's home
// (with its own XDG folders), environment variables set for one test, and fake desktop programs
// (xdg-open, xdg-email, xdg-mime) placed first on PATH that record their argument vectors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/RunLoop.h"

namespace ymtest {

// Sets environment variables and puts the old values back when destroyed.
class ScopedEnv {
  public:
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ym-services-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        home = plat::joinPath(root, "home");
        bin = plat::joinPath(root, "bin");
        ASSERT_TRUE(plat::createDirectories(home));
        ASSERT_TRUE(plat::createDirectories(bin));
        env.set("HOME", home);
        env.set("XDG_CONFIG_HOME", plat::joinPath(home, ".config"));
        const char* path = std::getenv("PATH");
        env.set("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(800000000.0)));
    }
    void TearDown() override {
        plat::RunLoop::uninstall();
        plat::removeItem(root);
    }

    // The user's folders, as xdg-user-dirs-update writes them.
    void writeUserDirs(const std::string& lines) {
        ASSERT_TRUE(plat::createDirectories(plat::joinPath(home, ".config")));
        ASSERT_TRUE(plat::writeFileAtomically(plat::joinPath(home, ".config/user-dirs.dirs"),
                                              "# written by a test\n" + lines));
    }

    // A fake program on PATH: it writes its arguments, each followed by a NUL byte, to
    // <root>/<name>.args (appending a line "--call--" between calls), prints `output` and exits
    // with `status`.
    void fakeProgram(const std::string& name, int status, const std::string& output = {}) {
        const std::string argsFile = plat::joinPath(root, name + ".args");
        std::string script = "#!/bin/sh\n";
        script +=
            "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf -- '--call--\\0'; } >> '" +
            argsFile + "'\n";
        if (!output.empty()) script += "printf '%s\\n' '" + output + "'\n";
        script += "exit " + std::to_string(status) + "\n";
        const std::string path = plat::joinPath(bin, name);
        ASSERT_TRUE(plat::writeFileAtomically(path, script));
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    // The recorded calls of a fake program, each as its argument vector.
    std::vector<std::vector<std::string>> calls(const std::string& name) {
        std::vector<std::vector<std::string>> out;
        auto text = plat::readFile(plat::joinPath(root, name + ".args"));
        if (!text) return out;
        std::vector<std::string> current;
        size_t start = 0;
        for (size_t i = 0; i < text->size(); ++i) {
            if ((*text)[i] != '\0') continue;
            std::string arg = text->substr(start, i - start);
            start = i + 1;
            if (arg == "--call--") {
                out.push_back(current);
                current.clear();
            } else {
                current.push_back(arg);
            }
        }
        return out;
    }
    // For programs started without waiting: blocks until the fake has recorded `count` calls.
    void waitForCalls(const std::string& name, size_t count) {
        while (calls(name).size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ScopedEnv env;
    std::string root, home, bin;
};

}  // namespace ymtest
