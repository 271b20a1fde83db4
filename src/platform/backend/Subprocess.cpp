/*
 * Starts helper programs with posix_spawnp and reaps them in three ways. runProcess waits,
 * optionally reading standard output through a pipe. startProcess hands the wait to a detached
 * thread. runProcessBriefly waits a bounded time while a detached thread owns the wait. All three
 * use spawn to set up the child's descriptors and waitFor to turn its end into an exit status.
 */
#include "platform/backend/Subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace plat::backend {

namespace {

// Signal deaths map above 128 as a shell reports them: SIGKILL (9) gives 137; a state that is
// neither gives -1.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// waitpid is retried when a signal interrupts it; any other failure gives -1.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return decodeStatus(status);
}

// Spawns argv with stdin from /dev/null, stdout to `outFd` (or /dev/null when -1) and stderr to
// /dev/null. Answers the child's id, or -1.
pid_t spawn(const std::vector<std::string>& argv, int outFd, int closeFd) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawnp takes char* const[] but does not change the strings; the vector ends with the
    // null entry it requires.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pipe's read end, which only the parent should hold.
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    // Nothing else of ours reaches the child (or the browser it starts): no sign-in listener,
    // no network connection, no open file.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // The program is searched for on PATH and the child inherits this process's environment.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, bool captureOutput) {
    ProcessResult r;
    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of other programs started meanwhile; the dup2 onto
    // descriptor 1 gives the child a copy without that flag.
    if (captureOutput && ::pipe2(fds, O_CLOEXEC) != 0) return r;
    const pid_t pid = spawn(argv, captureOutput ? fds[1] : -1, captureOutput ? fds[0] : -1);
    // The parent drops its write end so read sees end of file once the child closes its standard
    // output.
    if (captureOutput) ::close(fds[1]);
    if (pid < 0) {
        if (captureOutput) ::close(fds[0]);
        return r;
    }
    r.started = true;
    if (captureOutput) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) {
                r.output.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(fds[0]);
    }
    // The child is reaped only after its output is read, so it never blocks on a full pipe.
    r.exitStatus = waitFor(pid);
    return r;
}

bool startProcess(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv, -1, -1);
    if (pid < 0) return false;
    // The detached thread waits on the child so it does not linger as a zombie.
    std::thread([pid] { waitFor(pid); }).detach();
    return true;
}

ProcessResult runProcessBriefly(const std::vector<std::string>& argv, double patience) {
    ProcessResult r;
    const pid_t pid = spawn(argv, -1, -1);
    if (pid < 0) return r;
    r.started = true;

    // The reaper owns the wait; this thread waits for its answer or for the patience to run out.
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int status = -1;
    };
    // The reaper holds its own reference, so the shared state outlives this function when the
    // patience runs out first.
    auto shared = std::make_shared<Shared>();
    std::thread([pid, shared] {
        const int status = waitFor(pid);
        std::lock_guard<std::mutex> lock(shared->m);
        shared->done = true;
        shared->status = status;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    const bool ended = shared->cv.wait_for(lock, std::chrono::duration<double>(patience),
                                           [&] { return shared->done; });
    // When time runs out the program counts as started with status 0 and the reaper keeps waiting.
    r.exitStatus = ended ? shared->status : 0;
    return r;
}

}  // namespace plat::backend
