// The exposed functions behind a real server in the test's own process;
// apart from the other helpers because it links every module.
#include <gtest/gtest.h>

#include "api/exposed.h"
#include "shell/log.h"
#include "support/test_support.h"

namespace quillory::testing {

BridgeFixture::BridgeFixture() {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("DISPLAY");
  setenv("QUILLORY_APP_DIR", (dir.path() / "app").c_str(), 1);
  log_path = dir / "quillory.log";
  log_init(log_path.string());
  db = std::make_unique<Database>((dir / "quillory.db").string());
  registry = std::make_unique<Registry>();
  register_exposed_functions(*registry, *db);
  std::filesystem::create_directories(dir / "html");
  server = std::make_unique<BridgeServer>(*registry, dir / "html", "test-token");
  server->start(0);
  client = std::make_unique<BridgeClient>(server->port(), "test-token");
}

BridgeFixture::~BridgeFixture() {
  server->stop();
  log_init("/dev/null");
}

}  // namespace quillory::testing
