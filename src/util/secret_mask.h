#pragma once
// Keeping stored secrets (a mail password, the AI key) out of texts that a
// peer wrote: the one place where such text is cleaned before it becomes an
// error text, a log line or an answer. Pure; safe from several threads.
#include <string>
#include <vector>

namespace quillory {

// `text` with every secret replaced by "***" in each form a peer may repeat
// it in: as sent, as an IMAP quoted or JSON string writes it (with a
// backslash before each quote and backslash), and in base64 (SMTP AUTH LOGIN; for a SASL PLAIN
// token the caller passes the token itself). Secrets shorter than 4 bytes are left alone: cutting
// every "a" out of a message would hide the message instead.
std::string mask_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace quillory
