#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bridge/registry.h"
#include "bridge/server.h"
#include "shell/log.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeClient;
using testing::RawConnection;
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
    const Param data{"data", ParamKind::kObject};
    const Param row{"id", ParamKind::kRowId, std::nullopt, "номер"};
    registry.add({"get_emails",
                  {row,
                   {"folder", ParamKind::kText, Json("inbox")},
                   {"limit", ParamKind::kInteger, Json(100)}},
                  OnFailure::kEmptyList},
                 echo);
    registry.add(
        {"link_email_to_company",
         {row, {"company_id", ParamKind::kRowId}, {"contact_id", ParamKind::kJson, Json(nullptr)}}},
        echo);
    registry.add({"get_company", {{"company_id", ParamKind::kRowIdOrNone}}, OnFailure::kNull},
                 fail);
    registry.add({"create_company", {data}}, fail);
    registry.add({"get_companies", {}, OnFailure::kEmptyList}, fail);
    registry.add({"get_settings", {}, OnFailure::kEmptyObject}, fail);
    registry.add({"get_unread_email_count", {}, OnFailure::kZero}, fail);
    registry.add({"update_invoice_old", {data}, OnFailure::kResult, "update_invoice"}, fail);
    registry.add({"test_email_account", {data}, OnFailure::kResult, kNoLogLine}, fail);
    registry.add({"update_company", {data}}, [](const Args&) -> Json {
      throw std::runtime_error("NOT NULL constraint failed: companies.name");
    });
    registry.add({"delete_company", {data}},
                 [](const Args&) -> Json { throw std::runtime_error("[json.exception] type"); });
    registry.add({"get_next_contract_number", {}, OnFailure::kFallback}, fail,
                 [] { return Json("Д-2026-001"); });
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

