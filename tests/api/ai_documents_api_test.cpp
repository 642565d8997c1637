// Requisites cards and contracts through the bridge, against the fake model
// services: the exact prompts, the image and text routes, the contract
// refusals and cut, the answers handed on, the ai_enabled gate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "ai/extract/pdf_fixtures.h"
#include "ai/internal/clients.h"
#include "ai/prompts/prompts.h"
#include "support/fake_model_server.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::chat_reply;
using testing::FakeModelServer;
using testing::FakeReply;
using testing::RecordedRequest;

// Each test calls a bridge function with a JSON argument array, then checks both the answer and
// the requests the fake server recorded. The fixture saves the provider settings, writes the input
// files and filters out the chat calls. Usually a reply is set with answer(), a provider is chosen
// with use(), the function is called and chats() is read. Recordings pile up within a test, so
// fake.clear() has to run between rounds that count the chats or index them from the front; it
// leaves the set replies in force.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// GoogleTest builds a new object of this class for each test, so provider settings and set replies
// from one test do not reach the next.
class AiDocuments : public ::testing::Test {
 protected:
  void SetUp() override { fake.serve_every_provider("file-7"); }
  // Settings for one provider, AI switched on unless told otherwise.
  void use(const std::string& provider, bool enabled = true) const {
    // The llama endpoint is given bare and the lmstudio one with /v1, yet the tests set the
    // replies for both at /v1/chat/completions. openai and gigachat get no endpoint here; their
    // requests still arrive at the fake.
    const Json s{{"ai_provider", provider},
                 {"ai_api_key", "sk-doc-key"},
                 {"ai_enabled", enabled},
                 {"ai_endpoint_llama", fake.url()},
                 {"ai_endpoint_lmstudio", fake.url() + "/v1"}};
    // ASSERT needs a function returning void, and on failure it leaves only use(): the calling
    // test runs on with the settings it had.
    ASSERT_EQ(true, fx.call("save_settings", Json::array({s}))["success"]);
  }
  // The bridge gets the full path, while the answers are expected to give back just the name in
  // "file_name".
  std::string file(const std::string& name, const std::string& bytes) const {
    testing::write_file(fx.dir / name, bytes);
    return (fx.dir / name).string();
  }
  // The suffix matches both /v1/chat/completions and /api/v1/chat/completions and leaves out
  // uploads such as /api/v1/files. The result is a copy in the fake's order: back() is the latest
  // chat, [0] the first since the last clear().
  std::vector<RecordedRequest> chats() const {
    std::vector<RecordedRequest> out;
    for (auto& r : fake.requests())
      if (r.path.ends_with("/chat/completions")) out.push_back(r);
    return out;
  }
  std::string log() const { return testing::read_file(fx.log_path); }

  testing::BridgeFixture fx;
  FakeModelServer fake;
};

// ---- requisites cards ------------------------------------------------------

TEST_F(AiDocuments, RequisitesTextCardSendsThePromptAndTheWholeText) {
  // The object comes wrapped in prose and a code fence; the expected "data" below holds only the
  // object's members.
  fake.answer(
      "/v1/chat/completions",
      chat_reply(
          "Готово:\n```json\n{\"company_name\": \"ООО «Ромашка»\", \"inn\": \"7707083893\"}\n```"));
  use("llama");
  const std::string card_text = "ООО «Ромашка»\nИНН 7707083893";
  const Json r =
      fx.call("ai_extract_company_requisites", Json::array({file("карточка.txt", card_text)}));
  EXPECT_EQ((Json{{"success", true},
                  {"data", {{"company_name", "ООО «Ромашка»"}, {"inn", "7707083893"}}},
                  {"file_name", "карточка.txt"}}),
            r);
  // ASSERT, not EXPECT: with no chat recorded, the [0] below would read past the end of an empty
  // vector.
  ASSERT_EQ(1u, chats().size());
  const Json body = chats()[0].json();
  // Prompt and card text travel as one plain string in a single message; for image cards from
  // openai and lmstudio the content is an array of parts instead.
  EXPECT_EQ(ai::requisites_prompt() + "\n\nТекст документа:\n" + card_text,
            body["messages"][0]["content"]);
  EXPECT_EQ(0.4, body["temperature"]);

  // A long card goes whole: no cut as for contracts.
  const std::string long_text = repeat("р", 300000);
  // A reply with no object in it still counts as success for a card, with an empty "data". The
  // same kind of reply makes ai_parse_contract_file fail. The 300000 letters are above the 250000
  // code points at which a contract is cut.
  fake.answer("/v1/chat/completions", chat_reply("нет данных"));
  EXPECT_EQ((Json{{"success", true}, {"data", Json::object()}, {"file_name", "long.txt"}}),
            fx.call("ai_extract_company_requisites", Json::array({file("long.txt", long_text)})));
  // The first card's chat is still recorded, so the long card's is the last one, not [0].
  EXPECT_TRUE(chats().back().json()["messages"][0]["content"].get<std::string>().ends_with(
      "\n\nТекст документа:\n" + long_text));
}

