// The AI service against local fakes of the four model services: the exact
// requests each provider receives, the answers it understands and the
// failures it reports.
#include "ai/ai_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "ai/http_client.h"
#include "ai/internal/clients.h"
#include "ai/prompts/prompts.h"
#include "support/allocator.h"
#include "support/fake_model_server.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::chat_reply;
using testing::FakeModelServer;
using testing::FakeReply;
using testing::RecordedRequest;

// ---- JSON taken out of an answer ----------------------------------------

TEST(ExtractJson, Answers) {
  struct {
    const char* answer;
    const char* expected;  // dump() of the value, or "" for nothing
  } cases[] = {
      {"", ""},
      {"просто слова", ""},
      {"{\"a\": 1}", "{\"a\":1}"},
      {"Вот ответ: {\"a\": {\"b\": [1, 2]}} и всё", "{\"a\":{\"b\":[1,2]}}"},
      {"```json\n{\"a\": 1}\n```", "{\"a\":1}"},
      {"Текст\n```json   {\"a\": 2}   ```\nещё ```json {\"a\": 3}```", "{\"a\":2}"},
      // an array in the fence is returned as it is
      {"```json\n[1, 2, 3]\n```", "[1,2,3]"},
      // the fence holds words: the brace span after it is taken
      {"```json\nне JSON\n```\nи потом {\"x\": true}", "{\"x\":true}"},
      // two objects in running text: the span between them is not JSON
      {"первый {\"a\": 1} и второй {\"b\": 2} конец", ""},
      // no repair: trailing comma, comment, raw line break in a string
      {"{\"a\": 1,}", ""},
      {"{\"a\": 1 // c\n}", ""},
      {"{\"a\": \"x\ny\"}", ""},
      {"} перевёрнуто {", ""},
      // a fence that is never closed falls back to the braces
      {"```json {\"a\": 5}", "{\"a\":5}"},
      {"```json\n```", ""},
  };
  for (const auto& c : cases) {
    const auto v = extract_json(c.answer);
    EXPECT_EQ(c.expected, v ? v->dump() : std::string()) << "answer: " << c.answer;
  }
}

// ---- the fixture: one fake per test, the clients pointed at it ----------

class AiExchange : public ::testing::Test {
 protected:
  void SetUp() override { fake.serve_every_provider("file-42"); }
  static int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // The settings dictionary with the provider's address filled in.
  Json settings(const std::string& provider, Json extra = Json::object()) const {
    Json s = {{"ai_provider", provider},
              {"ai_api_key", "sk-test-key"},
              {"ai_model", "my-model"},
              {"ai_endpoint_llama", fake.url()},
              {"ai_endpoint_lmstudio", fake.url() + "/v1"}};
    for (auto& [k, v] : extra.items()) s[k] = v;
    return s;
  }
  std::vector<RecordedRequest> chats() const {
    std::vector<RecordedRequest> out;
    for (auto& r : fake.requests()) {
      if (r.path.ends_with("/chat/completions")) out.push_back(r);
    }
    return out;
  }
  testing::TempDir dir;
  FakeModelServer fake;
};

