#pragma once
// A throwaway PostgreSQL cluster for the tests: Debian's initdb and pg_ctl make one in a
// temporary folder, listening on a free 127.0.0.1 port (password login) and on a Unix socket in
// that folder; under root it runs as the `postgres` user (initdb refuses root). It is stopped and
// removed when the test program ends. Without PostgreSQL's programs the tests that need it are
// skipped, except under CI=true, where they fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace promo::test {

class PostgresCluster {
  public:
    // The program's cluster, started at its first use; null (with `why`) when PostgreSQL is not
    // installed. Throws when it is installed but the cluster cannot start.
    static PostgresCluster* shared(std::string& why) {
        static std::unique_ptr<PostgresCluster> cluster;
        static std::string missing;
        if (!cluster && missing.empty()) {
            std::string bin = binDir();
            if (bin.empty())
                missing =
                    "PostgreSQL's programs (/usr/lib/postgresql/*/bin, or YM_POSTGRES_BIN) "
                    "are not installed: scripts/setup installs them";
            else
                cluster.reset(new PostgresCluster(bin));
        }
        why = missing;
        return cluster.get();
    }

    ~PostgresCluster() {
        if (::getpid() != owner_) return;  // a forked child leaves the cluster alone
        run({bin_ + "/pg_ctl", "-D", (dir_ / "data").string(), "-m", "immediate", "-w", "stop"});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    int port() const { return port_; }
    const std::string& password() const { return password_; }
    // The URL of database `db` for the superuser, password included.
    std::string url(const std::string& db) const {
        return "postgresql://postgres:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" +
               db;
    }
    // A new empty database; answers its URL.
    std::string freshDatabase(const std::string& prefix) {
        std::string name = prefix + "_" + std::to_string(++databases_);
        admin("CREATE DATABASE " + name);
        return url(name);
    }
    // Runs SQL as the superuser in `db`; answers the first value of the result ("" if none).
    std::string admin(const std::string& sql, const std::string& db = "postgres") {
        PGconn* c = PQconnectdb(url(db).c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            std::string e = PQerrorMessage(c);
            PQfinish(c);
            throw std::runtime_error("test cluster: " + e);
        }
        PGresult* r = PQexec(c, sql.c_str());
        auto status = PQresultStatus(r);
        std::string out = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        std::string err = PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error("test cluster: " + sql + ": " + err);
        return out;
    }
    // Restarts the cluster: every session is ended, as when the database is restarted for an
    // upgrade or moved to another machine.
    void restart() {
        run({bin_ + "/pg_ctl", "-D", (dir_ / "data").string(), "-m", "fast", "-w", "stop"});
        start();
    }

  private:
    explicit PostgresCluster(const std::string& bin) : bin_(bin), owner_(::getpid()) {
        char tmpl[] = "/tmp/ym-pg-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("test cluster: no temporary folder");
        dir_ = tmpl;
        password_ = "Pw-" + std::to_string(::getpid()) + "-s3cr3t";
        {
            std::ofstream pw(dir_ / "pwfile");
            pw << password_ << "\n";
        }
        if (::geteuid() == 0) {
            passwd* pg = ::getpwnam("postgres");
            if (!pg)
                throw std::runtime_error("test cluster: running as root needs a postgres user");
            for (auto& p : {dir_, dir_ / "pwfile"})
                if (::chown(p.c_str(), pg->pw_uid, pg->pw_gid) != 0)
                    throw std::runtime_error("test cluster: cannot hand " + p.string() +
                                             " to postgres");
            asUser_ = {"runuser", "-u", "postgres", "--"};
        }
        if (run({bin_ + "/initdb", "-D", (dir_ / "data").string(), "-U", "postgres", "-E", "UTF8",
                 "--auth-local=trust", "--auth-host=scram-sha-256",
                 "--pwfile=" + (dir_ / "pwfile").string(), "--no-sync"}) != 0)
            throw std::runtime_error("test cluster: initdb failed: " + log());
        {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
            ::close(s);
        }
        std::ofstream conf(dir_ / "data/postgresql.conf", std::ios::app);
        conf << "listen_addresses = '127.0.0.1'\nport = " << port_
             << "\nunix_socket_directories = '" << dir_.string()
             << "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                "max_connections = 200\nshared_buffers = 32MB\n";
        conf.close();
        start();
    }

    void start() {
        if (run({bin_ + "/pg_ctl", "-D", (dir_ / "data").string(), "-l",
                 (dir_ / "server.log").string(), "-w", "-t", "60", "start"}) != 0)
            throw std::runtime_error("test cluster: pg_ctl start failed: " + log() +
                                     readAll(dir_ / "server.log"));
    }

    // YM_POSTGRES_BIN names the folder of initdb and pg_ctl; else the newest Debian one.
    static std::string binDir() {
        if (const char* forced = std::getenv("YM_POSTGRES_BIN"); forced && *forced)
            return std::filesystem::exists(std::filesystem::path(forced) / "initdb") ? forced : "";
        std::string best;
        int bestVersion = -1;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            auto bin = e.path() / "bin";
            int version = std::atoi(e.path().filename().c_str());
            if (std::filesystem::exists(bin / "initdb") &&
                std::filesystem::exists(bin / "pg_ctl") && version > bestVersion) {
                best = bin.string();
                bestVersion = version;
            }
        }
        return best;
    }

    static std::string readAll(const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string log() const { return readAll(dir_ / "commands.log"); }

    // Runs a PostgreSQL program (as postgres under root), its output appended to commands.log.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), asUser_.begin(), asUser_.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "commands.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return -1;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string bin_;
    pid_t owner_;
    std::filesystem::path dir_;
    std::vector<std::string> asUser_;
    std::string password_;
    int port_ = 0;
    int databases_ = 0;
};

// In a test: the cluster, or the test is skipped (failed under CI=true) when there is none.
#define YM_REQUIRE_POSTGRES(cluster)                                        \
    std::string whyNoPostgres_;                                             \
    auto* cluster = ::promo::test::PostgresCluster::shared(whyNoPostgres_); \
    if (!cluster) {                                                         \
        const char* ci_ = std::getenv("CI");                                \
        if (ci_ && std::string(ci_) == "true") {                            \
            FAIL() << whyNoPostgres_ << " (CI=true)";                       \
        }                                                                   \
        GTEST_SKIP() << whyNoPostgres_;                                     \
    }

}  // namespace promo::test
