#pragma once
// The server a user typed in, checked before any connection is made.
#include <cstdint>
#include <string>

namespace quillory::mail::internal {

// "host:port" for a URL; throws MailError for a host that is empty or holds
// anything but a name or an address, so the user's text never reshapes the URL.
std::string url_authority(const std::string& protocol, const std::string& host, int64_t port);

}  // namespace quillory::mail::internal