TEST_F(AiExchange, ChatRequestPerProvider) {
  fake.answer("/v1/chat/completions", chat_reply("ответ"));
  fake.answer("/api/v1/chat/completions", chat_reply("ответ"));
  struct {
    const char* provider;
    const char* model_setting;
    const char* path;
    const char* body;           // the exact JSON body
    const char* authorization;  // "" when the header must be absent
  } cases[] = {
      {"llama", "my-model", "/v1/chat/completions",
       R"({"model":"my-model","messages":[{"role":"user","content":"Привет"}],"temperature":0.4})",
       ""},
      {"llama", "", "/v1/chat/completions",
       R"({"model":"default","messages":[{"role":"user","content":"Привет"}],"temperature":0.4})",
       ""},
      {"lmstudio", "my-model", "/v1/chat/completions",
       R"({"model":"","messages":[{"role":"user","content":"Привет"}],"temperature":0.4,"max_tokens":260000})",
       ""},
      {"openai", "my-model", "/v1/chat/completions",
       R"({"model":"my-model","messages":[{"role":"user","content":"Привет"}],"temperature":0.4})",
       "Bearer sk-test-key"},
      {"openai", "", "/v1/chat/completions",
       R"({"model":"gpt-3.5-turbo","messages":[{"role":"user","content":"Привет"}],"temperature":0.4})",
       "Bearer sk-test-key"},
      // every code but the three exact ones is the OpenAI API
      {"OpenAI", "my-model", "/v1/chat/completions",
       R"({"model":"my-model","messages":[{"role":"user","content":"Привет"}],"temperature":0.4})",
       "Bearer sk-test-key"},
      {"GigaChat", "my-model", "/v1/chat/completions",
       R"({"model":"my-model","messages":[{"role":"user","content":"Привет"}],"temperature":0.4})",
       "Bearer sk-test-key"},
      // GigaChat: its default model, no temperature, the OAuth token
      {"gigachat", "my-model", "/api/v1/chat/completions",
       R"({"model":"GigaChat","messages":[{"role":"user","content":"Привет"}]})", "Bearer tok-1"},
  };
  for (const auto& c : cases) {
    fake.clear();
    const AIService svc(settings(c.provider, {{"ai_model", c.model_setting}}));
    const Json result = svc.chat("Привет");
    EXPECT_EQ((Json{{"success", true}, {"response", "ответ"}}), result) << c.provider;
    const auto sent = chats();
    ASSERT_EQ(1u, sent.size()) << c.provider;
    EXPECT_EQ(c.path, sent[0].path) << c.provider;
    EXPECT_EQ(Json::parse(c.body), sent[0].json()) << c.provider;
    EXPECT_EQ(c.authorization, sent[0].header("authorization")) << c.provider;
    EXPECT_EQ("application/json", sent[0].header("content-type")) << c.provider;
  }
}

TEST_F(AiExchange, LlamaAddressRules) {
  // No address: refused before any request.
  for (const bool image : {false, true}) {
    const AIService svc(settings("llama", {{"ai_endpoint_llama", ""}}));
    const Json r = image ? svc.process_image_with_base64("AAAA", "image/png", "p") : svc.chat("x");
    EXPECT_EQ((Json{{"success", false},
                    {"error", "Не указан адрес сервера llama.cpp: укажите его в настройках"}}),
              r);
  }
  EXPECT_TRUE(fake.requests().empty());

  // An address ending in "/" is joined as it is: the path gets two slashes.
  fake.answer("//v1/chat/completions", chat_reply("ok"));
  const AIService svc(settings("llama", {{"ai_endpoint_llama", fake.url() + "/"}}));
  EXPECT_EQ(true, svc.chat("x")["success"]);
  ASSERT_EQ(1u, fake.requests().size());
  EXPECT_EQ("//v1/chat/completions", fake.requests()[0].path);
}

TEST_F(AiExchange, FailuresOfTheServices) {
  struct {
    const char* provider;
    FakeReply reply;
    const char* error;
  } cases[] = {
      // llama.cpp: the status and the body as received
      {"llama",
       {500, "{\"error\":{\"code\":500,\"message\":\"image input is not supported\"}}"},
       "Сервер llama.cpp ответил ошибкой (HTTP 500): "
       "{\"error\":{\"code\":500,\"message\":\"image input is not supported\"}}"},
      {"llama",
       {404, "File Not Found", "text/plain"},
       "Сервер llama.cpp ответил ошибкой (HTTP 404): File Not Found"},
      // chat-completions services: their own message, else status and body
      {"openai",
       {401,
        R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})"},
       "Сервис ИИ ответил ошибкой (HTTP 401): Incorrect API key provided"},
      {"lmstudio",
       {503, "Service Unavailable", "text/plain"},
       "Сервис ИИ ответил ошибкой (HTTP 503): Service Unavailable"},
      {"openai",
       {403, R"({"detail":"forbidden"})"},
       "Сервис ИИ ответил ошибкой (HTTP 403): {\"detail\":\"forbidden\"}"},
      // a reply without choices is no answer, never an empty success
      {"openai", {200, R"({"choices":[]})"}, "Пустой ответ модели"},
      {"lmstudio", {200, R"({"object":"chat.completion"})"}, "Пустой ответ модели"},
      {"llama", {200, R"({"choices":[{"message":{"role":"assistant"}}]})"}, "Пустой ответ модели"},
      {"gigachat", {200, R"({"choices":[]})"}, "Пустой ответ модели"},
      {"gigachat",
       {500, R"({"status":500,"message":"Internal Server Error"})"},
       "Сервис ИИ ответил ошибкой (HTTP 500): Internal Server Error"},
  };
  for (const auto& c : cases) {
    fake.answer("/v1/chat/completions", c.reply);
    fake.answer("/api/v1/chat/completions", c.reply);
    const AIService svc(settings(c.provider));
    EXPECT_EQ((Json{{"success", false}, {"error", c.error}}), svc.chat("x")) << c.provider;
  }
  // A body that is not JSON, and a server that is not there.
  fake.answer("/v1/chat/completions", FakeReply{200, "<html>", "text/html"});
  const Json bad = AIService(settings("openai")).chat("x");
  EXPECT_EQ(false, bad["success"]);
  EXPECT_NE(std::string::npos, bad["error"].get<std::string>().find("<html>"));
  const Json gone =
      AIService(settings("llama", {{"ai_endpoint_llama", "http://127.0.0.1:1"}})).chat("x");
  EXPECT_EQ(false, gone["success"]);
  EXPECT_NE(std::string::npos, gone["error"].get<std::string>().find("Ошибка соединения"))
      << gone.dump();
}

