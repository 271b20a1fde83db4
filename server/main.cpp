// yulemimic-promo-server: see --help.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "PromoServer.h"
#include "Store.h"

extern char** environ;

namespace {

// Splits each NAME=value entry of the process environment at its first '=', so a value may itself
// contain '='. Entries without '=' are skipped.
std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return env;
}

// Written whole or not at all, so a script waiting for it never reads half a number.
void writePortFile(const std::string& path, int port) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << port << "\n";
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    // The number is written and checked in the temporary file first, and a failed write throws
    // before this line; the rename then puts the finished file at path in one step.
    std::filesystem::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
    auto cl = promo::parseCommandLine(argc, argv, environment());
    if (!cl.run) {
        (cl.exitCode == 0 ? std::cout : std::cerr) << cl.message;
        return cl.exitCode;
    }
    for (auto& w : cl.warnings) std::cerr << "yulemimic-promo-server: warning: " << w << "\n";
    try {
        // Adding subscribers is a separate one-shot mode: each token is stored with the current
        // Unix time in seconds, and the process exits without starting the server.
        if (!cl.options.subscribersToAdd.empty()) {
            auto store = promo::openStore(cl.options.databasePath, 1);
            auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
            for (auto& token : cl.options.subscribersToAdd) store->addSubscriber(token, now);
            std::cout << "Recorded " << cl.options.subscribersToAdd.size()
                      << " subscriber token(s).\n";
            return 0;
        }

        // SIGINT and SIGTERM are taken by a thread that stops the server cleanly.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // The mask is set before any thread is started, so every later thread inherits it and only
        // the sigwait below takes these signals. SIGPIPE is ignored so that writing to a closed
        // socket gives an error instead of ending the process.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        signal(SIGPIPE, SIG_IGN);

        promo::PromoServer server(cl.options);
        int port = server.bind();
        // Waits for one SIGINT or SIGTERM, calls server.stop() once, then ends.
        std::thread signalWaiter([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            server.stop();
        });
        signalWaiter.detach();
        if (!cl.options.portFile.empty()) writePortFile(cl.options.portFile, port);
        std::cout << "yulemimic-promo-server: listening on "
                  << (server.secure() ? "https://" : "http://") << cl.options.host << ":" << port
                  << std::endl;
        server.run();
        // The port file is removed only when run returns normally; an exception goes to the catch
        // below and leaves the file in place.
        if (!cl.options.portFile.empty()) std::filesystem::remove(cl.options.portFile);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "yulemimic-promo-server: " << e.what() << "\n";
        return 1;
    }
}
