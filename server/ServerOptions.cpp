/*
 * Turns the command line and environment into ServerOptions, and supplies the help text, a
 * loopback test for host strings and the list of secrets still at their defaults. Options are read
 * in order; the first bad one ends parsing with a failure result (exit code 2). After the loop,
 * YM_PROMO_DB fills in a missing --db, --cert and --key are checked as a pair, the settings file
 * is read, and the secret environment variables are applied last. Secrets therefore come from the
 * environment first, then the settings file, then the defaults.
 */
#include "ServerOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Store.h"

namespace promo {

// parseCommandLine returns this text with run set to false. The ranges the parsers below enforce
// are only partly stated here, so update both when an option changes.
std::string usageText() {
    return R"(yulemimic-promo-server: the maker's promotion server (app grid, news, gallery lists,
votes and reports, upload registration, analytics batches, pictures).

Usage: yulemimic-promo-server [options]

  --host ADDR          address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)
  --port N             port to listen on (default 8080; 0 picks a free port)
  --port-file FILE     write the port to FILE once listening (for scripts and tests)
  --db FILE|URL        where the state is kept (votes, reports, uploads, devices, analytics),
                       created and migrated at start: a SQLite file (default
                       ./promo-server.sqlite; "sqlite:FILE" too), for one server process; or a
                       PostgreSQL database, postgresql://USER@HOST[:PORT]/DBNAME[?sslmode=...],
                       shared by any number of server processes. Give its password in
                       PGPASSFILE (~/.pgpass) or PGPASSWORD, which libpq reads, or the whole URL
                       in YM_PROMO_DB: a password on the command line is visible to every user
  --db-connections N   PostgreSQL connections one server holds at most (default 16)
  --counts-refresh S   with PostgreSQL, read the vote totals that other servers changed every
                       S seconds (default 1; 0: never)
  --visits-flush S     write the grid visits queued meanwhile every S seconds, in one
                       transaction (default 0.05; 0: each visit at once; at most 60). A crash
                       loses at most that long's visit records, a clean stop none
  --seed FILE          catalogue JSON (apps, news, videos, settings) loaded into the database
                       whenever it changed (default: the seed in the source tree)
  --cert FILE --key FILE
                       serve HTTPS with this PEM certificate chain and private key; without
                       them the server speaks plain HTTP (use that only on 127.0.0.1)
  --public-url URL     base of the picture and page URLs in answers, e.g.
                       https://promo.example.com; required when --host is not a loopback
                       address (default there: the listening address, http(s)://HOST:PORT)
  --settings FILE      JSON file with the shared secrets: registrationSigningConstant,
                       reportSigningConstant, newsletterSalt, analyticsKeyPhone,
                       analyticsKeyTablet; the environment variables YM_PROMO_REGISTRATION_KEY,
                       YM_PROMO_REPORT_KEY, YM_PROMO_NEWSLETTER_SALT,
                       YM_PROMO_ANALYTICS_KEY_PHONE and YM_PROMO_ANALYTICS_KEY_TABLET override it.
                       Off loopback the server refuses to start while any of them is still at
                       its public default
  --threads N          worker threads for the requests that wait for the database (default
                       16); connections are served by one event thread per core
  --max-connections N  connections open at once (default 1024); more are answered 503 and
                       closed
  --max-connections-per-address N
                       connections one client address may hold at once (default 32; loopback
                       peers such as a local proxy, and trusted proxies, are not counted); more
                       are answered 503
  --request-timeout S  seconds a request's line and headers may take to arrive, its body and
                       the answer twice that (default 10); an idle keep-alive connection is
                       closed after 5 s, and after 100 requests
  --address-rate R/B   requests per second R and burst B one client address may make
                       (default 50/1000; 0 turns it off); more are answered 429 with
                       Retry-After. Loopback peers (a proxy on this machine) are not limited,
                       unless they are trusted proxies: then each client they forward is
                       limited by its own address (see --trusted-proxy)
  --device-rate R/B    the same per device id (default 10/600)
  --trusted-proxy ADDR a proxy (an address, or a network such as 10.0.0.0/24) whose
                       X-Forwarded-For or X-Real-IP header names the client it forwards; the
                       address limits, the request log and the grid's "ip" then use that client
                       (the right-most X-Forwarded-For address that is not itself a trusted
                       proxy). Repeatable. From other peers those headers are ignored
  --report-window S    a signed report's timestamp must be within S seconds of the server's
                       clock, either side (default 900; 0: not checked)
  --log FILE           request log, one line per request (default: standard error)
  --add-subscriber TOKEN
                       record a newsletter token (from a subscription mail) and exit
  --help               this text

Running it for real: behind a TLS proxy such as nginx (docs/deployment.md), on 127.0.0.1 with
--public-url https://your.host; or facing clients itself with a certificate (--cert/--key),
--host 0.0.0.0 --port 443 and --public-url. Either way: a --db on persistent storage and the
shared secrets in a --settings file readable only by its user.
SIGINT or SIGTERM stop it cleanly.
)";
}