TEST_F(AiExchange, ImageRequestPerProvider) {
  fake.answer("/v1/chat/completions", chat_reply("Итог: ```json\n{\"ok\": 1}\n```"));
  const std::string url = "data:image/png;base64,iVBORw0KGgo=";
  auto message = [&](const char* prompt) {
    return Json::array({Json{
        {"role", "user"},
        {"content", Json::array({Json{{"type", "text"}, {"text", prompt}},
                                 Json{{"type", "image_url"}, {"image_url", {{"url", url}}}}})}}});
  };
  struct {
    const char* provider;
    Json extra;
    Json body;
    const char* authorization;
  } cases[] = {
      {"llama",
       Json::object(),
       {{"model", "my-model"},
        {"messages", message("Что тут?")},
        {"chat_template_kwargs", {{"enable_thinking", false}}}},
       ""},
      {"llama",
       {{"ai_model", ""}},
       {{"model", "unsloth/gemma-4-26B-A4B-it-GGUF"},
        {"messages", message("Что тут?")},
        {"chat_template_kwargs", {{"enable_thinking", false}}}},
       ""},
      {"lmstudio",
       Json::object(),
       {{"model", "local-model"}, {"messages", message("Что тут?")}, {"max_tokens", 260000}},
       "Bearer lm-studio"},
      {"openai",
       Json::object(),
       {{"model", "gpt-4o-mini"}, {"messages", message("Что тут?")}},
       "Bearer sk-test-key"},
  };
  for (const auto& c : cases) {
    fake.clear();
    const AIService svc(settings(c.provider, c.extra));
    EXPECT_EQ((Json{{"success", true}, {"data", {{"ok", 1}}}}),
              svc.process_image_with_base64("iVBORw0KGgo=", "image/png", "Что тут?"))
        << c.provider;
    ASSERT_EQ(1u, chats().size()) << c.provider;
    EXPECT_EQ(c.body, chats()[0].json()) << c.provider;
    EXPECT_EQ(c.authorization, chats()[0].header("authorization")) << c.provider;
  }
  // The OpenAI vision model can be named.
  setenv("OPENAI_VISION_MODEL", "gpt-4.1", 1);
  fake.clear();
  AIService(settings("openai")).process_image_with_base64("AAAA", "image/jpeg", "p");
  EXPECT_EQ("gpt-4.1", chats().at(0).json()["model"]);
}

