#pragma once
// The clients of the model services, private to the AI module. Each call
// makes its own HTTP exchange and throws ProviderError (Russian text, the
// service's own message where it gave one) on any failure; the service
// turns that into a result object.
#include <chrono>
#include <stdexcept>
#include <string>

#include "models/json.h"

namespace quillory::ai::internal {

class ProviderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of choices[0].message.content; "Пустой ответ модели" when the
// reply has no choices or no text there.
std::string first_choice_text(const Json& reply);

// The OpenAI-compatible chat-completions client: POST of `body` (JSON text)
// to <base_url>/chat/completions, with "Authorization: Bearer <key>" when a
// key is given. A non-2xx answer fails with the reply's error.message, else
// "HTTP <status>: <body>".
struct ChatCompletionsClient {
  std::string base_url;
  std::string api_key;
  std::chrono::milliseconds timeout;
  std::string complete(std::string body) const;  // the answer text
};

// The llama.cpp exchange: POST of `body` to `url` exactly as given; any
// status but 200 fails with "HTTP {status}: {body}".
std::string llama_complete(const std::string& url, std::string body,
                           std::chrono::milliseconds timeout);

// The GigaChat service client. Addresses, scope, model and an extra CA
// bundle come from the environment (GIGACHAT_*), the credentials from the
// settings. Tokens are kept in memory per (auth address, scope, credentials)
// until shortly before they expire, never written anywhere.
class GigaChatClient {
 public:
  explicit GigaChatClient(std::string credentials);
  // Uploads a file (purpose "general"); its identifier.
  std::string upload_file(const std::string& file_name, const std::string& bytes,
                          const std::string& mime_type) const;
  // One chat request of the single user message `message` (role "user" and
  // content already set); the answer text.
  std::string chat(Json message) const;
  // The same with a whole conversation (an array of messages, oldest first).
  std::string chat_messages(Json messages) const;
  const std::string& model() const { return model_; }

 private:
  std::string token(bool fresh) const;
  std::string credentials_, auth_url_, base_url_, scope_, model_, ca_file_;
};

// Forgets every cached GigaChat token (for tests).
void forget_gigachat_tokens();

// The client's default time limit where the provider tables name none.
inline constexpr std::chrono::milliseconds kClientDefaultTimeout{600000};

}  // namespace quillory::ai::internal