TEST_F(AiDocuments, RequisitesImageCardsGoAsImagesUnderTheCardsName) {
  fake.answer("/v1/chat/completions", chat_reply("{\"bik\": \"044525225\"}"));
  // This second path serves the GigaChat call at the end of the test; the table's providers are
  // answered on the first.
  fake.answer("/api/v1/chat/completions", chat_reply("{\"bik\": \"044525225\"}"));
  const Json data{{"bik", "044525225"}};
  // A scan has no text to send, so the card takes the image route although its file is a PDF.
  const std::string scan_pdf = testing::make_pdf({testing::scanned_page()});
  struct {
    const char* provider;
    const char* name;
    std::string bytes;
    const char* mime;  // as the image exchange labels it
  } cases[] = {
      {"openai", "карточка.png", "png bytes", "image/png"},
      {"lmstudio", "карточка.tiff", "tiff bytes", "image/tiff"},
      {"openai", "скан.pdf", scan_pdf, "image/png"},  // a scan: the PNG of its page
  };
  for (const auto& c : cases) {
    use(c.provider);
    // Without this the size check below would count the chats of the earlier cases too.
    fake.clear();
    const Json r = fx.call("ai_extract_company_requisites", Json::array({file(c.name, c.bytes)}));
    EXPECT_EQ((Json{{"success", true}, {"data", data}, {"file_name", c.name}}), r) << c.name;
    ASSERT_EQ(1u, chats().size()) << c.name;
    // The content is an array here: part 0 carries the prompt, part 1 the image as a data URL.
    const Json content = chats()[0].json()["messages"][0]["content"];
    EXPECT_EQ(ai::requisites_prompt(), content[0]["text"]) << c.name;
    const std::string url = content[1]["image_url"]["url"];
    const std::string prefix = std::string("data:") + c.mime + ";base64,";
    // This must stop the test on a wrong prefix, since the substr() below cuts at the prefix's
    // length and throws on a shorter URL. The message shows 40 characters to keep the base64 out
    // of the output.
    ASSERT_TRUE(url.starts_with(prefix)) << c.name << ": " << url.substr(0, 40);
    const std::string sent = decode_base64_lenient(url.substr(prefix.size()));
    // Picture files must arrive byte for byte. The PDF is sent as a picture of its page, so there
    // is nothing to compare it with, and only the first four bytes of the PNG signature are
    // checked.
    if (std::string(c.name).ends_with(".pdf"))
      EXPECT_EQ("\x89PNG", sent.substr(0, 4));
    else
      EXPECT_EQ(c.bytes, sent) << c.name;
  }

  // GigaChat uploads a temporary .jpg of a TIFF card; the answer still
  // names the card.
  use("gigachat");
  fake.clear();
  EXPECT_EQ(
      (Json{{"success", true}, {"data", data}, {"file_name", "карточка.tiff"}}),
      fx.call("ai_extract_company_requisites", Json::array({file("карточка.tiff", "tiff bytes")})));
  // Keeps the last upload seen. If there was none, the record stays empty and has no "file" part
  // for the checks below.
  RecordedRequest upload;
  for (auto& r : fake.requests())
    if (r.path == "/api/v1/files") upload = r;
  // Only the name changes for the upload: the content is still the bytes of the TIFF card.
  EXPECT_EQ("tiff bytes", upload.parts.at("file").content);
  EXPECT_TRUE(upload.parts.at("file").file_name.ends_with(".jpg"))
      << upload.parts.at("file").file_name;
  ASSERT_EQ(1u, chats().size());
  // The picture went up separately, so the message content is the bare prompt string, without an
  // image part.
  EXPECT_EQ(ai::requisites_prompt(), chats()[0].json()["messages"][0]["content"]);
}

