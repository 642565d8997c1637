// The payment QR code. libqrencode makes the module matrix; the squares go
// to the print engine as rectangles, so the code stays vector in the PDF
// and prints sharp at any size.
#include "documents/payment_qr.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

#include "documents/russian_format.h"
#include "util/text.h"

namespace quillory {
namespace {

// The value without «|» (the separator) and cut to `max_chars` characters.
std::string qr_value(std::string_view value, size_t max_chars) {
  std::string out;
  size_t chars = 0;
  size_t pos = 0;
  const std::string_view trimmed = trim_space(value);
  while (pos < trimmed.size() && chars < max_chars) {
    const auto cp = next_code_point(trimmed, pos);
    if (!cp || *cp == '|' || *cp < 0x20) continue;
    append_utf8(out, *cp);
    ++chars;
  }
  return out;
}

struct QrDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<std::string> payment_qr_text(const Invoice& inv, const Settings& s) {
  const std::string name = qr_value(s.company_name, 160);
  const std::string account = qr_value(s.bank_settlement_account, 20);
  const std::string bank = qr_value(s.bank_name, 45);
  const std::string bic = qr_value(s.bank_bik, 9);
  if (name.empty() || account.empty() || bank.empty() || bic.empty()) return std::nullopt;
  const auto sum = round_to_kopecks(inv.total_with_vat);
  if (!sum || sum->negative) return std::nullopt;
  const std::string purpose = invoice_payment_purpose(inv.number, inv.date, inv.vat_amount);

  std::string corr = qr_value(s.bank_corr_account, 20);
  if (corr.empty()) corr = "0";
  std::string out = "ST00012|Name=" + name + "|PersonalAcc=" + account + "|BankName=" + bank +
                    "|BIC=" + bic + "|CorrespAcc=" + corr;
  if (const std::string inn = qr_value(s.company_inn, 12); !inn.empty()) out += "|PayeeINN=" + inn;
  if (const std::string kpp = qr_value(s.company_kpp, 9); !kpp.empty()) out += "|KPP=" + kpp;
  out += "|Sum=" + std::to_string(sum->roubles * 100 + sum->kopecks);
  out += "|Purpose=" + qr_value(purpose, 210);
  return out;
}

print::Figure qr_figure(const std::string& text, double size_mm) {
  // Level M: a smudged or folded paper still reads; 8-bit mode keeps the
  // UTF-8 bytes as they are.
  std::unique_ptr<QRcode, QrDeleter> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
  if (!code) throw std::runtime_error("Не удалось построить QR-код оплаты");
  const int n = code->width;
  constexpr int kQuiet = 4;  // modules of white around the code, as the QR standard asks
  const double module = size_mm / (n + 2 * kQuiet);
  print::Figure f;
  f.width_mm = size_mm;
  f.height_mm = size_mm;
  for (int y = 0; y < n; ++y) {
    int x = 0;
    while (x < n) {
      if (!(code->data[y * n + x] & 1)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < n && (code->data[y * n + end] & 1)) ++end;
      f.shapes.push_back(
          {(x + kQuiet) * module, (y + kQuiet) * module, (end - x) * module, module});
      x = end;
    }
  }
  return f;
}

}  // namespace quillory