TEST_F(AiExchange, GigaChatUploadsThenAttaches) {
  fake.answer("/api/v1/chat/completions", chat_reply("без JSON"));
  const std::string png = "\x89PNG\r\n\x1a\n-image-bytes";
  const AIService svc(settings("gigachat", {{"ai_api_key", "Z2lnYTpzZWNyZXQ="}}));
  const Json r = svc.process_image_with_base64(encode_base64(png), "image/png", "Опиши");
  ASSERT_EQ(true, r["success"]) << r.dump();
  EXPECT_EQ(Json::object(), r["data"]);
  const std::string name = r["file_name"];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(quillory-ai-[0-9a-f]{24}\.png)"))) << name;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / name))
      << "the temporary file outlived the exchange";

  const auto reqs = fake.requests();
  ASSERT_EQ(3u, reqs.size());
  // OAuth: the stored key as Basic credentials, a fresh RqUID, the scope.
  EXPECT_EQ("/oauth", reqs[0].path);
  EXPECT_EQ("Basic Z2lnYTpzZWNyZXQ=", reqs[0].header("authorization"));
  EXPECT_TRUE(std::regex_match(
      reqs[0].header("rquid"),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << reqs[0].header("rquid");
  EXPECT_EQ("scope=GIGACHAT_API_PERS", reqs[0].body);
  EXPECT_EQ("application/x-www-form-urlencoded", reqs[0].header("content-type"));
  // Upload: multipart with the file (name and type) and the purpose.
  EXPECT_EQ("/api/v1/files", reqs[1].path);
  EXPECT_EQ("Bearer tok-1", reqs[1].header("authorization"));
  ASSERT_EQ(1u, reqs[1].parts.count("file"));
  EXPECT_EQ(png, reqs[1].parts.at("file").content);
  EXPECT_EQ(name, reqs[1].parts.at("file").file_name);
  EXPECT_EQ("image/png", reqs[1].parts.at("file").content_type);
  EXPECT_EQ("general", reqs[1].parts.at("purpose").content);
  // Chat: the prompt with the file's identifier attached, the same token.
  EXPECT_EQ("Bearer tok-1", reqs[2].header("authorization"));
  EXPECT_EQ((Json{{"model", "GigaChat"},
                  {"messages", Json::array({Json{{"role", "user"},
                                                 {"content", "Опиши"},
                                                 {"attachments", Json::array({"file-42"})}}})}}),
            reqs[2].json());

  // Another MIME type gets ".jpg"; a failed upload also removes the file.
  fake.answer("/api/v1/files", FakeReply{413, R"({"status":413,"message":"Payload Too Large"})"});
  const Json failed = svc.process_image_with_base64(encode_base64("jpeg"), "image/webp", "p");
  EXPECT_EQ((Json{{"success", false},
                  {"error", "Сервис ИИ ответил ошибкой (HTTP 413): Payload Too Large"}}),
            failed);
  const auto last_upload = fake.requests().back();
  const std::string jpg = last_upload.parts.at("file").file_name;
  EXPECT_TRUE(jpg.ends_with(".jpg")) << jpg;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / jpg));

  EXPECT_EQ((Json{{"success", false}, {"error", "Файл не найден: /нет/такого.png"}}),
            svc.process_image_gigachat("/нет/такого.png", "p"));
}

TEST_F(AiExchange, GigaChatTokenIsReusedUntilShortlyBeforeExpiry) {
  fake.answer("/api/v1/chat/completions", chat_reply("да"));
  auto oauth_count = [&] {
    int n = 0;
    for (auto& r : fake.requests()) n += r.path == "/oauth";
    return n;
  };
  const Json s = settings("gigachat");
  EXPECT_EQ(true, AIService(s).chat("1")["success"]);
  EXPECT_EQ(true, AIService(s).chat("2")["success"]);
  EXPECT_EQ(1, oauth_count()) << "a fresh service reuses the token";

  // Another key is another token.
  EXPECT_EQ(true, AIService(settings("gigachat", {{"ai_api_key", "другой"}})).chat("3")["success"]);
  EXPECT_EQ(2, oauth_count());

  // A token in its last minute is not used.
  ai::internal::forget_gigachat_tokens();
  fake.answer(
      "/oauth",
      FakeReply{200, Json{{"access_token", "short"}, {"expires_at", now_ms() + 30000}}.dump()});
  AIService(s).chat("4");
  AIService(s).chat("5");
  EXPECT_EQ(4, oauth_count());

  // Refused credentials: the service's message, no chat sent.
  ai::internal::forget_gigachat_tokens();
  fake.clear();
  fake.answer("/oauth",
              FakeReply{401, R"({"code":6,"message":"credentials doesn't match db data"})"});
  EXPECT_EQ((Json{{"success", false},
                  {"error",
                   "Ошибка авторизации GigaChat (HTTP 401): credentials doesn't match db data"}}),
            AIService(settings("gigachat", {{"ai_api_key", ""}})).chat("x"));
  EXPECT_TRUE(chats().empty());
  // The server trims the header's trailing space.
  EXPECT_EQ("Basic", fake.requests().at(0).header("authorization"))
      << "an empty key is handed to the service as it is";
}

// ---- the HTTP wrapper ------------------------------------------------------

TEST(HttpClient, TimeLimitAndSchemes) {
  FakeModelServer fake;
  fake.answer("/slow", [](const RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return FakeReply{200, "{}"};
  });
  HttpRequest req;
  req.url = fake.url() + "/slow";
  req.timeout = std::chrono::milliseconds(300);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    http_post(req);
    ADD_FAILURE() << "no time limit";
  } catch (const HttpError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("время ожидания истекло")) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));

  // An address from the settings never reaches files or other protocols.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    req.url = url;
    try {
      http_post(req);
      ADD_FAILURE() << url;
    } catch (const HttpError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("http:// или https://")) << e.what();
    }
  }
}

