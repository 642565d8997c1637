#include "mail/smtp_send.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "mail/internal/curl_easy.h"
#include "mail/internal/server_address.h"
#include "util/c_handle.h"
#include "util/view_reader.h"

namespace quillory::mail {
namespace {}  // namespace

void send_smtp(const SmtpAccount& a, const std::string& sender,
               const std::vector<std::string>& recipients, std::string_view message) {
  const std::string authority = internal::url_authority("SMTP", a.server, a.port);
  internal::CurlEasy smtp("SMTP");
  CHandle<curl_slist, curl_slist_free_all> rcpt;
  for (const auto& r : recipients) {
    curl_slist* next = curl_slist_append(rcpt.get(), r.c_str());
    if (!next) smtp.fail(std::string("не удалось составить список получателей"));
    rcpt.release();
    rcpt.reset(next);
  }
  if (!rcpt) smtp.fail(std::string("не указан ни один получатель"));
  smtp.set(CURLOPT_PROTOCOLS_STR, "smtp");
  smtp.set(CURLOPT_URL, ("smtp://" + authority).c_str());
  // STARTTLS is demanded, not just tried: a server that drops it ends the
  // exchange before the password is sent in the clear.
  smtp.set(CURLOPT_USE_SSL, static_cast<long>(a.use_tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  smtp.credentials(a.login, a.password);
  smtp.set(CURLOPT_MAIL_FROM, sender.c_str());
  smtp.set(CURLOPT_MAIL_RCPT, rcpt.get());
  ViewReader upload{message, 0};
  smtp.set(CURLOPT_UPLOAD, 1L);
  smtp.set(CURLOPT_READFUNCTION, &read_from_view);
  smtp.set(CURLOPT_READDATA, &upload);
  smtp.set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  smtp.perform();
  // QUIT goes with the handle when `smtp` is destroyed.
}

}  // namespace quillory::mail
