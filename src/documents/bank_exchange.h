#pragma once
// The text exchange format of Russian bank clients («1CClientBankExchange»):
// the statement a bank exports, read into documents. A pure reader: no
// files, no database; safe from several threads.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory {

// A file that is not a statement in this format, with a Russian message
// naming the first bad line.
class BankExchangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One «СекцияДокумент» of a statement. Dates are YYYY-MM-DD; the amount is
// whole kopecks, read from the text without floating point.
struct BankDocument {
  int line = 0;      // where the section starts, for messages
  std::string kind;  // «Платежное поручение», empty for a bare section
  std::string number, date, received_date;
  int64_t amount_kopecks = 0;
  std::string payer_name, payer_inn, payer_account;
  std::string payee_name, payee_inn, payee_account;
  std::string purpose;
  // Every «Ключ=Значение» of the section as written (values trimmed), for
  // the keys the fields above leave out.
  std::vector<std::pair<std::string, std::string>> fields;
};

struct BankStatement {
  std::string encoding;  // "Windows", "DOS" or "UTF-8": how the bytes were read
  // The file's own «Ключ=Значение» lines before the first section.
  std::vector<std::pair<std::string, std::string>> header;
  std::vector<BankDocument> documents;
};

// Reads a statement from the file's bytes: cp1251 («Кодировка=Windows», the
// default), cp866 («DOS») or UTF-8 (with a byte order mark, or when the
// file says «Кодировка» in UTF-8); CR LF or LF; blank lines, unknown keys,
// a bare «СекцияДокумент» and a missing or garbled «КонецФайла» are taken.
// Throws BankExchangeError for anything else: a first line other than
// «1CClientBankExchange», a line that is neither a section mark nor
// «Ключ=Значение», a document without «КонецДокумента», an amount or date
// that does not read.
BankStatement read_bank_statement(std::string_view bytes);

}  // namespace quillory