TEST_F(AiDocuments, RequisitesFailures) {
  use("openai");
  // An unsupported card: the extraction's text, logged under the function.
  EXPECT_EQ((Json{{"success", false}, {"error", "Неподдерживаемый формат файла: .odt"}}),
            fx.call("ai_extract_company_requisites", Json::array({file("card.odt", "zip")})));
  EXPECT_NE(
      std::string::npos,
      log().find(
          " - ERROR - Ошибка ai_extract_company_requisites: Неподдерживаемый формат файла: .odt"));
  // The format is refused before any exchange, so the fake must have seen nothing at all.
  EXPECT_TRUE(fake.requests().empty());

  // The model's failure comes back unchanged, without a file name.
  fake.answer("/v1/chat/completions", FakeReply{500, R"({"error": {"message": "перегружено"}})"});
  // The same bytes under two names take the text route and the image route, and both must report
  // the model's failure alike. "ИНН 1" is 5 code points, so reaching the model also shows that
  // cards lack the 50 code point minimum of contracts.
  for (const char* name : {"card.txt", "card.png"}) {
    const Json r = fx.call("ai_extract_company_requisites", Json::array({file(name, "ИНН 1")}));
    EXPECT_EQ(false, r["success"]) << name;
    EXPECT_NE(std::string::npos, r["error"].get<std::string>().find("перегружено")) << r.dump();
    EXPECT_FALSE(r.contains("file_name")) << name;
  }
}

// ---- the ai_enabled gate ---------------------------------------------------

TEST_F(AiDocuments, SwitchedOffAiRefusesBeforeReadingTheFile) {
  use("openai", false);
  for (const char* function : {"ai_extract_company_requisites", "ai_parse_contract_file"}) {
    // A missing file and a null path could each bring an error of their own. Getting the switch's
    // refusal for both shows that it is looked at before the argument is used.
    for (const Json& path : {Json((fx.dir / "нет такого.txt").string()), Json(nullptr)}) {
      EXPECT_EQ((Json{{"success", false}, {"error", "ИИ отключен в настройках"}}),
                fx.call(function, Json::array({path})))
          << function << " " << path.dump();
    }
  }
  EXPECT_TRUE(fake.requests().empty());
  // The preview does not look at the switch.
  const Json preview =
      fx.call("ai_extract_text_from_file", Json::array({file("договор.txt", "Текст договора")}));
  EXPECT_EQ(true, preview["success"]) << preview.dump();
  EXPECT_EQ("Текст договора", preview["preview"]);
}

// ---- contracts -------------------------------------------------------------

