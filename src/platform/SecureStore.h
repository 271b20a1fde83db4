#pragma once
// Secrets (sign-in tokens) kept by the desktop's keyring, never in a file of ours.
//
// DesktopSecureStore talks to the Secret Service (GNOME Keyring, KWallet ...) through libsecret
// on a thread of its own, so a slow or prompting keyring never stalls the screen. When no
// keyring answers, nothing is stored anywhere and the caller learns so (Unavailable): the user
// will simply be asked to sign in again next time. MemorySecureStore keeps secrets in memory for
// tests and can play the part of a missing keyring. Until the shell installs the desktop store,
// a memory store is in place.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plat {

namespace backend {
class SerialWorker;
}

class SecureStore {
  public:
    enum class Status {
        Ok,           // done (for remove: also when there was nothing to remove)
        NotFound,     // lookup: no secret under that key
        Unavailable,  // no keyring answered: nothing stored, nothing found
        Failed,       // the keyring refused (locked and not unlocked, an error)
    };
    // Completions run on the main thread, on a later turn of the run loop.
    using Done = std::function<void(Status status, const std::string& error)>;
    using Found = std::function<void(Status status, const std::optional<std::string>& secret,
                                     const std::string& error)>;

    virtual ~SecureStore() = default;
    static SecureStore& shared();
    static void install(std::unique_ptr<SecureStore> store);  // nullptr: back to memory

    virtual void store(const std::string& key, const std::string& secret, Done done) = 0;
    virtual void lookup(const std::string& key, Found found) = 0;
    virtual void remove(const std::string& key, Done done) = 0;
};

class DesktopSecureStore : public SecureStore {
  public:
    // `application` names the secrets in the keyring ("Yulemimic: facebook-accessToken") and
    // keeps them apart from other programs'.
    explicit DesktopSecureStore(std::string application = "yulemimic");
    ~DesktopSecureStore() override;

    void store(const std::string& key, const std::string& secret, Done done) override;
    void lookup(const std::string& key, Found found) override;
    void remove(const std::string& key, Done done) override;

    // Blocks until the requests given so far have been answered (completions then posted).
    void waitForPendingWork();

  private:
    std::string application_;
    std::unique_ptr<backend::SerialWorker> worker_;
};

class MemorySecureStore : public SecureStore {
  public:
    bool available = true;  // false: behaves like a desktop without a keyring
    std::map<std::string, std::string> secrets;

    void store(const std::string& key, const std::string& secret, Done done) override;
    void lookup(const std::string& key, Found found) override;
    void remove(const std::string& key, Done done) override;
};

}  // namespace plat
