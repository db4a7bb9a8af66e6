// An Ed25519 key made by the test: its public key as PEM text and the
// signatures of update packages. Header only; the test links OpenSSL's
// libcrypto.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

namespace basetest {

class TestKey {
  public:
    TestKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~TestKey() { EVP_PKEY_free(m_key); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    std::string PublicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(bio);
        return pem;
    }
    std::string Sign(const std::string& bytes) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
        EVP_MD_CTX_free(ctx);
        return std::string(reinterpret_cast<char*>(sig), len);
    }

    // A package's signature: over its file name, then its bytes.
    std::string SignPackage(const std::string& name, const std::string& bytes) const {
        return Sign(name + bytes);
    }

  private:
    EVP_PKEY* m_key;
};

}  // namespace basetest
