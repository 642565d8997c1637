#pragma once
// Payment orders for the bank client: the exchange text file
// («1CClientBankExchange», version 1.03, cp1251) that every Russian bank
// client uploads. A pure writer: no files, no database; safe from several
// threads. The reader of the same format is bank_exchange.h.
#include <cstdint>
#include <string>
#include <vector>

namespace quillory {

// One side of a payment: the company and its bank.
struct PaymentParty {
  std::string name, inn, kpp, account;
  std::string bank_name, bik, corr_account;
};

// One «Платежное поручение». The date is YYYY-MM-DD; the amount whole
// kopecks. A commercial payment: «ВидОплаты=01», «Очередность=5».
struct PaymentOrder {
  std::string number, date;
  int64_t amount_kopecks = 0;
  PaymentParty payer, payee;
  std::string purpose;
};

// The file's bytes in cp1251 with CR LF line ends, one section per order
// in the given order; `created_date` (YYYY-MM-DD) and `created_time`
// (HH:MM:SS) go into the header. Characters cp1251 lacks are written as
// «?», and line breaks inside values as spaces, so no value can break the
// file's lines. The caller checks requisites first.
std::string write_payment_orders(const std::vector<PaymentOrder>& orders,
                                 const std::string& created_date, const std::string& created_time);

}  // namespace quillory
