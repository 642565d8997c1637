#pragma once
// Protection of stored secrets (mail passwords, the AI key): Fernet tokens
// under one key kept in the system credential store or in the key file
// .email_key of the program's own directory.
#include <string>

namespace quillory {

// "" for ""; otherwise a new token each call. Throws when no key can be
// obtained or stored.
std::string encrypt_password(const std::string& pwd);

// "" for "" and for anything that does not decrypt under our key; never
// throws, never logs.
std::string decrypt_password(const std::string& enc);

}  // namespace quillory
