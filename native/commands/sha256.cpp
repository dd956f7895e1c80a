/*
 * Wraps OpenSSL's EVP digest interface: the constructor prepares a context, update feeds it, and
 * finish_hex closes it and writes the digest as text.
 */
#include "commands/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "commands/text.h"

namespace hym::commands {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // A constructor that throws runs no destructor, so the context is freed here; freeing null is
  // allowed.
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_, digest, &size);
  return to_lower_hex(digest, size);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.finish_hex();
}

}  // namespace hym::commands
