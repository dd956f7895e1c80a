// Incremental SHA-256, written as 64 lower-case hexadecimal digits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Repeats OpenSSL's own typedef, so that includers need no OpenSSL header.
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace hym::commands {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // To be called once, after the last update, because it finalises the context.
  std::string finish_hex();

 private:
  EVP_MD_CTX* context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace hym::commands