// The registry knows no function of its own; a name is added once, with a
// body, and a fallback goes with OnFailure::kFallback alone.
TEST(Registry, StartsEmptyAndRefusesWhatCannotBeCalled) {
  Registry registry;
  EXPECT_TRUE(registry.functions().empty());
  EXPECT_EQ(nullptr, registry.find("get_companies"));
  auto first = [](const Args&) { return Json("первая"); };
  auto second = [](const Args&) { return Json("вторая"); };
  auto fallback = [] { return Json("запасной"); };
  registry.add({"x", {}}, first);
  struct {
    const char* what;
    Signature signature;
    Body body;
    std::function<Json()> fallback;
  } refused[] = {
      {"the same name again", {"x", {}}, second, {}},
      {"the same name, another failure answer", {"x", {}, OnFailure::kNull}, second, {}},
      {"no body", {"y", {}}, Body(), {}},
      {"a fallback without kFallback", {"y", {}, OnFailure::kNull}, second, fallback},
      {"kFallback without a fallback", {"y", {}, OnFailure::kFallback}, second, {}},
  };
  for (auto& c : refused)
    EXPECT_THROW(registry.add(c.signature, c.body, c.fallback), std::logic_error) << c.what;
  ASSERT_EQ(1u, registry.functions().size());
  EXPECT_EQ(nullptr, registry.find("y"));
  EXPECT_EQ(Json("первая"), registry.call("x"));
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
      {"create_company", Json({{"success", false}, {"error", "сбой"}}),
       "Ошибка create_company: сбой"},
      {"update_invoice_old", Json({{"success", false}, {"error", "сбой"}}),
       "Ошибка update_invoice: сбой"},
      {"get_next_contract_number", Json("Д-2026-001"), "Ошибка get_next_contract_number: сбой"},
      {"test_email_account", Json({{"success", false}, {"error", "сбой"}}), nullptr},
      // English text of a library comes after a Russian sentence, never first.
      {"update_company",
       Json({{"success", false},
             {"error",
              "Не удалось выполнить действие: NOT NULL constraint failed: companies.name"}}),
       "Ошибка update_company: Не удалось выполнить действие: NOT NULL constraint failed"},
      {"delete_company",
       Json(
           {{"success", false}, {"error", "Не удалось выполнить действие: [json.exception] type"}}),
       "Ошибка delete_company: Не удалось выполнить действие: [json.exception] type"},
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
TEST(Arguments, AreConvertedByTheKindTheirFunctionGives) {
  TempDir dir;
  log_init((dir / "quillory.log").string());
  Registry registry;
  const Param contract_id{"contract_id", ParamKind::kRowId, std::nullopt, "номер договора"};
  registry.add({"get_contract", {contract_id}, OnFailure::kNull},
               [](const Args& a) { return Json(a.row_id("contract_id")); });
  registry.add({"get_company", {{"company_id", ParamKind::kRowIdOrNone}}, OnFailure::kNull},
               [](const Args& a) {
                 const auto id = a.row_id_or_none("company_id");
                 return id ? Json(*id) : Json("нет строки");
               });
  registry.add({"create_company", {{"data", ParamKind::kObject}}}, [](const Args& a) {
    return Json{{"success", true}, {"echo", a.object("data")}};
  });
  registry.add({"get_recent_contracts",
                {{"company_id", ParamKind::kRowId, std::nullopt, "номер контрагента"},
                 {"limit", ParamKind::kInteger, Json(10)}},
                OnFailure::kEmptyList},
               [](const Args& a) {
                 return Json::array({a.row_id("company_id"), a.integer("limit")});
               });
  registry.add({"get_invoice",
                {{"invoice_id", ParamKind::kRowId, std::nullopt, "номер счета"}},
                OnFailure::kNull},
               [](const Args& a) { return Json(a.text("invoice_id").value_or("")); });
  registry.add({"get_product", {{"product_id", ParamKind::kRowIdOrNone}}, OnFailure::kNull},
               [](const Args& a) { return Json(a.text("no_such").value_or("")); });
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
      {"create_company",
       {"x"},
       {{"success", false}, {"error", "Ожидался объект с данными, получено: «x»"}}},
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
                           "Ошибка get_invoice: Не удалось выполнить действие: get_invoice: "
                           "parameter invoice_id is a row id",
                           "Ошибка get_product: Не удалось выполнить действие: get_product has "
                           "no parameter no_such"})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  EXPECT_EQ(std::string::npos, log.find("get_company"))
      << "a row id that names no row is no failure";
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
      {"origin of another port",
       "POST",
       "/api/get_emails",
       "[]",
       {{"Origin", "http://localhost:1"}},
       403},
      {"no token", "POST", "/api/get_emails", "[]", {{"X-Quillory-Token", ""}}, 403},
      {"wrong token", "POST", "/api/get_emails", "[]", {{"X-Quillory-Token", "secret-tokeN"}}, 403},
      {"heartbeat without token",
       "POST",
       "/bridge/heartbeat",
       "{}",
       {{"X-Quillory-Token", ""}},
       403},
      {"not JSON", "POST", "/api/get_emails", "[]", {{"Content-Type", "text/plain"}}, 415},
      {"GET on a function", "GET", "/api/get_emails", "", {}, 405},
      {"unknown function", "POST", "/api/no_such_function", "[]", {}, 404},
      {"function of the program not added here", "POST", "/api/get_invoice", "[]", {}, 404},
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
  EXPECT_EQ(200,
            client
                ->request("POST", "/api/get_emails", "[]",
                          {{"Origin", "http://localhost:" + port}, {"Host", "localhost:" + port}})
                .status);
}

TEST_F(Bridge, ServesPagesFromTheFolderOnly) {
  Reply page = client->request("GET", "/index_new.html", "");
  EXPECT_EQ(200, page.status);
  EXPECT_EQ("text/html", page.headers["Content-Type"]);
  EXPECT_NE(std::string::npos,
            page.headers["Content-Security-Policy"].find("frame-ancestors 'none'"));
  EXPECT_NE(std::string::npos, page.headers["Content-Security-Policy"].find("script-src 'self'"));
  EXPECT_EQ("nosniff", page.headers["X-Content-Type-Options"]);

  Reply root = client->request("GET", "/", "");
  EXPECT_EQ(302, root.status);
  EXPECT_EQ("/index_new.html", root.headers["Location"]);

  for (const char* path : {"/../secret.txt", "/css/../../secret.txt", "/%2e%2e/secret.txt"}) {
    Reply r = client->request("GET", path, "");
    EXPECT_NE(200, r.status) << path;
    EXPECT_EQ(std::string::npos, r.body.find("не для страниц")) << path;
  }
}

