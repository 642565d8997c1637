// The bank statement reader on arbitrary bytes: it reads a statement or
// refuses it with BankExchangeError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "documents/bank_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const quillory::BankStatement s = quillory::read_bank_statement(bytes);
    for (const auto& doc : s.documents)
      if (doc.amount_kopecks < 0) __builtin_trap();
  } catch (const quillory::BankExchangeError&) {
    // A refused file is an outcome, not a fault.
  }
  return 0;
}
