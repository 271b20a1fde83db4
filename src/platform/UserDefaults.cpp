/*
 * Keeps settings in a key-to-Value dictionary guarded by a per-object mutex. reload loads the
 * dictionary from a property-list file, and synchronize writes it back only after a setter has
 * marked it dirty. standard() creates the shared instance lazily under a separate global mutex,
 * and resetStandard points that same instance at a new file. The typed getters read through
 * objectForKey, which copies the value under the lock, then convert it with false, 0 or empty as
 * defaults.
 */
#include "platform/UserDefaults.h"

#include <memory>
#include <mutex>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace plat {

namespace {

// Guards only the creation and retargeting of g_standard; each instance's mutex_ guards that
// instance's own fields.
std::mutex g_standardMutex;
std::unique_ptr<UserDefaults> g_standard;

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(g_standardMutex);
    if (!g_standard)
        g_standard =
            std::make_unique<UserDefaults>(joinPath(Paths::preferences(), "user-defaults.plist"));
    return *g_standard;
}

void UserDefaults::resetStandard(const std::string& path) {
    std::lock_guard lock(g_standardMutex);
    if (!g_standard) {
        g_standard = std::make_unique<UserDefaults>(path);
        return;
    }
    // The same object is kept, so references to standard() stay valid.
    {
        // This lock is released before reload(), which locks mutex_ itself; std::mutex is not
        // recursive, so holding it there would deadlock.
        std::lock_guard inner(g_standard->mutex_);
        g_standard->path_ = path;
    }
    g_standard->reload();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    reload();
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    // Clearing first means a missing file, or one whose root is not a dictionary, leaves an empty
    // store.
    values_.clear();
    dirty_ = false;
    const StoredPlist stored = readStoredPropertyList(path_);
    // A file that exists but cannot be read is somebody's settings: never save over it.
    unreadable_ = stored.state == StoredPlist::State::Unreadable;
    if (stored.value && stored.value->isDict()) values_ = stored.value->asDict();
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) > 0;
}

Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    Value v = objectForKey(key);
    // Only "1", "YES", "yes", "true" and "TRUE" count as true; any other string, such as "no" or
    // "2", is false.
    if (v.isString()) {
        const std::string s = v.asString();
        return s == "1" || s == "YES" || s == "yes" || s == "true" || s == "TRUE";
    }
    return v.asBool(false);
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    return objectForKey(key).asInt(0);
}

double UserDefaults::doubleForKey(const std::string& key) const {
    return objectForKey(key).asReal(0);
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    return objectForKey(key).asString();
}

void UserDefaults::setObject(const std::string& key, const Value& v) {
    // A null value removes the key, so null is never stored and objectForKey's null always means
    // absent.
    if (v.isNull()) {
        removeObject(key);
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // An equal value leaves dirty_ untouched, so synchronize skips rewriting the file.
    if (it != values_.end() && it->second == v) return;
    values_[key] = v;
    dirty_ = true;
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) dirty_ = true;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    // Answers false even when nothing changed, so callers learn that the file is not being kept.
    if (unreadable_) return false;
    if (!dirty_) return true;
    std::string dir = deletingLastPathComponent(path_);
    // The folder part of path_ is created first, so a first save into a new preferences folder can
    // succeed.
    if (!dir.empty()) createDirectories(dir);
    if (!writePropertyList(path_, Value(values_))) return false;
    // When the write fails, this line is not reached and dirty_ stays true, so the next
    // synchronize tries again.
    dirty_ = false;
    return true;
}

}  // namespace plat