// The frame of an HTML message is the one document with a policy of its
// own: inline styles, pictures from the network only once allowed, no
// scripts, no fetches, framed by our pages only. Every other page keeps
// the app's.
TEST_F(Bridge, TheMailFrameHasItsOwnPolicy) {
  testing::write_file(dir / "html" / "mail-frame.html", "<!doctype html><body></body>");
  struct {
    const char* path;
    const char* pictures;
  } cases[] = {
      {"/mail-frame.html", "img-src data:;"},
      {"/mail-frame.html?pictures=0", "img-src data:;"},
      {"/mail-frame.html?pictures=1", "img-src data: http: https:;"},
  };
  for (const auto& c : cases) {
    Reply frame = client->request("GET", c.path, "");
    ASSERT_EQ(200, frame.status) << c.path;
    const std::string policy = frame.headers["Content-Security-Policy"];
    for (const char* part :
         {c.pictures, "default-src 'none'", "style-src 'unsafe-inline'", "frame-ancestors 'self'",
          "sandbox allow-same-origin", "form-action 'none'"})
      EXPECT_NE(std::string::npos, policy.find(part)) << c.path << ": " << part << " in " << policy;
    EXPECT_EQ(std::string::npos, policy.find("script-src")) << c.path << ": " << policy;
    EXPECT_EQ("SAMEORIGIN", frame.headers["X-Frame-Options"]) << c.path;
  }
  Reply index = client->request("GET", "/index_new.html?pictures=1", "");
  EXPECT_EQ(std::string::npos, index.headers["Content-Security-Policy"].find("http:"));
  EXPECT_EQ("DENY", index.headers["X-Frame-Options"]);
}

TEST_F(Bridge, ServesOnlyVisibleRegularFilesInsideTheFolder) {
  const auto html = dir / "html";
  testing::write_file(html / "css" / "app.css", "body{}");
  testing::write_file(html / "app.js", "export {};");
  std::filesystem::create_directories(html / ".git");
  testing::write_file(html / ".git" / "config", "[core] не для страниц");
  testing::write_file(html / ".env", "не для страниц");
  std::filesystem::create_symlink(dir / "secret.txt", html / "outside.txt");
  std::filesystem::create_symlink(dir.path(), html / "up");
  std::filesystem::create_symlink(html / ".env", html / "env.txt");
  std::filesystem::create_symlink(html / "css" / "app.css", html / "style.css");

  struct {
    const char* path;
    int status;
    const char* content_type;
  } served[] = {
      {"/css/app.css", 200, "text/css"},
      {"/app.js", 200, "application/javascript"},
      {"/style.css", 200, "text/css"},  // a link that stays inside is fine
  };
  for (const auto& c : served) {
    Reply r = client->request("GET", c.path, "");
    EXPECT_EQ(c.status, r.status) << c.path;
    EXPECT_EQ(c.content_type, r.headers["Content-Type"]) << c.path;
    EXPECT_FALSE(r.headers["Content-Security-Policy"].empty()) << c.path;
  }

  for (const char* path :
       {"/.git/config", "/.env", "/outside.txt", "/up/secret.txt", "/env.txt", "/css", "/css/",
        "/.", "/css/./app.css/..", "/index_new.html%00.js", "/%00", "/index_new.html%00"}) {
    Reply r = client->request("GET", path, "");
    EXPECT_TRUE(r.status == 404 || r.status == 400) << path << ": " << r.status;
    EXPECT_EQ(std::string::npos, r.body.find("не для страниц")) << path;
    EXPECT_EQ(std::string::npos, r.body.find("<title>")) << path;
    EXPECT_EQ("application/json; charset=utf-8", r.headers["Content-Type"]) << path;
  }
}