// A server that does not stop talking: the answer is cut at its bound and
// what came is not kept, and an error page is quoted, not copied whole.
TEST(HttpClient, AnswersAreBounded) {
  FakeModelServer fake;
  const std::string piece(64 * 1024, 'x');
  fake.answer("/endless", FakeReply{200, piece, "application/json", size_t(200) << 20});
  HttpRequest req;
  req.url = fake.url() + "/endless";
  const long peak_before = testing::resident_kb(::getpid());
  try {
    http_post(req);
    ADD_FAILURE() << "200 MB taken";
  } catch (const HttpError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("больше 8 МБ")) << e.what();
  }
  if (testing::kPlainAllocator) {
    EXPECT_LT(testing::resident_kb(::getpid()) - peak_before, 64 * 1024) << "kB more at the peak";
  }

  // An error page or a broken answer of megabytes reaches the caller as a
  // few hundred bytes.
  fake.serve_every_provider("file-1");
  for (const FakeReply& reply : {FakeReply{500, std::string(3 << 20, 'e'), "text/plain"},
                                 FakeReply{200, "<html>" + std::string(3 << 20, 'h'), "text/html"}})
    for (const char* provider : {"openai", "lmstudio", "llama"}) {
      fake.answer("/v1/chat/completions", reply);
      const Json s = {{"ai_provider", provider},
                      {"ai_api_key", "sk-test-key"},
                      {"ai_model", "m"},
                      {"ai_endpoint_llama", fake.url()},
                      {"ai_endpoint_lmstudio", fake.url() + "/v1"}};
      const Json answer = AIService(s).chat("x");
      EXPECT_EQ(false, answer["success"]) << provider;
      EXPECT_LT(answer["error"].get<std::string>().size(), 1000u) << provider;
    }
}

// ---- GigaChat over HTTPS with a throwaway CA ----------------------------

TEST(GigaChatTls, TrustsOnlyWhatTheSystemOrTheNamedBundleTrusts) {
  testing::TempDir dir;
  const auto certs = testing::make_test_certificates(dir / "ca");
  FakeModelServer fake(certs);
  fake.answer("/oauth",
              FakeReply{200, R"({"access_token":"tls-token","expires_at":99999999999999})"});
  fake.answer("/api/v1/chat/completions", chat_reply("защищённый ответ"));
  unsetenv("GIGACHAT_CA_BUNDLE_FILE");
  unsetenv("SSL_CERT_FILE");
  setenv("GIGACHAT_AUTH_URL", (fake.url() + "/oauth").c_str(), 1);
  setenv("GIGACHAT_BASE_URL", (fake.url() + "/api/v1").c_str(), 1);
  const Json s = {{"ai_provider", "gigachat"}, {"ai_api_key", "a2V5"}};

  // Without the CA the handshake fails and nothing reaches the server.
  ai::internal::forget_gigachat_tokens();
  const Json refused = AIService(s).chat("x");
  EXPECT_EQ(false, refused["success"]);
  EXPECT_NE(std::string::npos,
            refused["error"].get<std::string>().find("сертификат сервера не прошёл проверку"))
      << refused.dump();
  EXPECT_TRUE(fake.requests().empty());

  for (const char* variable : {"SSL_CERT_FILE", "GIGACHAT_CA_BUNDLE_FILE"}) {
    ai::internal::forget_gigachat_tokens();
    fake.clear();
    setenv(variable, certs.ca_cert.c_str(), 1);
    EXPECT_EQ((Json{{"success", true}, {"response", "защищённый ответ"}}), AIService(s).chat("x"))
        << variable;
    const auto reqs = fake.requests();
    ASSERT_EQ(2u, reqs.size()) << variable;
    EXPECT_EQ("/oauth", reqs[0].path);
    EXPECT_EQ("Bearer tls-token", reqs[1].header("authorization"));
    unsetenv(variable);
  }

  // The host name is checked too: the certificate names only localhost.
  setenv("SSL_CERT_FILE", certs.ca_cert.c_str(), 1);
  ai::internal::forget_gigachat_tokens();
  fake.clear();
  setenv("GIGACHAT_AUTH_URL",
         ("https://127.0.0.1:" + std::to_string(fake.port()) + "/oauth").c_str(), 1);
  const Json wrong_name = AIService(s).chat("x");
  EXPECT_EQ(false, wrong_name["success"]);
  EXPECT_NE(std::string::npos, wrong_name["error"].get<std::string>().find("127.0.0.1"))
      << wrong_name.dump();
  EXPECT_TRUE(fake.requests().empty());
  unsetenv("SSL_CERT_FILE");
}

