// The AI functions through the bridge: settings saved by the page, the key
// protected at rest and decrypted for the service, the answers unchanged.
#include <gtest/gtest.h>

#include "support/fake_model_server.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::chat_reply;
using testing::FakeModelServer;
using testing::FakeReply;
using testing::RecordedRequest;

// Each test gets its own bridge and its own local model server. Settings go in through save(), the
// call goes through fx, and the request the service would have received is read back from fake.
class AiApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process, so a value set earlier would otherwise still
    // apply here.
    unsetenv("SSL_CERT_FILE");
    // The 1 replaces an address left by an earlier test. This base carries /v1, while the llama
    // setting takes the bare address; both lead to /v1/chat/completions, where the replies are
    // registered.
    setenv("OPENAI_BASE_URL", (fake.url() + "/v1").c_str(), 1);
  }
  // The settings object is the single argument of the call, hence the array around it. A failed
  // assertion ends only this helper, not the test.
  void save(Json settings) const {
    ASSERT_EQ(true, fx.call("save_settings", Json::array({settings}))["success"]);
  }
  // The text of the one user message of the last chat request.
  std::string last_prompt() const {
    // With no request recorded, the placeholder makes the comparison fail readably instead of
    // calling back() on an empty list. Message 0 is the question only when no history was sent.
    const auto reqs = fake.requests();
    return reqs.empty() ? "<нет запроса>" : reqs.back().json()["messages"][0]["content"];
  }
  testing::BridgeFixture fx;
  FakeModelServer fake;
};

TEST_F(AiApi, ChatAndAnalyzeText) {
  fake.answer("/v1/chat/completions", chat_reply("Здравствуйте!"));
  save({{"ai_provider", "llama"}, {"ai_endpoint_llama", fake.url()}, {"ai_model", "m"}});
  EXPECT_EQ((Json{{"success", true}, {"response", "Здравствуйте!"}}),
            fx.call("ai_chat", Json::array({"Привет"})));
  EXPECT_EQ("Привет", last_prompt());
  EXPECT_EQ(0.4, fake.requests().back().json()["temperature"]);

  // A non-empty template argument is used as given, and an omitted or empty one falls back to the
  // stored template. With null and nothing stored, the prompt starts with the two line breaks. The
  // last case shows that spaces around the text and the template are kept.
  struct {
    Json args;
    const char* stored_template;
    const char* prompt;
  } cases[] = {
      {Json::array({"договор", "Найди сроки"}), "", "Найди сроки\n\nТекст для анализа:\nдоговор"},
      {Json::array({"договор"}), "Сохранённый", "Сохранённый\n\nТекст для анализа:\nдоговор"},
      {Json::array({"договор", ""}), "Сохранённый", "Сохранённый\n\nТекст для анализа:\nдоговор"},
      {Json::array({"договор", nullptr}), "", "\n\nТекст для анализа:\nдоговор"},
      {Json::array({" текст ", " шаблон "}), "", " шаблон \n\nТекст для анализа:\n текст "},
  };
  for (const auto& c : cases) {
    // Saved anew for each case before the call, because the fallback template comes from the
    // stored settings.
    save({{"ai_provider", "llama"},
          {"ai_endpoint_llama", fake.url()},
          {"ai_prompt_template", c.stored_template}});
    EXPECT_EQ(true, fx.call("ai_analyze_text", c.args)["success"]) << c.args.dump();
    EXPECT_EQ(c.prompt, last_prompt()) << c.args.dump();
  }
}

// A follow-up question goes with the conversation so far, so that the model
// knows what "а для ИП?" refers to; a long conversation is cut from its
// oldest end and never starts with an answer.
TEST_F(AiApi, ChatSendsTheConversationSoFar) {
  fake.answer("/v1/chat/completions", chat_reply("Для ИП — так же."));
  // Only the first two entries may be sent: the others have a foreign role, are not an object, or
  // have empty content.
  const Json earlier = Json::array({
      {{"role", "user"}, {"content", "Какие документы нужны для сверки с ООО?"}},
      {{"role", "assistant"}, {"content", "Акт сверки и выписка."}},
      {{"role", "system"}, {"content", "чужая роль не уходит"}},
      "не сообщение",
      {{"role", "user"}, {"content", ""}},
  });
  const Json expected = Json::array({
      {{"role", "user"}, {"content", "Какие документы нужны для сверки с ООО?"}},
      {{"role", "assistant"}, {"content", "Акт сверки и выписка."}},
      {{"role", "user"}, {"content", "А для ИП?"}},
  });
  // Both providers must send the same messages; each uses only its own part of these settings, the
  // address or the key.
  for (const char* provider : {"llama", "openai"}) {
    save({{"ai_provider", provider}, {"ai_endpoint_llama", fake.url()}, {"ai_api_key", "k"}});
    const Json r = fx.call("ai_chat", Json::array({"А для ИП?", earlier}));
    ASSERT_EQ(true, r["success"]) << provider << r;
    EXPECT_EQ(expected, fake.requests().back().json()["messages"]) << provider;
  }

  // Forty long exchanges: only the newest that fit go, whole, question first.
  Json long_talk = Json::array();
  // From 10 on, an exchange is 15 bytes of question and 1502 of answer, 1517 together. Seven make
  // 10619 and an eighth would pass 12000, so most of the forty have to be dropped.
  for (int i = 0; i < 40; ++i) {
    long_talk.push_back({{"role", "user"}, {"content", "вопрос " + std::to_string(i)}});
    long_talk.push_back(
        {{"role", "assistant"}, {"content", std::to_string(i) + std::string(1500, 'a')}});
  }
  save({{"ai_provider", "llama"}, {"ai_endpoint_llama", fake.url()}});
  ASSERT_EQ(true, fx.call("ai_chat", Json::array({"итог?", long_talk}))["success"]);
  const Json sent = fake.requests().back().json()["messages"];
  // Guards the size() - 3 below, which would wrap around on a shorter list.
  ASSERT_GE(sent.size(), 3u) << sent;
  EXPECT_EQ("user", sent[0]["role"]);
  // The list ends with question 39, its answer and the new question, so the newest question is
  // third from the end.
  EXPECT_EQ("вопрос 39", sent[sent.size() - 3]["content"]);
  EXPECT_EQ(Json({{"role", "user"}, {"content", "итог?"}}), sent.back());
  size_t chars = 0;
  // The bound stops before the last message: the new question does not count towards the 12000.
  // size() counts bytes.
  for (size_t i = 0; i + 1 < sent.size(); ++i)
    chars += sent[i]["content"].get<std::string>().size();
  EXPECT_LE(chars, 12000u);
  EXPECT_LT(sent.size(), long_talk.size());

  // Without a history (or with one that is not a list) the question goes alone.
  for (const Json& none : {Json(nullptr), Json("текст"), Json::object()}) {
    // Null, a string and an object are each accepted as no history, and the call still succeeds.
    ASSERT_EQ(true, fx.call("ai_chat", Json::array({"Привет", none}))["success"]) << none;
    EXPECT_EQ(Json::array({{{"role", "user"}, {"content", "Привет"}}}),
              fake.requests().back().json()["messages"])
        << none;
  }
}

