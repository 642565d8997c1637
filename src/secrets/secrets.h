#pragma once
// Protection of stored secrets (mail passwords, the AI key): Fernet tokens
// under one key kept in the system credential store or in the key file
// .email_key of the program's own directory.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillory {

// "" for ""; otherwise a new token each call. Throws when no key can be
// obtained or stored.
std::string encrypt_password(const std::string& pwd);

// "" for "" and for anything that does not decrypt under our key; never
// throws, never logs.
std::string decrypt_password(const std::string& enc);

// The key file (.email_key in the program's own directory); it holds the
// key only when the system's credential store was not available.
std::filesystem::path protection_key_file();

// Forgets the key kept in memory, so that the next use reads it again (after
// a restored backup put another key file in place).
void forget_protection_key();

// A failure to obtain, store or use the protection key. The message never
// holds a secret or the key.
class SecretError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace secrets::internal {

// A Fernet cipher (version 0x80 tokens: AES-128-CBC, HMAC-SHA256, URL-safe
// base64) over one 32-byte key given as its URL-safe base64 text.
class Fernet {
 public:
  using Iv = std::array<unsigned char, 16>;

  // Throws SecretError unless the text decodes to exactly 32 bytes.
  explicit Fernet(const std::string& key_text);

  // A token made now with a fresh random IV.
  std::string encrypt(const std::string& plain) const;
  // A token with the given creation time and IV (for the published vectors).
  std::string encrypt_at(const std::string& plain, int64_t now, const Iv& iv) const;

  // The plain bytes, or nullopt for a token that is malformed or does not
  // verify. With ttl_seconds the token must also be younger than that at
  // `now` and not from more than 60 s in the future; without it there is no
  // age limit.
  std::optional<std::string> decrypt(const std::string& token,
                                     std::optional<int64_t> ttl_seconds = std::nullopt,
                                     int64_t now = 0) const;

 private:
  std::array<unsigned char, 16> signing_key_{};
  std::array<unsigned char, 16> encryption_key_{};
};

// 32 secure random bytes as URL-safe base64 (44 characters).
std::string generate_key();

// The cipher over the installation's key, found or created as described in
// secrets.cpp and then kept in memory for the process. Throws SecretError (or a file-system error)
// when no key can be obtained or stored.
Fernet _get_fernet();

// Drops the key kept in memory, so that the next call looks for it again.
// For tests that change the key file or the store behind a running process.
void forget_cached_key();

// The key file's path: .email_key in the program's own directory.
std::string key_file_path();

}  // namespace secrets::internal
}  // namespace quillory
