/*
 * Keeps one process-wide list of call names behind a mutex; each function locks it, and entries
 * returns a copy so callers never hold the lock.
 */
#include "Classes/Utils/VQCallLog.h"

#include <mutex>

namespace {

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

}  // namespace

void VQCallLog::record(const std::string& call) {
    std::lock_guard lock(mutex());
    log().push_back(call);
}

std::vector<std::string> VQCallLog::entries() {
    std::lock_guard lock(mutex());
    return log();
}

void VQCallLog::clear() {
    std::lock_guard lock(mutex());
    log().clear();
}