TEST_F(AiDocuments, ContractPromptIsTheInstructionThenTheTextCutAt250000CodePoints) {
  fake.answer("/v1/chat/completions", chat_reply("{\"name\": \"Договор № {number}\"}"));
  use("openai");
  // The prompt's own text up to the document: what an empty text is sent
  // with, less the line break and four spaces that close it.
  const std::string empty_text = ai::contract_prompt("");
  const std::string head = empty_text.substr(0, empty_text.size() - 5);
  // The cases sit on the limits: 50 letters are just enough, 250000 pass uncut, and of 250005 the
  // five letters of "хвост" are dropped. Each letter takes two bytes, so the longest text sent is
  // 500000 bytes and a cut by bytes would fail here.
  struct {
    std::string text;
    std::string sent;
  } cases[] = {
      {repeat("д", 50), repeat("д", 50)},
      {repeat("я", 250000), repeat("я", 250000)},
      {repeat("ж", 250000) + "хвост", repeat("ж", 250000)},
  };
  for (const auto& c : cases) {
    fake.clear();
    const Json r = fx.call("ai_parse_contract_file", Json::array({file("договор.txt", c.text)}));
    // On success the parsed object is itself the answer: no "success", "data" or "file_name"
    // around it, unlike a card.
    EXPECT_EQ((Json{{"name", "Договор № {number}"}}), r);
    ASSERT_EQ(1u, chats().size());
    const Json body = chats()[0].json();
    const std::string prompt = body["messages"][0]["content"];
    EXPECT_EQ(head.size() + c.sent.size() + 5, prompt.size());
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the first 200 bytes, not two
    // prompts of about half a megabyte.
    EXPECT_TRUE(prompt == head + c.sent + "\n    ") << prompt.substr(0, 200);
    EXPECT_EQ(0.4, body["temperature"]);
  }
}

TEST_F(AiDocuments, ContractRefusesPicturesScansAndTextsUnder50CodePoints) {
  use("openai");
  const std::string refusal = "Текст договора слишком короткий или не распознан";
  // The 49 letters are 98 bytes, so the minimum of 50 has to be counted in code points. The
  // picture and the scan get the same refusal, as neither yields text.
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"49.txt", repeat("д", 49)},
      {"фото.jpg", "jpeg bytes"},
      {"скан.pdf", testing::make_pdf({testing::scanned_page()})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((Json{{"success", false}, {"error", refusal}}),
              fx.call("ai_parse_contract_file", Json::array({file(c.name, c.bytes)})))
        << c.name;
  }
  // A picture or a scan of a contract is not passed on to the model, though a card in the same
  // form is.
  EXPECT_TRUE(fake.requests().empty());

  // A text PDF is read from its first three pages only.
  fake.answer("/v1/chat/completions", chat_reply("{}"));
  // Each of the first pages holds 34 characters, "Page 1 of the supply contract text". One alone
  // would fall under the minimum of 50; three together pass it.
  std::vector<std::string> pages;
  for (int i = 1; i <= 10; ++i)
    pages.push_back(
        testing::text_page("Page " + std::to_string(i) + " of the supply contract text"));
  EXPECT_EQ(Json::object(), fx.call("ai_parse_contract_file",
                                    Json::array({file("contract.pdf", testing::make_pdf(pages))})));
  ASSERT_EQ(1u, chats().size());
  const std::string prompt = chats()[0].json()["messages"][0]["content"];
  // Page 3 present and page 4 absent pin the limit from both sides.
  EXPECT_NE(std::string::npos, prompt.find("Page 3 of the supply"));
  EXPECT_EQ(std::string::npos, prompt.find("Page 4 of the supply"));

  // Extraction failures are logged under the function.
  EXPECT_EQ((Json{{"success", false}, {"error", "Неподдерживаемый формат файла: .odt"}}),
            fx.call("ai_parse_contract_file", Json::array({file("c.odt", "zip")})));
  EXPECT_NE(
      std::string::npos,
      log().find(" - ERROR - Ошибка ai_parse_contract_file: Неподдерживаемый формат файла: .odt"));
}

