#pragma once
// Command line, settings file and environment of the promotion server.
#include <map>
#include <string>
#include <vector>

#include "ClientAddress.h"

namespace promo {

// The secrets the server shares with the promotion library. Never logged.
struct SharedSecrets {
    std::string registrationSigningConstant = "k3v8yq2mzt5";
    std::string reportSigningConstant = "r7w1hn4cx9p";
    std::string newsletterSalt = "Ym!news-Salt#2026_snow.Cookies&Milk?Ho3";
    std::string analyticsKeyPhone = "YMPHONE0ANALYTICS001";
    std::string analyticsKeyTablet = "YMTABLET0ANALYTICS02";
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    // --db: a SQLite file ("sqlite:" before it optional) or a postgresql:// URL (openStore).
    std::string databasePath = "promo-server.sqlite";
    // PostgreSQL: connections one server holds at most (each serves one request at a time), and
    // how often the vote totals other servers changed are read again (seconds; 0: never).
    int databaseConnections = 16;
    double countsRefreshSeconds = 1;
    // Grid visits are queued and written together this often (seconds; 0: each at once).
    double visitsFlushSeconds = 0.05;
    std::string seedPath = YM_PROMO_SEED_FILE;
    std::string certificateFile;  // TLS when both are given
    std::string privateKeyFile;
    // Base of the URLs put into answers (pictures, pages), scheme://host[:port] without a path.
    // Empty: the listening address (allowed on loopback only; never a request's Host header).
    std::string publicUrl;
    std::string portFile;  // the bound port is written here once listening
    std::string logPath;   // "" or "-": standard error
    // Worker threads for the requests that wait for the database (the connections themselves
    // are served by one event thread per core).
    int threads = 16;
    // Connections open at once; beyond: 503.
    int maxConnections = 1024;
    // Connections one client address (not a loopback one) holds at once; beyond: 503.
    int maxConnectionsPerAddress = 32;
    // Seconds a request's line and headers may take to arrive (its body and the answer: twice
    // that); a client slower than that loses its connection.
    int requestTimeout = 10;
    // Token buckets answering 429 with Retry-After: requests per second and burst, per client
    // address and per device id (0: no limit). Loopback peers (a proxy on this machine) are
    // limited by address only when rateLimitLoopback is set.
    double addressRate = 50, addressBurst = 1000;
    double deviceRate = 10, deviceBurst = 600;
    bool rateLimitLoopback = false;
    // Peers (proxies) whose X-Forwarded-For / X-Real-IP name the client a request comes from;
    // from anyone else those headers are ignored. Also exempt from the per-address connection
    // limit, since they carry many clients.
    TrustedProxies trustedProxies;
    // A signed report's timestamp must be within this many seconds of the server's clock, either
    // side (0: not checked), so a captured batch cannot be replayed later.
    int reportWindowSeconds = 900;
    SharedSecrets secrets;
    std::vector<std::string> subscribersToAdd;  // --add-subscriber: record and exit
};

// What the command line asked for.
struct CommandLineResult {
    ServerOptions options;
    bool run = true;  // false: print `message` and exit with `exitCode`
    int exitCode = 0;
    std::string message;
    std::vector<std::string> warnings;  // said on standard error when the server starts
};

// Parses argv. The shared secrets come from the defaults, then --settings FILE, then the
// YM_PROMO_* variables of `environment` (never from the command line, where others can see them).
// The database is --db, else YM_PROMO_DB, else the default file.
CommandLineResult parseCommandLine(int argc, const char* const* argv,
                                   const std::map<std::string, std::string>& environment);

std::string usageText();

// The names of the shared secrets still at their public defaults.
std::vector<std::string> defaultSecretNames(const SharedSecrets& secrets);

// True for addresses only this machine can reach: 127.0.0.0/8, ::1, "localhost".
bool isLoopbackHost(const std::string& host);

}  // namespace promo