// Each secret is compared with a default-constructed SharedSecrets. A value set in a file or the
// environment that equals the default is still listed. The result is empty once all five differ,
// and the names come in the fixed order below.
std::vector<std::string> defaultSecretNames(const SharedSecrets& s) {
    const SharedSecrets d;
    std::vector<std::string> names;
    if (s.registrationSigningConstant == d.registrationSigningConstant)
        names.push_back("registrationSigningConstant");
    if (s.reportSigningConstant == d.reportSigningConstant)
        names.push_back("reportSigningConstant");
    if (s.newsletterSalt == d.newsletterSalt) names.push_back("newsletterSalt");
    if (s.analyticsKeyPhone == d.analyticsKeyPhone) names.push_back("analyticsKeyPhone");
    if (s.analyticsKeyTablet == d.analyticsKeyTablet) names.push_back("analyticsKeyTablet");
    return names;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
    }
    return false;
}

namespace {

// The message is prefixed with the program name and ends with a hint and a newline, ready to print
// as it is.
CommandLineResult failure(std::string message) {
    CommandLineResult r;
    r.run = false;
    r.exitCode = 2;
    r.message = "yulemimic-promo-server: " + message + " (see --help)\n";
    return r;
}

// from_chars must consume the whole string, so "8080x", " 80", "+80" and "" are all rejected.
// Values beyond int fail with an error code instead of wrapping, and lo and hi are inclusive.
bool parseInt(const std::string& s, int lo, int hi, int& out) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// "R/B" (or "R": a burst of R) with 0 <= R <= 1e6 and 1 <= B <= 1e7.
bool parseRate(const std::string& s, double& rate, double& burst) {
    // "50/1000" gives rate 50 and burst 1000. "20" has no slash, so both parts are "20" and the
    // burst equals the rate. An empty side such as "50/" fails the non-empty check.
    auto slash = s.find('/');
    std::string r = s.substr(0, slash), b = slash == std::string::npos ? r : s.substr(slash + 1);
    auto number = [](const std::string& t, double& out) {
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        return ec == std::errc() && p == t.data() + t.size() && !t.empty();
    };
    if (!number(r, rate) || !number(b, burst) || rate < 0 || rate > 1e6) return false;
    // A rate of 0 turns limiting off, so any burst is accepted and replaced by 1: "0/0" passes.
    if (rate == 0) burst = 1;
    return burst >= 1 && burst <= 1e7;
}

// Seconds from 0 to a day, fractions allowed.
bool parseSeconds(const std::string& s, double& out) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Writing the range test negated also rejects NaN, because every comparison with NaN is false.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || !(v >= 0 && v <= 86400))
        return false;
    out = v;
    return true;
}