TEST_F(Bridge, RefusesDeepNestingBeforeParsing) {
  const size_t deep = 100000;
  const std::string arrays = std::string(deep, '[') + std::string(deep, ']');
  std::string objects;
  for (size_t i = 0; i < deep; ++i) objects += "{\"a\":";
  objects += "1" + std::string(deep, '}');
  for (const std::string& body :
       {arrays, "[" + objects + "]", "[" + std::string(65, '[') + std::string(65, ']') + "]"}) {
    Reply r = client->request("POST", "/api/get_emails", body);
    EXPECT_EQ(400, r.status) << body.size();
    EXPECT_NE(std::string::npos, r.json().value("error", "").find("вложенность")) << r.body;
  }
  // Exactly the limit is fine; brackets inside strings do not count.
  const std::string limit = "[" + std::string(63, '[') + std::string(63, ']') + "]";
  EXPECT_EQ(200, client->request("POST", "/api/get_emails", limit).status);
  const Json text = {std::string(1000, '[') + "\\\"" + std::string(1000, '{')};
  EXPECT_EQ(text[0], client->call("get_emails", text)[0]);
}

// Request line and headers of a request that comes without a token, on
// paths that exist and that do not.
std::string headers_of(const std::string& request_line, const std::string& host,
                       const std::string& extra) {
  return request_line + "\r\nHost: " + host + "\r\nContent-Type: application/json\r\n" + extra +
         "\r\n";
}

TEST_F(Bridge, RefusesBodiesBeforeReadingThem) {
  struct {
    const char* what;
    std::string request_line, extra;
    int status;
  } cases[] = {
      {"chunked to nowhere", "POST /nowhere HTTP/1.1", "Transfer-Encoding: chunked\r\n", 405},
      {"chunked without token", "POST /api/get_emails HTTP/1.1", "Transfer-Encoding: chunked\r\n",
       403},
      {"gzip without token", "POST /api/get_emails HTTP/1.1",
       "Content-Encoding: gzip\r\nContent-Length: 400000\r\n", 403},
      {"gzip with token", "POST /api/get_emails HTTP/1.1",
       "X-Quillory-Token: secret-token\r\nContent-Encoding: gzip\r\nContent-Length: 400000\r\n",
       415},
      {"deflate with token", "POST /api/get_emails HTTP/1.1",
       "X-Quillory-Token: secret-token\r\nContent-Encoding: deflate\r\nTransfer-Encoding: "
       "chunked\r\n",
       415},
      {"huge length with token", "POST /api/get_emails HTTP/1.1",
       "X-Quillory-Token: secret-token\r\nContent-Length: 100000000000\r\n", 413},
      {"unknown function with token", "POST /api/no_such_function HTTP/1.1",
       "X-Quillory-Token: secret-token\r\nContent-Length: 10000000\r\n", 404},
      {"PUT on a page", "PUT /index_new.html HTTP/1.1", "Content-Length: 100000000\r\n", 405},
      {"odd transfer coding", "POST /api/get_emails HTTP/1.1",
       "X-Quillory-Token: secret-token\r\nTransfer-Encoding: gzip, chunked\r\n", 501},
  };
  for (const auto& c : cases) {
    RawConnection conn(server->port());
    ASSERT_TRUE(conn.send(headers_of(c.request_line, host(), c.extra))) << c.what;
    // The answer comes before a byte of the body has been sent.
    EXPECT_EQ(c.status, conn.status(2000)) << c.what;
    // What follows is discarded up to the allowed size at most, then the
    // connection closes.
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'A') + "\r\n";
    bool open = true;
    for (int i = 0; i < 120 && open; ++i) open = conn.send(chunk);
    EXPECT_FALSE(open) << c.what << ": the server took 120 MB of a refused body";
  }
}