// ---- invoice recognition -------------------------------------------------

class InvoiceRecognition : public AiExchange {
 protected:
  std::string file(const std::string& name, const std::string& bytes) const {
    testing::write_file(dir / name, bytes);
    return (dir / name).string();
  }
  // The data URL of the one image part of the last chat request.
  std::string sent_url() const {
    return chats().back().json()["messages"][0]["content"][1]["image_url"]["url"];
  }
};

TEST_F(InvoiceRecognition, ImageLabelsPerProvider) {
  fake.answer("/v1/chat/completions", chat_reply(R"({"invoice_number": "7"})"));
  struct {
    const char* provider;
    const char* file_name;
    const char* mime;
  } cases[] = {
      {"llama", "scan.png", "image/jpeg"},     {"openai", "scan.png", "image/jpeg"},
      {"lmstudio", "scan.png", "image/png"},   {"lmstudio", "scan.JPEG", "image/jpeg"},
      {"lmstudio", "scan.gif", "image/gif"},   {"lmstudio", "scan.bmp", "image/bmp"},
      {"lmstudio", "scan.webp", "image/webp"}, {"lmstudio", "scan.tiff", "image/jpeg"},
  };
  for (const auto& c : cases) {
    const std::string path = file(c.file_name, "bytes of " + std::string(c.file_name));
    const Json r = AIService(settings(c.provider)).process_invoice_file(path);
    EXPECT_EQ(
        (Json{{"success", true}, {"data", {{"invoice_number", "7"}}}, {"file_name", c.file_name}}),
        r)
        << c.provider << " " << c.file_name;
    EXPECT_EQ(std::string("data:") + c.mime + ";base64," +
                  encode_base64("bytes of " + std::string(c.file_name)),
              sent_url())
        << c.provider << " " << c.file_name;
    const Json body = chats().back().json();
    EXPECT_FALSE(body.contains("temperature")) << c.provider;
    EXPECT_EQ(ai::invoice_prompt(false), body["messages"][0]["content"][0]["text"]) << c.provider;
  }
}

TEST_F(InvoiceRecognition, PdfGoesAsThePictureOfItsFirstPage) {
  fake.answer("/v1/chat/completions", chat_reply("{}"));
  const std::string pdf = testing::read_fixture("docs/synthetic/invoice_ru.pdf");
  const std::string path = file("счет.pdf", pdf);
  for (const char* provider : {"llama", "lmstudio", "openai"}) {
    const Json r = AIService(settings(provider)).process_invoice_file(path);
    EXPECT_EQ(true, r["success"]) << provider << r.dump();
    const std::string url = sent_url();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.starts_with(prefix)) << provider;
    const std::string png = decode_base64_lenient(url.substr(prefix.size()));
    EXPECT_EQ("\x89PNG", png.substr(0, 4)) << provider;
    // 150 dpi: an A4 page is about 1240 pixels wide (PNG width at byte 16).
    const auto b = [&](size_t i) { return uint32_t(uint8_t(png[i])); };
    const uint32_t width = b(16) << 24 | b(17) << 16 | b(18) << 8 | b(19);
    EXPECT_NEAR(1240, width, 5) << provider;
  }
  // GigaChat receives the PDF itself.
  fake.answer("/api/v1/chat/completions", chat_reply("{}"));
  fake.clear();
  EXPECT_EQ(true, AIService(settings("gigachat")).process_invoice_file(path)["success"]);
  RecordedRequest upload;
  for (auto& r : fake.requests())
    if (r.path == "/api/v1/files") upload = r;
  EXPECT_EQ(pdf, upload.parts.at("file").content);
  EXPECT_EQ("application/pdf", upload.parts.at("file").content_type);
  EXPECT_EQ("счет.pdf", upload.parts.at("file").file_name);

  // A file called .pdf that is not one fails clearly.
  const Json bad =
      AIService(settings("openai")).process_invoice_file(file("fake.pdf", "not a pdf"));
  EXPECT_EQ(false, bad["success"]);
  EXPECT_TRUE(bad["error"].get<std::string>().starts_with("Не удалось прочитать PDF-файл счёта"))
      << bad.dump();
}

