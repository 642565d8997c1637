#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "bridge/registry.h"
#include "shell/log.h"
#include "bridge/server.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeClient;
using testing::read_file;
using testing::Reply;
using testing::TempDir;

// A registry with bodies of our own: echoes of the arguments, and failures
// to see the one catch site at work.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    log_init((dir / "quillory.log").string());
    std::filesystem::create_directories(dir / "html" / "css");
    testing::write_file(dir / "html" / "index_new.html", "<!doctype html><title>Quillory</title>");
    testing::write_file(dir / "secret.txt", "не для страниц");

    auto echo = [](const Args& a) { return a.to_json(); };
    auto fail = [](const Args&) -> Json { throw std::runtime_error("сбой"); };
    registry.bind("get_emails", echo);
    registry.bind("link_email_to_company", echo);
    registry.bind("get_company", fail);
    registry.bind("create_company", fail);
    registry.bind("get_companies", fail);
    registry.bind("get_settings", fail);
    registry.bind("get_unread_email_count", fail);
    registry.bind("update_invoice_old", fail);
    registry.bind("test_email_account", fail);
    registry.bind("get_next_contract_number", fail, [] { return Json("Д-2026-001"); });
    server = std::make_unique<BridgeServer>(registry, dir / "html", "secret-token");
    server->start(0);
    client = std::make_unique<BridgeClient>(server->port(), "secret-token");
  }
  void TearDown() override {
    server->stop();
    log_init("/dev/null");
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  TempDir dir;
  Registry registry;
  std::unique_ptr<BridgeServer> server;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(Bridge, IndexHoldsAllFunctions) {
  EXPECT_EQ(75u, registry.functions().size());
  EXPECT_EQ("get_companies", registry.functions().front().name);
  EXPECT_EQ("get_unread_email_count", registry.functions().back().name);
  EXPECT_THROW(registry.bind("no_such_function", [](const Args&) { return Json(); }),
               std::logic_error);
}

TEST_F(Bridge, LeftOutArgumentsTakeTheirDefaults) {
  EXPECT_EQ(Json({7, "inbox", 100}), client->call("get_emails", {7}));
  EXPECT_EQ(Json({7, "sent", 100}), client->call("get_emails", {7, "sent"}));
  EXPECT_EQ(Json({nullptr, "inbox", 100}), client->call("get_emails"));
  EXPECT_EQ(Json({1, 2, nullptr}), client->call("link_email_to_company", {1, 2}));
  // An empty body means no arguments.
  Reply r = client->request("POST", "/api/get_emails", "");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ(Json({nullptr, "inbox", 100}), r.json());
}

TEST_F(Bridge, FailuresAnswerTheEmptyValueAndLogOneLine) {
  struct {
    const char* name;
    Json expected;
    const char* log_line;  // nullptr: no line
  } cases[] = {
      {"get_company", Json(nullptr), "Ошибка get_company: сбой"},
      {"get_companies", Json::array(), "Ошибка get_companies: сбой"},
      {"get_settings", Json::object(), "Ошибка get_settings: сбой"},
      {"get_unread_email_count", Json(0), "Ошибка get_unread_email_count: сбой"},
      {"create_company", Json({{"success", false}, {"error", "сбой"}}), "Ошибка create_company: сбой"},
      {"update_invoice_old", Json({{"success", false}, {"error", "сбой"}}),
       "Ошибка update_invoice: сбой"},
      {"get_next_contract_number", Json("Д-2026-001"), "Ошибка get_next_contract_number: сбой"},
      {"test_email_account", Json({{"success", false}, {"error", "сбой"}}), nullptr},
  };
  for (const auto& c : cases) {
    const auto before = read_file(dir / "quillory.log");
    const Json args = registry.find(c.name)->params.empty() ? Json::array() : Json{1};
    EXPECT_EQ(c.expected, client->call(c.name, args)) << c.name;
    const auto added = read_file(dir / "quillory.log").substr(before.size());
    if (c.log_line) {
      EXPECT_EQ(1, std::count(added.begin(), added.end(), '\n')) << c.name << ": " << added;
      EXPECT_NE(std::string::npos, added.find(std::string(" - ERROR - ") + c.log_line)) << added;
    } else {
      EXPECT_EQ("", added) << c.name;
    }
  }
}

// Every body reads its arguments by name and kind; the conversion and its
// message are the registry's, the same for every function.
TEST(Arguments, AreConvertedByTheKindTheIndexGives) {
  TempDir dir;
  log_init((dir / "quillory.log").string());
  Registry registry;
  registry.bind("get_contract", [](const Args& a) { return Json(a.row_id("contract_id")); });
  registry.bind("get_company", [](const Args& a) {
    const auto id = a.row_id_or_none("company_id");
    return id ? Json(*id) : Json("нет строки");
  });
  registry.bind("create_company", [](const Args& a) { return Json{{"success", true}, {"echo", a.object("data")}}; });
  registry.bind("get_recent_contracts", [](const Args& a) { return Json::array({a.row_id("company_id"), a.integer("limit")}); });
  registry.bind("get_invoice", [](const Args& a) { return Json(a.text("invoice_id").value_or("")); });
  registry.bind("get_product", [](const Args& a) { return Json(a.text("no_such").value_or("")); });
  struct {
    const char* name;
    Json args, expected;
  } cases[] = {
      {"get_contract", {7}, 7},
      {"get_contract", {"8"}, 8},
      {"get_contract", {nullptr}, nullptr},  // "Не передан номер договора", logged
      {"get_contract", {"abc"}, nullptr},
      {"get_company", {"abc"}, "нет строки"},
      {"get_company", {1.5}, "нет строки"},
      {"get_company", {"12"}, 12},
      {"create_company", {{{"name", "x"}}}, {{"success", true}, {"echo", {{"name", "x"}}}}},
      {"create_company", {"x"}, {{"success", false}, {"error", "Ожидался объект с данными, получено: «x»"}}},
      {"get_recent_contracts", {3}, {3, 10}},
      {"get_recent_contracts", {3, "5"}, {3, 5}},
      {"get_recent_contracts", {3, "пять"}, Json::array()},
      // A body asking for a parameter by the wrong kind or a wrong name is
      // a programming error, caught and answered like any failure.
      {"get_invoice", {1}, nullptr},
      {"get_product", {1}, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, registry.call(c.name, c.args)) << c.name << " " << c.args.dump();
  const std::string log = read_file(dir / "quillory.log");
  log_init("/dev/null");
  for (const char* line : {"Ошибка get_contract: Не передан номер договора",
                           "Ошибка get_contract: Не удалось преобразовать в целое число: «abc»",
                           "Ошибка get_invoice: get_invoice: parameter invoice_id is a row id",
                           "Ошибка get_product: get_product has no parameter no_such"})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  EXPECT_EQ(std::string::npos, log.find("get_company")) << "a row id that names no row is no failure";
}

TEST_F(Bridge, RefusesWhatIsNotOurPage) {
  const std::string port = std::to_string(server->port());
  struct {
    const char* what;
    std::string method, path, body;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"foreign host", "POST", "/api/get_emails", "[]", {{"Host", "evil.example:" + port}}, 403},
      {"host without port", "POST", "/api/get_emails", "[]", {{"Host", "localhost"}}, 403},
      {"foreign host, static", "GET", "/index_new.html", "", {{"Host", "evil.example"}}, 403},
      {"foreign origin", "POST", "/api/get_emails", "[]", {{"Origin", "http://evil.example"}}, 403},
      {"origin of another port", "POST", "/api/get_emails", "[]",
       {{"Origin", "http://localhost:1"}}, 403},
      {"no token", "POST", "/api/get_emails", "[]", {{"X-Quillory-Token", ""}}, 403},
      {"wrong token", "POST", "/api/get_emails", "[]", {{"X-Quillory-Token", "secret-tokeN"}}, 403},
      {"heartbeat without token", "POST", "/bridge/heartbeat", "{}", {{"X-Quillory-Token", ""}}, 403},
      {"not JSON", "POST", "/api/get_emails", "[]", {{"Content-Type", "text/plain"}}, 415},
      {"GET on a function", "GET", "/api/get_emails", "", {}, 405},
      {"unknown function", "POST", "/api/no_such_function", "[]", {}, 404},
      {"function without a body yet", "POST", "/api/get_invoice", "[]", {}, 404},
      {"object body", "POST", "/api/get_emails", "{\"a\":1}", {}, 400},
      {"broken body", "POST", "/api/get_emails", "[1,", {}, 400},
      {"too many arguments", "POST", "/api/get_emails", "[1, \"inbox\", 5, 6]", {}, 400},
  };
  for (const auto& c : cases) {
    Reply r = client->request(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(c.status, r.status) << c.what << ": " << r.body;
    EXPECT_TRUE(r.json().contains("error")) << c.what << ": " << r.body;
    EXPECT_EQ(0u, r.headers.count("Access-Control-Allow-Origin")) << c.what;
  }
  // Our own origin and localhost are welcome.
  EXPECT_EQ(200, client->request("POST", "/api/get_emails", "[]",
                                 {{"Origin", "http://localhost:" + port},
                                  {"Host", "localhost:" + port}})
                     .status);
}

TEST_F(Bridge, ServesPagesFromTheFolderOnly) {
  Reply page = client->request("GET", "/index_new.html", "");
  EXPECT_EQ(200, page.status);
  EXPECT_NE(std::string::npos, page.headers["Content-Security-Policy"].find("frame-ancestors 'none'"));
  EXPECT_NE(std::string::npos, page.headers["Content-Security-Policy"].find("script-src 'self'"));

  Reply root = client->request("GET", "/", "");
  EXPECT_EQ(302, root.status);
  EXPECT_EQ("/index_new.html", root.headers["Location"]);

  for (const char* path : {"/../secret.txt", "/css/../../secret.txt", "/%2e%2e/secret.txt"}) {
    Reply r = client->request("GET", path, "");
    EXPECT_NE(200, r.status) << path;
    EXPECT_EQ(std::string::npos, r.body.find("не для страниц")) << path;
  }
}

TEST_F(Bridge, RefusesAnOversizedBody) {
  std::string body = "[\"" + std::string(kMaxRequestBody, 'A') + "\"]";
  Reply r = client->request("POST", "/api/get_emails", body);
  EXPECT_EQ(413, r.status);
}

TEST_F(Bridge, AnswersCallsFromSeveralClientsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Reply r = client->request("POST", "/api/get_emails", "[" + std::to_string(t * 100 + i) + "]");
        if (r.status != 200 || r.json()[0] != t * 100 + i) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(Bridge, HeartbeatIsRecorded) {
  EXPECT_FALSE(server->last_heartbeat().has_value());
  EXPECT_EQ(200, client->request("POST", "/bridge/heartbeat", "{}").status);
  EXPECT_TRUE(server->last_heartbeat().has_value());
}

}  // namespace
}  // namespace quillory
