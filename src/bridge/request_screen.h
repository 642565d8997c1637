#pragma once
// What the bridge refuses, decided from the request head alone, before any
// routing and before a byte of the body is read (private to the bridge
// module). Pure functions; safe from several threads.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/http_message.h"

namespace quillory::bridge::internal {

struct Refusal {
  int status;
  std::string message;  // Russian, for the answer
};

// Requests to the functions and the session (POST /api/…, /bridge/…), as
// opposed to pages.
bool is_call_path(std::string_view path);

// The refusal for a request the bridge on 127.0.0.1:`port` must not serve,
// checked in this order: more than one Host field (400), Host other than
// 127.0.0.1:port or localhost:port (403), a foreign, empty or repeated
// Origin (403), a page asked for with a method other than
// GET or HEAD (405), a call not POSTed (405), a call other than the launch
// without a token that `token_matches` (403), a body that is not JSON (415),
// compressed (415), with a transfer coding other than chunked (501), or
// with a length that is no number (400) or above kMaxRequestBody (413).
// nullopt when the request may go on to be routed.
std::optional<Refusal> screen_request(const RequestHead& head, int port,
                                      const std::function<bool(std::string_view)>& token_matches);

// The body's declared length when it comes with one and without a transfer
// coding; nullopt otherwise.
std::optional<uint64_t> declared_length(const RequestHead& head);

// A body follows the head: with a transfer coding (chunked or not), or with
// a length that is not zero (or that is no number and so cannot be skipped).
bool body_follows(const RequestHead& head);

}  // namespace quillory::bridge::internal