// Reads the settings file into the secrets; answers an error text or "".
std::string readSettingsFile(const std::string& path, SharedSecrets& secrets) {
    // The file is parsed with exceptions off, so malformed JSON becomes a discarded value. That
    // value is not an object and is reported as such.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read the settings file " + path;
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (!j.is_object()) return "the settings file " + path + " is not a JSON object";
    const std::pair<const char*, std::string*> keys[] = {
        {"registrationSigningConstant", &secrets.registrationSigningConstant},
        {"reportSigningConstant", &secrets.reportSigningConstant},
        {"newsletterSalt", &secrets.newsletterSalt},
        {"analyticsKeyPhone", &secrets.analyticsKeyPhone},
        {"analyticsKeyTablet", &secrets.analyticsKeyTablet},
    };
    // Keys that are missing keep their current value, and unknown keys are ignored. Secrets read
    // before a bad key may already be overwritten, but the caller then returns a failure and never
    // uses them.
    for (auto& [key, target] : keys) {
        auto it = j.find(key);
        if (it == j.end()) continue;
        if (!it->is_string() || it->get<std::string>().empty())
            return std::string("the setting ") + key + " must be a non-empty string";
        *target = it->get<std::string>();
    }
    return "";
}

}  // namespace

// Repeated options overwrite earlier values, except --trusted-proxy and --add-subscriber, which
// accumulate. An error in an option before --help is reported instead of the help text.
CommandLineResult parseCommandLine(int argc, const char* const* argv,
                                   const std::map<std::string, std::string>& environment) {
    CommandLineResult result;
    ServerOptions& o = result.options;
    std::string settingsFile;
    bool databaseGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument as the value, whatever it looks like, by advancing i. It
        // answers false only when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            result.run = false;
            result.message = usageText();
            return result;
        } else if (a == "--host") {
            if (!value(o.host) || o.host.empty()) return failure("--host needs an address");
        } else if (a == "--port") {
            if (!value(v) || !parseInt(v, 0, 65535, o.port))
                return failure("--port needs a number from 0 to 65535");
        } else if (a == "--port-file") {
            if (!value(o.portFile)) return failure("--port-file needs a file");
        } else if (a == "--db") {
            if (!value(o.databasePath) || o.databasePath.empty())
                return failure("--db needs a file or a postgresql:// URL");
            databaseGiven = true;
            // This is only a warning, collected for the caller, and parsing continues.
            if (databaseHasPassword(o.databasePath))
                result.warnings.push_back(
                    "the --db URL carries a password, which every user of this machine can see "
                    "in the process list: give it in PGPASSFILE or PGPASSWORD, or the URL in "
                    "YM_PROMO_DB");
        } else if (a == "--db-connections") {
            if (!value(v) || !parseInt(v, 1, 1000, o.databaseConnections))
                return failure("--db-connections needs a number from 1 to 1000");
        } else if (a == "--counts-refresh") {
            if (!value(v) || !parseSeconds(v, o.countsRefreshSeconds))
                return failure("--counts-refresh needs a number of seconds (0: never)");
        } else if (a == "--visits-flush") {
            // parseSeconds allows up to a day; this option is held to 60 seconds on top of that.
            if (!value(v) || !parseSeconds(v, o.visitsFlushSeconds) || o.visitsFlushSeconds > 60)
                return failure(
                    "--visits-flush needs a number of seconds up to 60 (0: each at once)");
        } else if (a == "--seed") {
            if (!value(o.seedPath) || o.seedPath.empty()) return failure("--seed needs a file");
        } else if (a == "--cert") {
            // An empty file name is accepted here. If both --cert and --key are empty, the check
            // after the loop treats them as not given.
            if (!value(o.certificateFile)) return failure("--cert needs a file");
        } else if (a == "--key") {
            if (!value(o.privateKeyFile)) return failure("--key needs a file");
        } else if (a == "--public-url") {
            if (!value(o.publicUrl) ||
                !(o.publicUrl.starts_with("http://") || o.publicUrl.starts_with("https://")))
                return failure("--public-url needs an http:// or https:// URL");
            while (o.publicUrl.ends_with("/")) o.publicUrl.pop_back();
        } else if (a == "--settings") {
            if (!value(settingsFile)) return failure("--settings needs a file");
        } else if (a == "--threads") {
            // The minimum of 2 here is stricter than the 1 allowed for connection options.
            if (!value(v) || !parseInt(v, 2, 1024, o.threads))
                return failure("--threads needs a number from 2 to 1024");
        } else if (a == "--max-connections") {
            if (!value(v) || !parseInt(v, 2, 1000000, o.maxConnections))
                return failure("--max-connections needs a number from 2 to 1000000");
        } else if (a == "--max-connections-per-address") {
            if (!value(v) || !parseInt(v, 1, 1000000, o.maxConnectionsPerAddress))
                return failure("--max-connections-per-address needs a number from 1 to 1000000");
        } else if (a == "--request-timeout") {
            if (!value(v) || !parseInt(v, 1, 300, o.requestTimeout))
                return failure("--request-timeout needs a number of seconds from 1 to 300");
        } else if (a == "--address-rate" || a == "--device-rate") {
            double rate = 0, burst = 0;
            if (!value(v) || !parseRate(v, rate, burst))
                return failure(a + " needs RATE/BURST, e.g. 50/1000 (0 turns it off)");
            (a == "--address-rate" ? o.addressRate : o.deviceRate) = rate;
            (a == "--address-rate" ? o.addressBurst : o.deviceBurst) = burst;
        } else if (a == "--trusted-proxy") {
            // add() rejects text it cannot read as an address or a network. Each accepted one is
            // added to the list.
            if (!value(v) || !o.trustedProxies.add(v))
                return failure(
                    "--trusted-proxy needs an address or a network, e.g. 127.0.0.1 "
                    "or 10.0.0.0/24");
        } else if (a == "--report-window") {
            // Up to 366 days; 0 is kept and means the timestamp is not checked.
            if (!value(v) || !parseInt(v, 0, 86400 * 366, o.reportWindowSeconds))
                return failure("--report-window needs a number of seconds (0: not checked)");
        } else if (a == "--log") {
            if (!value(o.logPath)) return failure("--log needs a file");
        } else if (a == "--add-subscriber") {
            if (!value(v) || v.empty()) return failure("--add-subscriber needs a token");
            // Each token is queued; nothing is recorded during parsing.
            o.subscribersToAdd.push_back(v);
        } else {
            return failure("unknown option " + a);
        }
    }
    // This runs after the loop, so --db takes precedence wherever it appears. An empty YM_PROMO_DB
    // is ignored.
    if (auto it = environment.find("YM_PROMO_DB");
        !databaseGiven && it != environment.end() && !it->second.empty())
        o.databasePath = it->second;
    // Both files must be given, or neither; one without the other is an error.
    if (o.certificateFile.empty() != o.privateKeyFile.empty())
        return failure("--cert and --key go together");
    // The file is read only after every option, so --settings may appear anywhere. Its values are
    // then overridden by the environment below.
    if (!settingsFile.empty()) {
        if (auto err = readSettingsFile(settingsFile, o.secrets); !err.empty()) return failure(err);
    }
    const std::pair<const char*, std::string*> env[] = {
        {"YM_PROMO_REGISTRATION_KEY", &o.secrets.registrationSigningConstant},
        {"YM_PROMO_REPORT_KEY", &o.secrets.reportSigningConstant},
        {"YM_PROMO_NEWSLETTER_SALT", &o.secrets.newsletterSalt},
        {"YM_PROMO_ANALYTICS_KEY_PHONE", &o.secrets.analyticsKeyPhone},
        {"YM_PROMO_ANALYTICS_KEY_TABLET", &o.secrets.analyticsKeyTablet},
    };
    // An empty variable is ignored rather than clearing the secret.
    for (auto& [name, target] : env) {
        auto it = environment.find(name);
        if (it != environment.end() && !it->second.empty()) *target = it->second;
    }
    return result;
}

}  // namespace promo
