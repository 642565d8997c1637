// Start-up: log, database, exposed functions, the two lines on standard
// output, the pages folder, the server, then the UI until it goes away.
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/contract_generation.h"
#include "api/exposed.h"
#include "backup/backups.h"
#include "bridge/server.h"
#include "database/database.h"
#include "mail/imap_sync.h"
#include "shell/browser.h"
#include "shell/command_line.h"
#include "shell/log.h"
#include "shell/paths.h"

using namespace quillory;

namespace {

constexpr int kDefaultPort = 8000;

int port_from_environment() {
  const char* v = std::getenv("QUILLORY_PORT");
  if (!v || !*v) return kDefaultPort;
  char* end = nullptr;
  const long p = std::strtol(v, &end, 10);
  if (*end != '\0' || p < 0 || p > 65535) {
    std::cerr << "Неверное значение QUILLORY_PORT: " << v << "\n";
    std::exit(2);
  }
  return int(p);
}

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string(v) == "1";
}

// The address with its key on standard output, for a user whose machine
// shows no window: they open it in a browser of their own.
void print_address(const std::string& url) {
  std::cout << "Адрес программы: " << url << "\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before anything is opened or started: --help,
  // --version and a refused option never create a database, a log or a
  // window.
  const CommandLine cl = parse_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                            std::getenv("QUILLORY_DATA_DIR"));
  switch (cl.action) {
    case CommandLine::Action::kHelp:
      std::cout << usage_text() << std::flush;
      return 0;
    case CommandLine::Action::kVersion:
      std::cout << "quillory " << QUILLORY_VERSION_TEXT << "\n" << std::flush;
      return 0;
    case CommandLine::Action::kRefuse:
      std::cerr << "quillory: " << cl.error << "\n\n" << usage_text();
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  std::filesystem::path data_dir = cl.data_dir;
  if (!data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec || !std::filesystem::is_directory(data_dir)) {
      std::cerr << "Не удалось открыть каталог данных " << data_dir.string() << ": "
                << (ec ? ec.message() : "это не каталог") << "\n";
      return 1;
    }
    data_dir = std::filesystem::absolute(data_dir);
  }

  // glibc gives every server thread a malloc arena of its own and keeps
  // what was freed there: after a few long lists the idle program held
  // hundreds of megabytes. Few arenas are enough for calls that mostly wait
  // on SQLite and the network. A fixed mapping threshold keeps large blocks
  // (list answers, record vectors) out of the arenas, so that freeing them
  // returns them at once. Freeing does not trim the arenas by itself (a PDF
  // export spent a third of its time giving pages back and faulting them
  // in again); the server trims once the calls are over.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

  // SIGINT and SIGTERM are taken by one thread of ours (below); every other
  // thread, the server's included, inherits this mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  log_init((data_dir / "quillory.log").string());

  std::unique_ptr<Database> db;
  const std::string db_path = (data_dir / "quillory.db").string();
  try {
    const bool new_database = !std::filesystem::exists(db_path);
    db = std::make_unique<Database>(db_path);
    // A new user starts with the ready contract templates; an existing
    // database is only offered them on the list of templates.
    if (new_database) add_starter_templates(*db);
  } catch (const std::exception& e) {
    std::cerr << "Не удалось открыть базу данных " << db_path << ": " << e.what() << "\n";
    return 1;
  }

  // A program killed in the middle of an inbox pass leaves the folders of
  // the messages it had not committed; the database says which folders are
  // owned, and nothing writes folders before the server starts.
  try {
    const int64_t stray = mail::remove_stray_attachment_folders(*db, app_dir() / "attachments");
    if (stray > 0)
      log_info("Удалены папки вложений писем, не сохранённых при прошлом запуске: " +
               std::to_string(stray));
  } catch (const std::exception& e) {
    log_error(std::string("Ошибка очистки папок вложений: ") + e.what());
  }

  Registry registry;
  register_exposed_functions(registry, *db);

  // At start and then daily, in the background: a large file must not
  // hold the window back, and the database stays usable meanwhile.
  auto automatic_backups = std::make_unique<AutomaticBackups>(*db);

  // Rows of a file made before the search index existed are indexed in the
  // background, a batch per transaction, so that the window opens at once;
  // the search answers from what is indexed meanwhile.
  std::atomic<bool> stopping{false};
  std::thread search_indexer([&db, &stopping] {
    try {
      const int64_t total = db->search().missing();
      if (total == 0) return;
      log_info("Поисковый указатель: нужно добавить записей: " + std::to_string(total));
      int64_t done = 0, reported = 0;
      while (!stopping) {
        const int64_t added = db->search().index_missing(500);
        if (added == 0) break;
        done += added;
        if (done - reported >= 5000) {
          log_info("Поисковый указатель: добавлено " + std::to_string(done) + " из " +
                   std::to_string(total));
          reported = done;
        }
      }
      if (!stopping)
        log_info("Поисковый указатель готов: добавлено записей: " + std::to_string(done));
    } catch (const std::exception& e) {
      log_error(std::string("Ошибка построения поискового указателя: ") + e.what());
    }
  });

  std::cout << "Версия программы: " << QUILLORY_VERSION_TEXT << "\n";
  std::cout << "Путь программных файлов: " << std::filesystem::current_path().string() << "\n"
            << std::flush;

  const auto html = resource_path("html");
  std::filesystem::create_directories(html);

  const char* fixed_token = std::getenv("QUILLORY_TOKEN");
  const std::string token = (fixed_token && *fixed_token) ? fixed_token : make_session_token();
  // Read once; no process we start inherits it.
  unsetenv("QUILLORY_TOKEN");
  BridgeServer server(registry, html, token);
  try {
    server.start(port_from_environment());
  } catch (const std::exception& e) {
    log_error(std::string("Ошибка запуска: ") + e.what());
    return 1;
  }
  // The start URL carries a one-time launch code, never the session token:
  // a browser's command line can be read by every local user.
  const std::string start_page =
      "http://localhost:" + std::to_string(server.port()) + "/index_new.html?launch=";

  StopSignal stop;
  std::thread signals([&stop, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    stop.request();
  });
  signals.detach();

  if (env_flag("QUILLORY_NO_BROWSER")) {
    print_address(start_page + server.issue_launch_code());
    stop.wait();
  } else {
    try {
      run_app_window(start_page + server.issue_launch_code(), stop);
    } catch (const std::exception& e) {
      log_error(std::string("Ошибка запуска: ") + e.what());
      // Whether the default browser really shows the page cannot be told
      // (xdg-open may succeed without a display and show nothing), so the
      // address is printed before trying it.
      std::cout << "Окно программы не открылось. Если страница не появится в браузере, "
                   "откройте адрес ниже.\n";
      print_address(start_page + server.issue_launch_code());
      try {
        run_default_browser(
            start_page + server.issue_launch_code(), [&server] { return server.last_heartbeat(); },
            stop);
      } catch (const std::exception& e2) {
        // Not even the default browser can be started: the pages stay
        // served for the printed address until the program is stopped.
        log_error(std::string("Ошибка запуска: ") + e2.what());
        stop.wait();
      }
    }
  }
  server.stop();
  stopping = true;
  search_indexer.join();
  automatic_backups.reset();
  log_info("Программа завершена");
  return 0;
}
