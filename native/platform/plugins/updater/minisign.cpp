/*
 * Checks minisign signatures against a parsed public key, with OpenSSL doing the Ed25519 and
 * BLAKE2b work. Both public entry points go through one verify(), which takes the signature text
 * apart, compares key ids, and only then calls back for the signed message. The callback lets a
 * caller supply bytes from memory or from disk, hashed or not, as the algorithm in the signature
 * demands. Success is a plain return; a failed check throws with its reason.
 */
#include "platform/plugins/updater/minisign.h"

#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace hym::platform {
namespace {

std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// Trims each line's end and drops what is then empty, so CRLF files and extra or missing final
// newlines make no difference: "a", CRLF, an empty line and "b" give {"a", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = trim_line(text.substr(start, nl - start));
    if (!line.empty()) out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// Ed25519 hashes internally, so the digest argument of the init call stays null and the whole
// message goes into one EVP_DigestVerify call. That returns 1 only for a match; 0 and negative
// errors both count as false.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::string& signature, const std::string& message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string blake2b512(const std::string& data) {
  unsigned char digest[64];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_blake2b512(), nullptr) != 1) {
    throw std::runtime_error("BLAKE2b is not available");
  }
  return std::string(reinterpret_cast<char*>(digest), len);
}

// BLAKE2b-512 of a file, read in chunks: a prehashed signature never needs the file in memory.
std::string blake2b512_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
    throw std::runtime_error("BLAKE2b is not available");
  }
  std::vector<char> chunk(1 << 20);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read is usually short and sets eof, yet gcount still counts its bytes: 2.5 MiB is
    // hashed as 1, 1 and 0.5 MiB before the loop ends.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  // End of file also stops the loop; bad() singles out a real read error, which would otherwise
  // surface as a mismatched signature.
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  unsigned char digest[64];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return std::string(reinterpret_cast<char*>(digest), len);
}

std::string whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Checks the signature; `signed_message` gives what the key signed for the algorithm named in
// the signature: "ED" (BLAKE2b-512 of the file) or "Ed" (the file itself).
void verify(const MinisignPublicKey& key, const std::string& signature,
            const std::function<std::string(const std::string& algorithm)>& signed_message) {
  std::string file = signature;
  // A signature file starts with this prefix, whose blank and colon are outside the Base64
  // alphabet, so the two accepted forms cannot be confused.
  if (file.rfind("untrusted comment:", 0) != 0) {
    auto decoded = base64_decode(signature);
    if (!decoded) throw std::runtime_error("the signature is not Base64");
    file = *decoded;
  }
  std::vector<std::string> lines = lines_of(file);
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].rfind("trusted comment: ", 0) != 0) {
    throw std::runtime_error("the signature is not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the second signature is a bare
  // 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) {
    throw std::runtime_error("the signature is not a minisign signature");
  }
  std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") throw std::runtime_error("unsupported signature algorithm");
  // Comparing ids first gives a clear reason for a wrong key and spares reading the file.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    throw std::runtime_error("the signature was made with another key");
  }
  std::string signature_bytes = sig->substr(10);
  if (!ed25519_verify(key.key, signature_bytes, signed_message(algorithm)))
    throw std::runtime_error("the signature does not match the file");
  const std::string trusted = lines[2].substr(std::strlen("trusted comment: "));
  // This second signature covers the 64 signature bytes followed by the comment text without its
  // prefix, which ties the comment to this one signature.
  if (!ed25519_verify(key.key, *global, signature_bytes + trusted)) {
    throw std::runtime_error("the signature's trusted comment does not verify");
  }
}

}  // namespace

MinisignPublicKey MinisignPublicKey::parse(const std::string& base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) throw std::invalid_argument("the public key is not Base64");
  std::vector<std::string> lines = lines_of(*file);
  if (lines.size() != 2 || lines[0].rfind("untrusted comment:", 0) != 0) {
    throw std::invalid_argument("the public key is not a minisign public-key file");
  }
  auto raw = base64_decode(lines[1]);
  // 42 bytes are "Ed", 8 of key id and 32 of key. The tag is "Ed" for keys even when their
  // signatures say "ED".
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    throw std::invalid_argument("the public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key{};
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

void minisign_verify(const MinisignPublicKey& key, const std::string& signature, const std::string& data) {
  // verify() has already refused other algorithms, so anything but "ED" here means the plain data.
  verify(key, signature, [&](const std::string& algorithm) { return algorithm == "ED" ? blake2b512(data) : data; });
}

void minisign_verify_file(const MinisignPublicKey& key, const std::string& signature,
                          const std::filesystem::path& file) {
  verify(key, signature,
         [&](const std::string& algorithm) { return algorithm == "ED" ? blake2b512_of_file(file) : whole_file(file); });
}

}  // namespace hym::platform
