/*
 * Builds the Russian prompts that ask a model for JSON about requisites, invoices and contracts,
 * and holds two small rules used around them. The requisites prompt is a fixed text to which a
 * document may be appended, the invoice prompt is assembled line by line, and the contract prompt
 * joins a fixed instruction to a shortened document. Lengths of contract text are measured in code
 * points, not bytes, so Cyrillic text is not charged double. contract_prompt() does not test for a
 * minimum length itself; contract_text_refused() has to be asked first. The other rule,
 * brace_span(), cuts the likely JSON out of an answer without parsing it.
 */
#include "ai/prompts/prompts.h"

#include "util/text.h"

namespace quillory::ai {
namespace {

// The contract instruction, line for line as the models have been given it
// (trailing spaces included), up to the line before the document text.
constexpr std::string_view kContractInstruction = R"INSTRUCTION(
    Ты - эксперт по анализу юридических документов. Проанализируй договор и извлеки его структуру.

    **Правила анализа:**

    1. **Название договора**: Найди заголовок договора (обычно в начале документа). Замени № на {number} и дату на {date}

    2. **Заголовок вводной части**: Найди заголовок перед вводной частью (например, 1. Общие положения) его может не быть. 

    3. **Вводная часть (преамбула)**: 
       - Это текст до первого нумерованного пункта (1., 2., и т.д.) номер присвой в завимимости от того есить ли Заголовок вводной части, если заголовка нет, то 1, если есть то начни с номера 2.
       - Содержит информацию о сторонах договора

    4. **Пункты договора**: 
       - Раздели основную часть на пункты по нумерации
       - Сохраняй вложенную структуру (1., 1.1, 1.2 и т.д.)
       - Сохраняй полный текст каждого пункта
       - **ИСКЛЮЧЕНИЕ РЕКВИЗИТОВ:** Если в договоре есть отдельный пункт/раздел "Реквизиты сторон" (содержащий ИНН, КПП, ОГРН, расчетные счета, БИК, наименования банков, телефоны, email) — **ПОЛНОСТЬЮ ИСКЛЮЧИ ЕГО** из массива `clauses`. Не добавляй этот пункт в структуру, так как он будет сгенерирован шаблоном автоматически.
       - **ИСКЛЮЧЕНИЕ ПОДПИСЕЙ:** Если в конце договора есть пункт/раздел "Подписи сторон" (где предусмотрено место для подписи и печати) — также **ИСКЛЮЧИ ЕГО** из массива `clauses`.

    5. **Приложения**: Найди все приложения в конце документа. Замени № договра на {number} и дату на {date}, если есть.
       - **ОЧИСТКА ПРИЛОЖЕНИЙ:** Если в приложении внизу присутствует текст с местом для подписей сторон (типа "От Заказчика ______________ / От Исполнителя ______________"), **УДАЛИ этот текст из содержимого приложения** в поле `content`. Оставь только смысловую часть приложения.
       - Если приложение состоит *только* из подписей сторон, не включай его в массив `appendixes`.

    **ВАЖНОЕ ПРАВИЛО ЗАМЕНЫ РЕКВИЗИТОВ В ТЕКСТЕ:**

    В договоре есть две стороны:
    - **Исполнитель/Поставщик** - это наша компания (данные берутся из настроек)
    - **Заказчик/Покупатель** - это компания-контрагент   

    Реквизиты Исполнителя/Поставщика ОСТАВЛЯЙ как есть, а реквизиты Заказчика/Покупателя заменяй на переменные для замены в тексте (там, где они встречаются, кроме исключаемого раздела реквизитов).

    **Переменные для замены (только для Заказчика/Покупателя):**
    - `{company_name}` - название компании (Заказчик/Покупатель)
    - `{company_inn}` - ИНН компании
    - `{company_ogrn}` - ОГРН компании
    - `{company_director}` - директор или в Генеральный директор или руководитель вместо ФИО
    - `{company_phone}` - телефон
    - `{company_email}` - email
    - `{date}` - дата договора
    - `{number}` - номер договора
    - `{amount}` - сумма