TEST_F(InvoiceRecognition, GigaChatAttachesTheUploadedFile) {
  fake.answer("/api/v1/chat/completions", chat_reply("Вот: {\"invoice_number\": \"12\"} готово"));
  const std::string path = file("invoice.jpg", "jpeg bytes");
  const Json r = AIService(settings("gigachat")).process_invoice_file(path);
  EXPECT_EQ(
      (Json{{"success", true}, {"data", {{"invoice_number", "12"}}}, {"file_name", "invoice.jpg"}}),
      r);
  const Json body = chats().back().json();
  EXPECT_EQ(ai::invoice_prompt(true), body["messages"][0]["content"]);
  EXPECT_EQ(Json::array({"file-42"}), body["messages"][0]["attachments"]);
  EXPECT_FALSE(body.contains("temperature"));
}

TEST_F(InvoiceRecognition, ReadingTheAnswerStrictForLlamaOnly) {
  const std::string path = file("invoice.png", "png");
  struct {
    const char* answer;
    const char* llama;    // dump() of data, or the start of the error
    const char* lenient;  // dump() of data from LM Studio and OpenAI
  } cases[] = {
      {"```json\n{\"a\": 1}\n```", "{\"a\":1}", "{\"a\":1}"},
      {"  {\"a\": 1}  ", "{\"a\":1}", "{\"a\":1}"},
      {"```\n[1]\n```", "[1]", "{}"},
      {"\n```json\n{\"a\": 1}\n```", "Ошибка парсинга JSON: ", "{\"a\":1}"},
      {"Вот счет: ```json\n{\"a\": 1}\n```", "Ошибка парсинга JSON: ", "{\"a\":1}"},
      {"нет данных", "Ошибка парсинга JSON: ", "{}"},
      {"", "Ошибка парсинга JSON: ", "{}"},
  };
  for (const auto& c : cases) {
    fake.answer("/v1/chat/completions", chat_reply(c.answer));
    const Json llama = AIService(settings("llama")).process_invoice_file(path);
    if (std::string(c.llama).starts_with("Ошибка")) {
      EXPECT_EQ(false, llama["success"]) << c.answer;
      EXPECT_TRUE(llama.value("error", "").starts_with(c.llama)) << c.answer << llama.dump();
      EXPECT_GT(llama.value("error", "").size(), std::string(c.llama).size()) << "parser message";
    } else {
      EXPECT_EQ(c.llama, llama["data"].dump()) << c.answer;
      EXPECT_EQ("invoice.png", llama["file_name"]);
    }
    for (const char* provider : {"lmstudio", "openai"}) {
      const Json r = AIService(settings(provider)).process_invoice_file(path);
      EXPECT_EQ(true, r["success"]) << provider << c.answer;
      EXPECT_EQ(c.lenient, r["data"].dump()) << provider << " " << c.answer;
    }
  }
}

TEST_F(InvoiceRecognition, MissingFile) {
  const std::string path = (dir / "нет.png").string();
  // The file is read before the address is looked at.
  const Json llama =
      AIService(settings("llama", {{"ai_endpoint_llama", ""}})).process_invoice_file(path);
  EXPECT_EQ((Json{{"success", false}, {"error", "Файл не найден: " + path}}), llama);
  for (const char* provider : {"gigachat", "lmstudio", "openai"}) {
    EXPECT_EQ((Json{{"success", false}, {"error", "Файл не найден: " + path}}),
              AIService(settings(provider)).process_invoice_file(path))
        << provider;
  }
  EXPECT_TRUE(fake.requests().empty());
}