// One value is read per header name, so a repeated Host or Origin could
// hide a foreign one behind ours: such a request is refused whole, and so
// is an empty Origin.
TEST_F(Bridge, RefusesRepeatedHostOrOriginAndAnEmptyOrigin) {
  const std::string own = "http://" + host();
  const std::string call = "POST /api/get_emails HTTP/1.1";
  const std::string token = "X-Quillory-Token: secret-token\r\nContent-Length: 2\r\n";
  struct {
    const char* what;
    std::string extra;
    int status;
  } cases[] = {
      {"second host", "Host: evil.example\r\n" + token, 400},
      {"same host twice", "Host: " + host() + "\r\n" + token, 400},
      {"empty origin", "Origin:\r\n" + token, 403},
      {"own origin, then a foreign one",
       "Origin: " + own + "\r\nOrigin: http://evil.example\r\n" + token, 403},
      {"own origin once", "Origin: " + own + "\r\n" + token, 200},
  };
  for (const auto& c : cases) {
    RawConnection conn(server->port());
    ASSERT_TRUE(conn.send(headers_of(call, host(), c.extra) + "[]")) << c.what;
    EXPECT_EQ(c.status, conn.status(2000)) << c.what;
  }
}

TEST_F(Bridge, CapsAChunkedBodyAsItStreams) {
  RawConnection conn(server->port());
  ASSERT_TRUE(
      conn.send(headers_of("POST /api/get_emails HTTP/1.1", host(),
                           "X-Quillory-Token: secret-token\r\nTransfer-Encoding: chunked\r\n")));
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'A') + "\r\n";
  std::atomic<int> sent{0};
  std::thread sender([&] {
    while (sent < 200 && conn.send(chunk)) ++sent;
  });
  const int status = conn.status(30000);
  sender.join();
  EXPECT_EQ(413, status);
  EXPECT_LT(sent.load(), 200) << "the whole 200 MB body was taken";
  EXPECT_GE(sent.load(), int(kMaxRequestBody / 0x100000) - 8);
  // The server goes on answering.
  EXPECT_EQ(200, client->request("POST", "/api/get_emails", "[1]").status);
}

TEST_F(Bridge, LaunchCodesWorkOnce) {
  const std::string code = server->issue_launch_code();
  const std::string other = server->issue_launch_code();
  EXPECT_NE(code, other);
  EXPECT_EQ(64u, code.size());
  BridgeClient no_token(server->port(), "");
  auto exchange = [&](const std::string& c, std::map<std::string, std::string> h = {}) {
    return no_token.request("POST", "/bridge/launch", Json{{"code", c}}.dump(), h);
  };
  EXPECT_EQ(403, exchange("0123").status);
  EXPECT_EQ(403, exchange(other, {{"Origin", "http://evil.example"}}).status);
  Reply first = exchange(code);
  ASSERT_EQ(200, first.status) << first.body;
  EXPECT_EQ("secret-token", first.json()["token"]);
  EXPECT_EQ("no-store", first.headers["Cache-Control"]);
  EXPECT_EQ(200, client->request("POST", "/api/get_emails", "[]").status);

  // The used code shown again (the address opened twice) is refused and
  // logged; the page that came first keeps its session.
  Reply again = exchange(code);
  EXPECT_EQ(403, again.status);
  EXPECT_EQ("Код запуска уже использован", again.json()["error"]);
  EXPECT_FALSE(again.json().contains("token"));
  EXPECT_EQ(200, client->request("POST", "/api/get_emails", "[]").status);
  EXPECT_NE(std::string::npos,
            read_file(dir / "quillory.log").find("Код запуска предъявлен повторно"));
  // A code not used yet still leads to the session key.
  Reply late = exchange(other);
  ASSERT_EQ(200, late.status);
  EXPECT_EQ("secret-token", late.json()["token"]);
}