TEST_F(AiApi, FailuresAreResults) {
  // The service's own refusal comes back as it is.
  save({{"ai_provider", "llama"}});
  EXPECT_EQ((Json{{"success", false},
                  {"error", "Не указан адрес сервера llama.cpp: укажите его в настройках"}}),
            fx.call("ai_chat", Json::array({"x"})));
  // A failure before the service reaches the one catch site and the log.
  EXPECT_EQ((Json{{"success", false}, {"error", "Не указан путь к файлу"}}),
            fx.call("ai_process_invoice", Json::array({nullptr})));
  // The search starts at the separator before the level, so whatever the log line begins with does
  // not matter.
  EXPECT_NE(std::string::npos,
            testing::read_file(fx.log_path)
                .find(" - ERROR - Ошибка ai_process_invoice: Не указан путь к файлу"));
}

TEST_F(AiApi, InvoiceRecognitionThroughTheBridge) {
  // The reply wraps its JSON in a code fence, which has to be removed before parsing.
  fake.answer("/v1/chat/completions",
              chat_reply("```json\n{\"invoice_number\": \"СЧ-1\", \"items\": []}\n```"));
  save({{"ai_provider", "openai"}, {"ai_api_key", "sk-real"}});
  const auto path = fx.dir / "счет.jpg";
  // The bytes are no real picture; the .jpg name decides the kind.
  testing::write_file(path, "jpeg");
  // The whole result is compared: members the model left out, such as the totals, are not added,
  // and file_name is the last path component only.
  EXPECT_EQ((Json{{"success", true},
                  {"data", {{"invoice_number", "СЧ-1"}, {"items", Json::array()}}},
                  {"file_name", "счет.jpg"}}),
            fx.call("ai_process_invoice", Json::array({path.string()})));
  EXPECT_EQ("Bearer sk-real", fake.requests().back().header("authorization"))
      << "the stored key reaches the service decrypted";
}

TEST_F(AiApi, CanaryKeyNeverInTheLogOrAnAnswer) {
  const std::string canary = "sk-CANARY-0c4f1b77e2";
  // The server echoes the authorization header in its error text, so the key comes back through
  // the failure path of each call that reaches it.
  fake.answer("/v1/chat/completions", [](const RecordedRequest& r) {
    return FakeReply{401, "{\"error\":{\"message\":\"Incorrect API key provided: " +
                              r.header("authorization") + "\"}}"};
  });
  save({{"ai_provider", "openai"}, {"ai_api_key", canary}});
  const auto path = fx.dir / "scan.png";
  testing::write_file(path, "png");
  std::string answers;
  answers += fx.call("ai_chat", Json::array({"x"})).dump();
  answers += fx.call("ai_analyze_text", Json::array({"x"})).dump();
  answers += fx.call("ai_process_invoice", Json::array({path.string()})).dump();
  answers += fx.call("ai_process_invoice", Json::array({nullptr})).dump();
  // Four calls but three requests: the null path fails before anything is sent. A repeated attempt
  // after the 401 would raise the count.
  ASSERT_EQ(3u, fake.requests().size());
  // Shows that the real key was sent; without this, its absence from the answers would prove
  // nothing.
  EXPECT_EQ("Bearer " + canary, fake.requests().back().header("authorization"));
  EXPECT_EQ(std::string::npos, answers.find(canary)) << answers;
  // The masked echo must be present, which shows that the service's message got through with only
  // the key replaced.
  EXPECT_NE(std::string::npos, answers.find("Incorrect API key provided: Bearer ***")) << answers;
  const std::string log = testing::read_file(fx.log_path);
  // An empty log would pass the next check without testing anything.
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(std::string::npos, log.find(canary)) << log;
}

}  // namespace
}  // namespace quillory
