#include "app/secrets.h"

#include <stdexcept>

namespace quillory {

// Placeholder until the protection key and Fernet tokens are in place: no
// stored value decrypts, so stored keys are read as they are.
std::string encrypt_password(const std::string& pwd) {
  if (pwd.empty()) return "";
  throw std::runtime_error("Защита паролей ещё не доступна");
}

std::string decrypt_password(const std::string&) { return ""; }

}  // namespace quillory