    **ВАЖНО: ВЕРНИ ТОЛЬКО JSON БЕЗ ЛИШНЕГО ТЕКСТА, БЕЗ MARKDOWN, БЕЗ ОБЪЯСНЕНИЙ!**
    {
        "success": true,
        "name": "название договора",
        "title": "Заголовок вводной части (например, 1. Общие положения)",
        "intro": "вводная часть с заменой реквизитов на переменные",
        "clauses": [
            {"number": 1, "title": "заголовок пункта (если есть)", "text": "текст пункта"},
            {"number": 2, "title": "", "text": "текст пункта"}
        ],
        "appendixes": [
            {"name": "Приложение 1", "title": "ПРИЛОЖЕНИЕ №1", "content": "содержание без подписей"}
        ],
        "suggested_replacements": {
            "название компании": "{company_name}",
            "ИНН": "{company_inn}",
            "ОГРН": "{company_ogrn}"
        }
    }
    Текст договора для анализа:)INSTRUCTION";

// The byte length of the first `n` code points of a UTF-8 text (the whole
// text when it is shorter); ill-formed bytes count one each.
size_t prefix_bytes(std::string_view text, size_t n) {
  // next_code_point() moves pos past one code point at a time, so the result falls between code
  // points and never exceeds the text's size. For "Счет" and n = 3 it is 6, as each of these
  // letters takes two bytes.
  size_t pos = 0;
  for (size_t count = 0; count < n && pos < text.size(); ++count) next_code_point(text, pos);
  return pos;
}

// Counts no further than stop_at, so the result means "at least this many" once it equals stop_at.
// A length check on a very long document therefore costs only a few steps.
size_t code_points(std::string_view text, size_t stop_at) {
  size_t pos = 0;
  size_t count = 0;
  while (pos < text.size() && count < stop_at) {
    next_code_point(text, pos);
    ++count;
  }
  return count;
}

}  // namespace

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid. Initialisation of a function-local static is thread-safe in C++, which lets several
// threads make that first call.
const std::string& requisites_prompt() {
  static const std::string kPrompt =
      "\n"
      "        Проанализируй предоставленный документ и извлеки реквизиты организации в JSON "
      "формате.\n"
      "\n"
      "        Верни ответ строго в формате JSON (без лишнего текста, только JSON):\n"
      "        {\n"
      "            \"company_name\": \"полное наименование организации\",\n"
      "            \"inn\": \"ИНН (10 или 12 цифр)\",\n"
      "            \"kpp\": \"КПП (9 цифр)\",\n"
      "            \"ogrn\": \"ОГРН (13 или 15 цифр)\",\n"
      "            \"address\": \"юридический адрес\",\n"
      "            \"phone\": \"телефон\",\n"
      "            \"email\": \"email адрес\",\n"
      "            \"director\": \"генеральный директор (ФИО)\",\n"
      "            \"accountant\": \"главный бухгалтер (ФИО)\",\n"
      "            \"bank_name\": \"наименование банка\",\n"
      "            \"bik\": \"БИК банка (9 цифр)\",\n"
      "            \"corr_account\": \"корреспондентский счет (20 цифр)\",\n"
      "            \"settlement_account\": \"расчетный счет (20 цифр)\"\n"
      "        }\n"
      "\n"
      "        Если какие-то данные отсутствуют - оставляй пустые строки.\n"
      "        ";
  return kPrompt;
}

// Works on a copy, since the shared prompt must stay unchanged for later calls. Unlike
// contract_prompt(), it sets no limit on the document's length, so a caller needing one must apply
// it beforehand.
std::string requisites_text_prompt(std::string_view document_text) {
  std::string prompt = requisites_prompt();
  prompt += "\n\nТекст документа:\n";
  prompt += document_text;
  return prompt;
}

