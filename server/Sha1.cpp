#include "Sha1.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace promo {

std::string sha1Hex(std::string_view bytes) {
    // Fetched once: looking the algorithm up costs more than hashing a short text; and one
    // context per thread, used again, rather than one made and freed per text.
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    struct Context {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(ctx); }
    };
    thread_local Context context;
    unsigned char digest[SHA_DIGEST_LENGTH];
    if (!sha1 || !context.ctx || !EVP_DigestInit_ex2(context.ctx, sha1, nullptr) ||
        !EVP_DigestUpdate(context.ctx, bytes.data(), bytes.size()) ||
        !EVP_DigestFinal_ex(context.ctx, digest, nullptr))
        SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(2 * SHA_DIGEST_LENGTH, '0');
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

bool equalsConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace promo
