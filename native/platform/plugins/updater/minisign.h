// Minisign signatures (Ed25519, with the file prehashed by BLAKE2b-512 or not), checked
// against a public key given as Base64 of the public-key file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/base64.h"

namespace hym::platform {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
  // From Base64 of the public-key file (a comment line and the key line); throws
  // std::invalid_argument with the reason when it is not such a key.
  static MinisignPublicKey parse(const std::string& base64_file);
};

// Checks the signature (the signature file, or Base64 of it) of the data, and the signed
// trusted comment. Throws std::runtime_error with the reason when anything does not verify.
void minisign_verify(const MinisignPublicKey& key, const std::string& signature, const std::string& data);
// The same for the bytes of a file; a prehashed signature ("ED") reads it in chunks.
void minisign_verify_file(const MinisignPublicKey& key, const std::string& signature,
                          const std::filesystem::path& file);

}  // namespace hym::platform