// An answer object of 200 000 keys would take half a minute to build in
// key order; it is refused from a pass that builds nothing, whether the
// service's reply holds them or the model's text does.
TEST_F(AiExchange, AnswersOfTooManyKeysAreRefused) {
  std::string keys;
  for (int i = 0; i < 200000; ++i) keys += ",\"k" + std::to_string(i) + "\":0";
  const std::string reply =
      R"({"choices":[{"message":{"role":"assistant","content":"да"}}])" + keys + "}";
  fake.answer("/v1/chat/completions", FakeReply{200, reply});
  EXPECT_EQ((Json{{"success", false},
                  {"error", "Ответ сервера отклонён: В объекте JSON больше 1000 полей"}}),
            AIService(settings("openai")).chat("x"));
  fake.answer("/v1/chat/completions", chat_reply("{\"title\":\"Договор\"" + keys + "}"));
  EXPECT_EQ((Json{{"success", false},
                  {"error", "Ответ модели отклонён: В объекте JSON больше 1000 полей"}}),
            AIService(settings("openai")).parse_contract_structure(std::string(200, 'x')));
}

// A service, or a proxy before it, that repeats what it was sent: the key
// never reaches the answer (nor the log, which writes the answer's error),
// in a refusal or in a model's answer that repeats it, for every provider.
// OpenAI and GigaChat quote the Authorization header they received; the
// local servers are never sent the key, so their fake is told the canary.
TEST_F(AiExchange, KeyEchoedByTheServiceIsCut) {
  const std::string canary = "sk-CANARY-7f3e9d1c";
  const auto refusal = [&](const RecordedRequest& r) {
    const std::string echoed =
        r.header("authorization").empty() ? canary : r.header("authorization");
    return FakeReply{401, "{\"error\":{\"message\":\"bad key: " + echoed + "\"}}"};
  };
  const auto repeating = [&](const RecordedRequest&) {
    return chat_reply("Ваш ключ: " + canary + ", в base64: " + encode_base64(canary));
  };
  fake.answer("/oauth", [](const RecordedRequest& r) {
    return FakeReply{401, "{\"message\":\"unknown " + r.header("authorization") + "\"}"};
  });
  for (const char* provider : {"openai", "gigachat", "llama", "lmstudio"}) {
    SCOPED_TRACE(provider);
    fake.answer("/v1/chat/completions", refusal);
    fake.answer("/api/v1/chat/completions", refusal);
    const Json refused = AIService(settings(provider, {{"ai_api_key", canary}})).chat("x");
    EXPECT_EQ(false, refused["success"]);
    EXPECT_EQ(std::string::npos, refused.dump().find(canary)) << refused.dump();
    EXPECT_NE(std::string::npos, refused.dump().find("***")) << refused.dump();

    if (std::string(provider) == "gigachat") continue;  // its token request was refused above
    fake.answer("/v1/chat/completions", repeating);
    const Json repeated = AIService(settings(provider, {{"ai_api_key", canary}})).chat("x");
    EXPECT_EQ((Json{{"success", true}, {"response", "Ваш ключ: ***, в base64: ***"}}), repeated);
  }
}

// The environment file is read once per process: run in a fresh process.
TEST(EnvironmentFile, NearestFileLoadedOnceWithoutOverriding) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::TempDir dir;
        std::filesystem::create_directories(dir / "a" / "b");
        testing::write_file(dir / ".env",
                            "# настройки\nexport QUILLORY_T_ONE=\"один # не комментарий\"\n"
                            "QUILLORY_T_TWO = 'два'\nQUILLORY_T_KEEP=из файла\n"
                            "QUILLORY_T_THREE=три # комментарий\nмусор\n");
        setenv("QUILLORY_T_KEEP", "своё", 1);
        std::filesystem::current_path(dir / "a" / "b");
        const bool before = std::getenv("QUILLORY_T_ONE") == nullptr;
        get_ai_service(Json::object());
        testing::write_file(dir / "a" / ".env", "QUILLORY_T_LATER=1\n");
        get_ai_service(Json::object());
        const auto is = [](const char* n, const char* v) {
          const char* got = std::getenv(n);
          return got && std::string(got) == v;
        };
        const bool ok = before && is("QUILLORY_T_ONE", "один # не комментарий") &&
                        is("QUILLORY_T_TWO", "два") && is("QUILLORY_T_KEEP", "своё") &&
                        is("QUILLORY_T_THREE", "три") && !std::getenv("QUILLORY_T_LATER");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillory
