#include "ai/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "util/c_handle.h"
#include "util/file_io.h"
#include "util/text.h"
#include "util/view_reader.h"

namespace quillory {
namespace {

using EasyHandle = CHandle<CURL, curl_easy_cleanup>;
using HeaderList = CHandle<curl_slist, curl_slist_free_all>;
using MimeHandle = CHandle<curl_mime, curl_mime_free>;

// curl_global_init is not safe to run twice at once; bodies run on several
// threads, so it runs once for the process.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void check_curl(CURLcode code, const char* what) {
  if (code != CURLE_OK) {
    throw HttpError(std::string("Ошибка HTTP-клиента (") + what + "): " + curl_easy_strerror(code));
  }
}

// A trust file's text; empty when it cannot be read.
std::string read_whole(const std::string& path) { return read_file_if_any(path).value_or(""); }

// The trust anchors beyond curl's built-in store. curl takes one CA file,
// so when extra roots are named the system bundle and the extras travel
// together as one in-memory PEM; without extras curl's default store is
// used as it is. A named file that cannot be read is an error, not a
// silent fall back to fewer roots.
std::string extra_roots(const HttpRequest& r) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const std::string system_bundle = info && info->cainfo ? info->cainfo : "";
  std::vector<std::string> files;
  // SSL_CERT_FILE often names the system bundle itself: nothing to add then.
  if (const char* env = std::getenv("SSL_CERT_FILE"); env && *env && system_bundle != env) {
    files.emplace_back(env);
  }
  if (!r.extra_ca_file.empty()) files.push_back(r.extra_ca_file);
  if (files.empty()) return {};
  std::string pem;
  if (!system_bundle.empty()) pem = read_whole(system_bundle) + "\n";
  for (const auto& f : files) {
    std::string text = read_whole(f);
    if (text.empty()) throw HttpError("Не удалось прочитать файл сертификатов: " + f);
    pem += text + "\n";
  }
  return pem;
}

// A part's bytes are handed to curl in place through a ViewReader
// (curl_mime_data would copy a file of many megabytes into the request);
// curl may rewind a part to send it again.

int seek_part(void* arg, curl_off_t offset, int origin) {
  auto* src = static_cast<ViewReader*>(arg);
  if (origin != SEEK_SET || offset < 0 || size_t(offset) > src->data.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  src->pos = size_t(offset);
  return CURL_SEEKFUNC_OK;
}

// The Russian words for the failures a user meets; curl's own detail
// follows in parentheses for whoever reads the log.
const char* failure_words(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return "время ожидания истекло";
    case CURLE_COULDNT_CONNECT:
      return "не удалось подключиться";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "адрес сервера не найден";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "сертификат сервера не прошёл проверку";
    case CURLE_SSL_CONNECT_ERROR:
      return "не удалось установить защищённое соединение";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "адрес должен начинаться с http:// или https://";
    default:
      return nullptr;
  }
}

// What arrives, with the bounds it must stay within. Returning less than
// was handed in makes curl stop the exchange (CURLE_WRITE_ERROR).
struct Receiver {
  HttpResponse* response;
  size_t max_body;
  size_t header_bytes = 0;
  bool too_large = false;
};

// Header fields beyond this are no answer of a model service.
constexpr size_t kMaxHeaderBytes = 256u << 10;

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Receiver*>(user);
  if (size * n > r->max_body - r->response->body.size()) {
    r->too_large = true;
    return 0;
  }
  r->response->body.append(data, size * n);
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Receiver*>(user);
  r->header_bytes += size * n;
  if (r->header_bytes > kMaxHeaderBytes) {
    r->too_large = true;
    return 0;
  }
  auto* headers = &r->response->headers;
  std::string line(data, size * n);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    const std::string name = ascii_lower(std::string_view(line).substr(0, colon));
    std::string value = line.substr(colon + 1);
    const auto b = value.find_first_not_of(" \t");
    const auto e = value.find_last_not_of(" \t\r\n");
    (*headers)[name] = b == std::string::npos ? "" : value.substr(b, e - b + 1);
  }
  return size * n;
}

}  // namespace

HttpResponse http_post(const HttpRequest& r) {
  global_init();
  EasyHandle h(curl_easy_init());
  if (!h) throw HttpError("Не удалось создать HTTP-клиент");
  CURL* c = h.get();
  HttpResponse resp;

  check_curl(curl_easy_setopt(c, CURLOPT_URL, r.url.c_str()), "адрес");
  check_curl(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "сигналы");
  check_curl(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count())),
             "время ожидания");
  check_curl(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                              std::min(30000L, static_cast<long>(r.timeout.count()))),
             "время соединения");
  // Only the two web schemes: an address from the settings must not reach
  // files or other protocols curl knows.
  check_curl(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"), "протоколы");
  check_curl(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L), "проверка сертификата");
  check_curl(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L), "проверка имени узла");
  // A plain http:// exchange (a local llama.cpp or LM Studio server) makes
  // no handshake: the trust anchors are gathered for https only. Redirects
  // are not followed, so an exchange cannot turn into https on the way.
  const bool tls = r.url.rfind("https://", 0) == 0;
  const std::string roots = tls ? extra_roots(r) : std::string();
  curl_blob blob{};
  if (!roots.empty()) {
    blob.data = const_cast<char*>(roots.data());
    blob.len = roots.size();
    blob.flags = CURL_BLOB_NOCOPY;  // `roots` outlives the exchange
    check_curl(curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob), "сертификаты");
  }

  // After the first append curl returns the same head, so the guard owns the
  // whole list from then on.
  HeaderList headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) throw HttpError("Не удалось задать заголовки запроса");
    if (!headers) headers.reset(head);
  };
  for (const auto& line : r.headers) add_header(line);
  // curl would otherwise wait a second for "100 Continue" on large bodies.
  add_header("Expect:");
  check_curl(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()), "заголовки");

  MimeHandle mime;
  std::vector<ViewReader> sources(r.form.size());  // fixed size: parts point into it
  if (!r.form.empty()) {
    mime.reset(curl_mime_init(c));
    if (!mime) throw HttpError("Не удалось создать составной запрос");
    for (size_t i = 0; i < r.form.size(); ++i) {
      const FormPart& p = r.form[i];
      sources[i].data = p.data;
      curl_mimepart* part = curl_mime_addpart(mime.get());
      if (!part) throw HttpError("Не удалось создать часть запроса");
      check_curl(curl_mime_name(part, p.name.c_str()), "часть запроса");
      check_curl(curl_mime_data_cb(part, static_cast<curl_off_t>(p.data.size()), read_from_view,
                                   seek_part, nullptr, &sources[i]),
                 "часть запроса");
      if (!p.file_name.empty()) {
        check_curl(curl_mime_filename(part, p.file_name.c_str()), "имя файла");
        check_curl(curl_mime_type(part, p.mime_type.c_str()), "тип файла");
      }
    }
    check_curl(curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get()), "составной запрос");
  } else {
    check_curl(curl_easy_setopt(c, CURLOPT_POST, 1L), "POST");
    check_curl(curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data()), "тело запроса");
    check_curl(
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size())),
        "тело запроса");
  }

  Receiver receiver{&resp, r.max_answer_bytes};
  check_curl(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body), "приём");
  check_curl(curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver), "приём");
  check_curl(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header), "приём");
  check_curl(curl_easy_setopt(c, CURLOPT_HEADERDATA, &receiver), "приём");

  char detail[CURL_ERROR_SIZE] = {};
  check_curl(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail), "текст ошибки");
  const CURLcode rc = curl_easy_perform(c);
  if (receiver.too_large) {
    // What came so far is dropped at once, not held until the caller unwinds.
    std::string().swap(resp.body);
    throw HttpError("Ответ " + r.url + " больше " + std::to_string(r.max_answer_bytes >> 20) +
                    " МБ: так много не отвечает ни одна модель, приём прерван");
  }
  if (rc != CURLE_OK) {
    const std::string why = detail[0] ? detail : curl_easy_strerror(rc);
    const char* words = failure_words(rc);
    throw HttpError("Ошибка соединения с " + r.url + ": " +
                    (words ? std::string(words) + " (" + why + ")" : why));
  }
  check_curl(curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status), "код ответа");
  return resp;
}

}  // namespace quillory