TEST_F(AiDocuments, ContractAnswersAreHandedOnAsParsed) {
  use("lmstudio");
  // 25 code points four times make 100, above the minimum of 50, so every reply below really gets
  // asked for.
  const std::string contract = file("договор.txt", repeat("Договор поставки товара. ", 4));
  // Setting a reply for the same path replaces the one before, so each call sees its own answer
  // for the same contract.
  const auto parse = [&](const std::string& answer) {
    fake.answer("/v1/chat/completions", chat_reply(answer));
    return fx.call("ai_parse_contract_file", Json::array({contract}));
  };
  // Prose and fences around one object: the object, member order kept, no
  // success member added, clause numbers as the model wrote them.
  const std::string object =
      R"({"title": "", "name": "Договор № {number}", "clauses": [{"number": "1.1", "title": "", "text": "т"}], "appendixes": []})";
  const Json parsed = parse("Вот структура:\n```json\n" + object + "\n```\nУдачи!");
  EXPECT_EQ(Json::parse(object), parsed);
  // The dumps are compared as text, so the same members written in another order fail here.
  EXPECT_EQ(Json::parse(object).dump(), parsed.dump()) << "member order";
  // A "success" the model wrote itself is passed through, and the clause number 2 stays a number,
  // not the string "2".
  EXPECT_EQ(parse(R"({"success": true, "clauses": [{"number": 2}]})"),
            Json::parse(R"({"success": true, "clauses": [{"number": 2}]})"));

  EXPECT_EQ((Json{{"success", false}, {"error", "Не удалось распарсить ответ ИИ"}}),
            parse("Не могу разобрать договор."));

  // A "{" in the prose before the object spoils the span: the parser's
  // text, logged under parse_contract_structure.
  const Json bad = parse("Шаблон {company_name} найден: " + object);
  EXPECT_EQ(false, bad["success"]);
  const std::string error = bad["error"];
  EXPECT_TRUE(error.starts_with("Ошибка парсинга JSON")) << error;
  // The logged text must be the very text that was answered, so it is built from the answer.
  EXPECT_NE(std::string::npos, log().find(" - ERROR - Ошибка parse_contract_structure: " + error));

  // The exchange's own failure comes back as it is.
  fake.answer("/v1/chat/completions",
              FakeReply{503, R"({"error": {"message": "модель не загружена"}})"});
  const Json down = fx.call("ai_parse_contract_file", Json::array({contract}));
  EXPECT_EQ(false, down["success"]);
  EXPECT_NE(std::string::npos, down["error"].get<std::string>().find("модель не загружена"))
      << down.dump();
  // Exactly "success" and "error", with nothing added on the way.
  EXPECT_EQ(2u, down.size()) << down.dump();
}

TEST_F(AiDocuments, StoredKeyNeverReachesTheLogOrAnAnswer) {
  const std::string canary = "sk-CANARY-docs-51a9";
  // The reply is computed per request because it needs the header just received. The raw line
  // break after the key is not allowed inside a JSON string, so parsing fails with the key already
  // read.
  fake.answer("/v1/chat/completions", [](const RecordedRequest& r) {
    // A reply that echoes the key inside a broken string: the parser's
    // failure text quotes what it read.
    return FakeReply{200, chat_reply("{\"a\": \"" + r.header("authorization") + "\n\"}").body};
  });
  // Saved directly, since use() always writes its own fixed key.
  ASSERT_EQ(true, fx.call("save_settings", Json::array({Json{{"ai_provider", "openai"},
                                                             {"ai_api_key", canary},
                                                             {"ai_enabled", true}}}))["success"]);
  const std::string contract = file("договор.txt", repeat("Договор поставки товара. ", 4));
  const Json r = fx.call("ai_parse_contract_file", Json::array({contract}));
  EXPECT_EQ(false, r["success"]);
  ASSERT_EQ(1u, chats().size());
  // The key must really have gone out, or its absence from the answer and the log would prove
  // nothing.
  EXPECT_EQ("Bearer " + canary, chats()[0].header("authorization"));
  EXPECT_EQ(std::string::npos, r.dump().find(canary)) << r.dump();
  // Likewise the failure must have been logged before the log is searched for the key.
  EXPECT_NE(std::string::npos, log().find("Ошибка parse_contract_structure: ")) << log();
  EXPECT_EQ(std::string::npos, log().find(canary));
}

}  // namespace
}  // namespace quillory