// Only the opening sentence depends on attached_file; the sample and the closing line are common
// to both wordings, so a change to the demanded JSON shape reaches all providers at once.
std::string invoice_prompt(bool attached_file) {
  // Twelve spaces before every non-empty line, as the models have been
  // prompted from the start; the sample numbers are written as the model
  // should write them (1.0, 100.0, a whole VAT rate).
  static const char* const kSample[] = {
      "{",
      "    \"requisites\": {",
      "        \"organization_name\": \"название организации\",",
      "        \"inn\": \"ИНН\",",
      "        \"kpp\": \"КПП\",",
      "        \"ogrn\": \"ОГРН\",",
      "        \"address\": \"адрес\",",
      "        \"phone\": \"телефон\",",
      "        \"bank_name\": \"название банка\",",
      "        \"bik\": \"БИК\",",
      "        \"checking_account\": \"расчетный счет\",",
      "        \"corr_account\": \"корреспондентский счет\"",
      "    },",
      "    \"invoice_number\": \"номер счета\",",
      "    \"invoice_date\": \"дата\",",
      "    \"items\": [",
      "        {",
      "            \"name\": \"наименование\",",
      "            \"quantity\": 1.0,",
      "            \"unit\": \"шт\",",
      "            \"price\": 100.0,",
      "            \"amount\": 100.0,",
      "            \"vat_rate\": 20",
      "        }",
      "    ],",
      "    \"total_amount\": 100.0,",
      "    \"total_vat\": 20.0,",
      "    \"total_with_vat\": 120.0,",
      "    \"has_vat\": true",
      "}",
  };
  // The sample lines carry only their own nesting, and this margin is put in front of each. The
  // "inn" line, with 8 spaces of its own, ends up 20 deep.
  const std::string indent(12, ' ');
  std::string p = "\n";
  p += indent;
  p += attached_file
           ? "Проанализируй приложенный файл (счет на оплату) и извлеки данные в JSON формате."
           : "Проанализируй изображение счета на оплату и извлеки данные в JSON формате.";
  // The two line breaks leave an empty line without the margin, so no trailing spaces appear
  // there.
  p += "\n\n" + indent + "Верни ответ строго в формате JSON:\n";
  for (const char* line : kSample) p += indent + line + "\n";
  // The last sample line has already ended with a line break, so the leading one here makes an
  // empty line. The prompt closes with the bare margin and no line break after it.
  p += "\n" + indent + "Если данных нет - оставляй пустые строки или 0.\n" + indent;
  return p;
}

bool contract_text_refused(std::string_view type, std::string_view text) {
  // The type is tested first, so an image's text is never counted. The count stops at the minimum
  // itself, which makes the comparison exact: 49 Cyrillic letters are refused although they fill
  // 98 bytes, and 50 are accepted.
  return type == "image" || code_points(text, kMinContractCodePoints) < kMinContractCodePoints;
}

std::string contract_prompt(std::string_view document_text) {
  std::string prompt(kContractInstruction);
  prompt += "\n    ";
  // Cutting by a plain byte count could split a two-byte letter and leave ill-formed UTF-8 in the
  // request. A text within the limit passes whole, because prefix_bytes() then returns its full
  // size.
  prompt += document_text.substr(0, prefix_bytes(document_text, kMaxContractCodePoints));
  prompt += "\n    ";
  return prompt;
}

// The result is a view into the answer, so the answer's storage must outlive it. Braces are not
// matched and the span may not be valid JSON: from `Вот: {"a": 1} готово` it takes `{"a": 1}`, but
// from `{x} и {"a": 1}` it takes the whole text, so the caller still has to parse it and handle
// failure.
std::optional<std::string_view> brace_span(std::string_view answer) {
  const size_t open = answer.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = answer.rfind('}');
  // A closing brace may exist only before the opening one: in "} {" open is 2 and close is 0.
  // Without this test the unsigned length below would wrap round or come out as a meaningless
  // span.
  if (close == std::string_view::npos || close < open) return std::nullopt;
  return answer.substr(open, close - open + 1);
}

}  // namespace quillory::ai
