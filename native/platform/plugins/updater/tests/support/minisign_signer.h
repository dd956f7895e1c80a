// A minisign key pair made at test time, signing as the minisign tool does (prehashed "ED").
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>

#include "platform/plugins/updater/minisign.h"

namespace hym::testing {

// Holds one fresh Ed25519 key for its lifetime and writes the same text layouts that
// MinisignPublicKey::parse and minisign_verify take apart, so a change of layout has to be made on
// both sides.
class MinisignSigner {
 public:
  MinisignSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    key_id_.resize(8);
    // A random id makes two signers differ in it, so a signature checked with the other's key
    // already fails at the id comparison.
    RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8);
  }
  ~MinisignSigner() { EVP_PKEY_free(key_); }

  // Base64 of the public-key file, as the configuration holds it.
  std::string public_key() const {
    unsigned char pk[32];
    size_t len = sizeof pk;
    EVP_PKEY_get_raw_public_key(key_, pk, &len);
    // "Ed" + 8 + 32 bytes make the 42 that parse() expects.
    std::string file = "untrusted comment: minisign public key\n" +
                       platform::base64_encode("Ed" + key_id_ + std::string(reinterpret_cast<char*>(pk), len)) + "\n";
    return platform::base64_encode(file);
  }

  // Base64 of the signature file, as the feed carries it.
  std::string sign(const std::string& data) const {
    unsigned char digest[64];
    unsigned int dlen = 0;
    EVP_Digest(data.data(), data.size(), digest, &dlen, EVP_blake2b512(), nullptr);
    std::string signature = raw_sign(std::string(reinterpret_cast<char*>(digest), dlen));
    std::string trusted = "timestamp:1765800000\tfile:hymnarion.AppImage";
    // The signature line holds 2 + 8 + 64 = 74 bytes; the last line signs the 64 signature bytes
    // plus the trusted comment without its prefix.
    std::string file = "untrusted comment: signature from minisign secret key\n" +
                       platform::base64_encode("ED" + key_id_ + signature) + "\ntrusted comment: " + trusted + "\n" +
                       platform::base64_encode(raw_sign(signature + trusted)) + "\n";
    return platform::base64_encode(file);
  }

 private:
  std::string raw_sign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char sig[64];
    // Goes in as the room in sig and comes back as the bytes written, 64 for Ed25519.
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }
  // Starts null so that EVP_PKEY_keygen allocates the key; freed by the destructor.
  EVP_PKEY* key_ = nullptr;
  std::string key_id_;
};

}  // namespace hym::testing
