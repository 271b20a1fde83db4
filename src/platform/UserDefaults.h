#pragma once
// Small persisted settings, stored as a property list. Reads of absent keys give neutral values;
// a missing, corrupt or truncated file gives an empty store (a damaged file is kept aside as
// NAME.damaged). A file that exists but cannot be read is reported once and never saved over:
// synchronize() answers false. Safe to use from any thread.
#include <mutex>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace plat {

class UserDefaults {
  public:
    static UserDefaults& standard();  // file: Paths::preferences()/user-defaults.plist

    explicit UserDefaults(std::string path);
    bool hasKey(const std::string& key) const;
    Value objectForKey(const std::string& key) const;  // null when absent
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;

    void setObject(const std::string& key, const Value& v);
    void setBool(const std::string& key, bool b) { setObject(key, Value(b)); }
    void setInteger(const std::string& key, std::int64_t i) { setObject(key, Value(i)); }
    void setDouble(const std::string& key, double d) { setObject(key, Value(d)); }
    void setString(const std::string& key, const std::string& s) { setObject(key, Value(s)); }
    void removeObject(const std::string& key);

    bool synchronize();  // writes the file atomically if anything changed
    // The file exists but could not be read at the last reload: nothing is saved over it.
    bool unreadable() const {
        std::lock_guard lock(mutex_);
        return unreadable_;
    }
    void reload();  // reads the file again, dropping unsaved changes
    const std::string& path() const { return path_; }

    // Points standard() at another file (used after the data folder is configured and by tests).
    static void resetStandard(const std::string& path);

  private:
    mutable std::mutex mutex_;  // safe to read from any thread
    std::string path_;
    Dict values_;
    bool dirty_ = false;
    bool unreadable_ = false;
};

}  // namespace plat
