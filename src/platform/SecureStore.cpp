/*
 * Keeps secrets either in the desktop keyring through libsecret or in a map in memory, behind one
 * process-wide store that install() chooses. The desktop store hands each store, lookup and remove
 * call to its own serial worker, where the blocking libsecret call runs. The memory store answers
 * at once from its map. Both report by posting the completion to the main run loop, so a caller
 * gets its answer on the main thread on a later turn, never inside the call. Keyring errors are
 * sorted into Unavailable or Failed, and each GError is freed once its message is copied.
 */
#include "platform/SecureStore.h"

#include <libsecret/secret.h>

#include "platform/RunLoop.h"
#include "platform/backend/SerialWorker.h"

namespace plat {

namespace {

// A function-local static, so the store exists on first use whatever the order of static
// initialisation. It starts as a memory store, so shared() has an object before install() runs.
std::unique_ptr<SecureStore>& installed() {
    static std::unique_ptr<SecureStore> store = std::make_unique<MemorySecureStore>();
    return store;
}

// The callback is captured by value into the posted task, so it outlives the request. An empty
// Done is accepted and simply not called.
void answer(const SecureStore::Done& done, SecureStore::Status status, std::string error) {
    RunLoop::main().post([done, status, error = std::move(error)] {
        if (done) done(status, error);
    });
}

// This is the lookup form of answer(). The secret and the message are moved into the posted task
// and reach the callback on the main thread.
void answerFound(const SecureStore::Found& found, SecureStore::Status status,
                 std::optional<std::string> secret, std::string error) {
    RunLoop::main().post([found, status, secret = std::move(secret), error = std::move(error)] {
        if (found) found(status, secret, error);
    });
}

// Every item uses one schema, in which two string attributes, the application name and the key,
// identify a secret. Store, lookup and clear all pass both, so items are matched on that pair. The
// entry with a null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.yulemimic.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// No bus, no Secret Service on it, or no answer: there is no keyring to use.
SecureStore::Status statusOf(const GError* error) {
    // Precondition: error is non-null. Errors from any other domain are reported as Failed.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return SecureStore::Status::Unavailable;
    return SecureStore::Status::Failed;
}

// This frees the GError, so the error must not be used afterwards. That is why each caller takes
// statusOf(error) before calling this.
std::string takeMessage(GError* error) {
    std::string m = error->message ? error->message : "unknown keyring error";
    g_error_free(error);
    return m;
}

}  // namespace

// A reference kept from here refers to the store installed at that moment. A later install()
// destroys that store, so fetch shared() again after installing.
SecureStore& SecureStore::shared() {
    return *installed();
}

void SecureStore::install(std::unique_ptr<SecureStore> store) {
    // Passing nullptr installs a fresh, empty memory store rather than leaving none, so shared()
    // always has an object to return.
    installed() = store ? std::move(store) : std::make_unique<MemorySecureStore>();
}

// --- Desktop -------------------------------------------------------------------------------

DesktopSecureStore::DesktopSecureStore(std::string application)
    : application_(std::move(application)), worker_(std::make_unique<backend::SerialWorker>()) {}

// The destructor is defined here, where SerialWorker is a complete type, because unique_ptr needs
// the full type to delete it.
DesktopSecureStore::~DesktopSecureStore() = default;

// Completions are posted to the main loop. A caller on the main thread therefore sees them only
// after it runs that loop once this returns.
void DesktopSecureStore::waitForPendingWork() {
    worker_->waitUntilIdle();
}

void DesktopSecureStore::store(const std::string& key, const std::string& secret, Done done) {
    // The application, key and secret are copied into the task, so the caller's strings may change
    // or go away before the worker runs it.
    worker_->run([app = application_, key, secret, done = std::move(done)] {
        GError* error = nullptr;
        const std::string label = "Yulemimic: " + key;
        // The item goes into the user's default collection, labelled with a fixed prefix and the
        // key. The attribute name/value pairs end with nullptr.
        const gboolean ok = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
            "application", app.c_str(), "key", key.c_str(), nullptr);
        // An error takes precedence over the return value: its status and message are reported,
        // and ok is not looked at.
        if (error) {
            const Status st = statusOf(error);
            answer(done, st, takeMessage(error));
            return;
        }
        // A false result without an error is reported as Failed, with a message of our own.
        answer(done, ok ? Status::Ok : Status::Failed,
               ok ? std::string() : "The keyring did not store the secret.");
    });
}

void DesktopSecureStore::lookup(const std::string& key, Found found) {
    worker_->run([app = application_, key, found = std::move(found)] {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "application",
                                                   app.c_str(), "key", key.c_str(), nullptr);
        if (error) {
            const Status st = statusOf(error);
            answerFound(found, st, std::nullopt, takeMessage(error));
            return;
        }
        // A null value without an error means no item matched, which is reported as NotFound with
        // an empty error string.
        if (!value) {
            answerFound(found, Status::NotFound, std::nullopt, {});
            return;
        }
        // The value is copied into a std::string before it is freed, because the pointer is no
        // longer valid after secret_password_free.
        std::string secret(value);
        secret_password_free(value);  // wipes the keyring's copy
        answerFound(found, Status::Ok, std::move(secret), {});
    });
}

void DesktopSecureStore::remove(const std::string& key, Done done) {
    worker_->run([app = application_, key, done = std::move(done)] {
        GError* error = nullptr;
        // The boolean result of the clear is not checked. With no error, Ok is reported whether or
        // not an item existed.
        secret_password_clear_sync(schema(), nullptr, &error, "application", app.c_str(), "key",
                                   key.c_str(), nullptr);
        if (error) {
            const Status st = statusOf(error);
            answer(done, st, takeMessage(error));
            return;
        }
        answer(done, Status::Ok, {});
    });
}

// --- Memory --------------------------------------------------------------------------------

void MemorySecureStore::store(const std::string& key, const std::string& secret, Done done) {
    // With available false the store behaves like a desktop without a keyring: nothing is written
    // and Unavailable is posted.
    if (!available) {
        answer(done, Status::Unavailable, "No keyring is available.");
        return;
    }
    // A key that is already present is overwritten.
    secrets[key] = secret;
    answer(done, Status::Ok, {});
}

void MemorySecureStore::lookup(const std::string& key, Found found) {
    if (!available) {
        answerFound(found, Status::Unavailable, std::nullopt, "No keyring is available.");
        return;
    }
    auto it = secrets.find(key);
    if (it == secrets.end()) {
        answerFound(found, Status::NotFound, std::nullopt, {});
        return;
    }
    // The found secret is copied into the posted answer, so the map keeps its own entry.
    answerFound(found, Status::Ok, it->second, {});
}

void MemorySecureStore::remove(const std::string& key, Done done) {
    if (!available) {
        answer(done, Status::Unavailable, "No keyring is available.");
        return;
    }
    // Erasing a key that is not present does nothing, and Ok is still reported.
    secrets.erase(key);
    answer(done, Status::Ok, {});
}

}  // namespace plat