// A registry where one function blocks until the test lets it go.
class SlowCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    log_init((dir / "quillory.log").string());
    std::filesystem::create_directories(dir / "html");
    testing::write_file(dir / "html" / "index_new.html", "<!doctype html>");
    registry.add({"ai_chat", {{"message", ParamKind::kText}}}, [this](const Args&) {
      std::unique_lock<std::mutex> lock(mutex);
      ++inside;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
      return Json{{"success", true}};
    });
    registry.add({"get_settings", {}, OnFailure::kEmptyObject}, [](const Args&) {
      return Json{{"company_name", "ООО Ромашка"}};
    });
  }
  void TearDown() override {
    release();
    if (server) server->stop();
    log_init("/dev/null");
  }
  void start(BridgeLimits limits = {}) {
    server = std::make_unique<BridgeServer>(registry, dir / "html", "t", limits);
    server->start(0);
    client = std::make_unique<BridgeClient>(server->port(), "t");
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    cv.notify_all();
  }
  bool wait_inside(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= n; });
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
  // The slowest of a few quick calls, each on a new connection.
  std::chrono::milliseconds slowest_quick_call() {
    std::chrono::milliseconds worst{0};
    for (int i = 0; i < 5; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      Reply r = client->request("POST", "/api/get_settings", "[]");
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - t0);
      EXPECT_EQ(200, r.status);
      EXPECT_EQ(200, client->request("POST", "/bridge/heartbeat", "{}").status);
      worst = std::max(worst, took);
    }
    return worst;
  }

  TempDir dir;
  Registry registry;
  std::unique_ptr<BridgeServer> server;
  std::unique_ptr<BridgeClient> client;
  std::mutex mutex;
  std::condition_variable cv;
  int inside = 0;
  bool released = false;
};

TEST_F(SlowCalls, SixteenSlowCallsNeverHoldUpAQuickOne) {
  start();
  std::vector<std::thread> slow;
  for (int i = 0; i < 16; ++i)
    slow.emplace_back(
        [this] { EXPECT_EQ(200, client->request("POST", "/api/ai_chat", "[\"?\"]").status); });
  ASSERT_TRUE(wait_inside(16)) << inside;
  EXPECT_LT(slowest_quick_call().count(), 50);
  release();
  for (auto& t : slow) t.join();
}

TEST_F(SlowCalls, IdleAndTricklingConnectionsHoldNoWorker) {
  start();
  std::vector<std::unique_ptr<RawConnection>> idle, trickling;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawConnection>(server->port()));
  for (int i = 0; i < 16; ++i) {
    trickling.push_back(std::make_unique<RawConnection>(server->port()));
    trickling.back()->send("POST /api/get_settings HTTP/1.1\r\nHost: ");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& t : trickling) t->send("1");
  EXPECT_LT(slowest_quick_call().count(), 50);

  // Kept-alive connections that a page left open hold nothing either: a
  // client that keeps its connection makes many calls on it.
  httplib::Client kept("127.0.0.1", server->port());
  kept.set_keep_alive(true);
  httplib::Headers h = {{"Host", host()}, {"X-Quillory-Token", "t"}};
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(200, kept.Post("/api/get_settings", h, "[]", "application/json")->status) << i;
}

TEST_F(SlowCalls, HeadersMustArriveInTimeWhateverTheTrickle) {
  BridgeLimits limits;
  limits.header_time = std::chrono::milliseconds(1000);
  limits.idle_time = std::chrono::milliseconds(3000);
  start(limits);
  RawConnection trickle(server->port());
  RawConnection idle(server->port());
  const auto t0 = std::chrono::steady_clock::now();
  const std::string request = "GET /index_new.html HTTP/1.1\r\nHost: " + host() + "\r\nX-Long: ";
  bool open = true;
  for (size_t i = 0; open && i < 100; ++i) {
    open = trickle.send(std::string(1, i < request.size() ? request[i] : 'x'));
    if (trickle.closed_within(100)) open = false;
  }
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(open);
  EXPECT_LT(took, std::chrono::milliseconds(1800)) << "each byte re-armed the time";
  EXPECT_GE(took, std::chrono::milliseconds(900));
  // An idle connection is closed after its own, longer time.
  EXPECT_TRUE(idle.closed_within(4000));
  // A whole request in time is answered as ever.
  RawConnection good(server->port());
  good.send("GET /index_new.html HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(200, good.status(2000));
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
        Reply r =
            client->request("POST", "/api/get_emails", "[" + std::to_string(t * 100 + i) + "]");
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
