/*
 * Problem messages go to a copy of standard error kept by keepErrorStream, or to the live standard
 * error while no copy is kept. reportProblem and problemStream share one writer that handles
 * partial writes. The prefix is guarded by a mutex and the descriptor by an atomic.
 */
#include "platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <ostream>
#include <streambuf>

namespace plat {

namespace {

std::atomic<int> gErrorFd{-1};
std::mutex gPrefixMutex;
std::string gPrefix;

int errorFd() {
    const int fd = gErrorFd.load();
    return fd >= 0 ? fd : STDERR_FILENO;
}

// Loops over partial writes and retries on EINTR. Any other failure, or a write of zero bytes,
// silently drops the rest of the text.
void writeAll(const char* p, std::size_t n) {
    const int fd = errorFd();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

class FdBuf : public std::streambuf {
  protected:
    int_type overflow(int_type ch) override {
        if (ch == traits_type::eof()) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        writeAll(&c, 1);
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        writeAll(s, static_cast<std::size_t>(n));
        return n;
    }
};

}  // namespace

void setProblemPrefix(const std::string& prefix) {
    std::lock_guard lock(gPrefixMutex);
    gPrefix = prefix;
}

void keepErrorStream() {
    if (gErrorFd.load() >= 0) return;
    // The copy gets a descriptor of at least 3, so a later redirect of 0 to 2 cannot touch it.
    // Close-on-exec keeps it out of child programs.
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int expected = -1;
    if (fd >= 0 && !gErrorFd.compare_exchange_strong(expected, fd)) ::close(fd);
}

void reportProblem(const std::string& text) {
    std::string line;
    {
        std::lock_guard lock(gPrefixMutex);
        if (!gPrefix.empty()) line = gPrefix + ": ";
    }
    line += text;
    line += '\n';
    writeAll(line.data(), line.size());
}

std::ostream& problemStream() {
    static FdBuf buf;
    static std::ostream stream(&buf);
    return stream;
}

}  // namespace plat
