// validate_requisites and ai_extract_text_from_file through the real bridge.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;
using testing::write_file;

// Calls two bridge functions that need no model server here and compares what they answer. The
// validation tests pass requisites as members of one object and read a verdict for each checked
// member, plus "valid" for them all. The extraction tests write a file into the fixture's folder,
// pass its full path and check the text, image or error answer; the failure test also reads the
// log.
class AiFilesApi : public ::testing::Test {
 protected:
  BridgeFixture fx;
};

TEST_F(AiFilesApi, ValidateRequisitesAnswersEachPresentMember) {
  // "name" is not one of the checked requisites, so it gets no entry in the answer. The settlement
  // account is checked against the BIK, so the two have to fit each other.
  const Json r = fx.call("validate_requisites",
                         Json::array({Json{{"inn", "7707083893"},
                                           {"kpp", "773601001"},
                                           {"ogrn", "1027700132195"},
                                           {"bik", "044525225"},
                                           {"corr_account", "30101810400000000225"},
                                           {"settlement_account", "40702810938000012345"},
                                           {"name", "ПАО Сбербанк"}}}));
  EXPECT_EQ(Json({{"success", true},
                  {"valid", true},
                  {"inn", {{"ok", true}, {"message", "ИНН верен"}}},
                  {"kpp", {{"ok", true}, {"message", "КПП верен"}}},
                  {"ogrn", {{"ok", true}, {"message", "ОГРН верен"}}},
                  {"bik", {{"ok", true}, {"message", "БИК верен"}}},
                  {"corr_account", {{"ok", true}, {"message", "Корреспондентский счёт верен"}}},
                  {"settlement_account", {{"ok", true}, {"message", "Расчётный счёт верен"}}}}),
            r);
}

TEST_F(AiFilesApi, ValidateRequisitesReportsWrongAndSkipsBlankMembers) {
  // A number is accepted for the INN and checked by its digits, while a boolean BIK gets a verdict
  // of its own. The INN's control digit comes from a weighted sum of the first nine:
  // 14+28+0+21+0+72+12+48+72 = 267, and 267 mod 11 = 3. So an ending of 3 is right and the 4 here
  // is wrong.
  const Json r = fx.call("validate_requisites",
                         Json::array({Json{{"inn", 7707083894LL},
                                           {"kpp", ""},
                                           {"ogrn", nullptr},
                                           {"settlement_account", " 40702810938000012345 "},
                                           {"bik", true}}}));
  // "success" says that the check ran, "valid" what it found, so wrong requisites still answer
  // with success.
  EXPECT_EQ(true, r["success"]);
  EXPECT_EQ(false, r["valid"]);
  EXPECT_EQ(Json({{"ok", false}, {"message", "Неверное контрольное число ИНН"}}), r["inn"]);
  // An empty string and a null count as not filled in: they get no entry, rather than a failed
  // one.
  EXPECT_FALSE(r.contains("kpp"));
  EXPECT_FALSE(r.contains("ogrn"));
  EXPECT_EQ(Json({{"ok", false}, {"message", "БИК должен быть строкой цифр"}}), r["bik"]);
  // The same account passes in the test above beside a valid BIK, so the message must blame the
  // BIK and not the account's digits.
  EXPECT_EQ("Расчётный счёт нельзя проверить без верного БИК", r["settlement_account"]["message"]);

  // With nothing to check, nothing is wrong, and "valid" is true.
  const Json empty = fx.call("validate_requisites", Json::array({Json::object()}));
  EXPECT_EQ(Json({{"success", true}, {"valid", true}}), empty);
  // A bare string in place of the object fails the call itself.
  const Json not_object = fx.call("validate_requisites", {"7707083893"});
  EXPECT_EQ(false, not_object["success"]);
}

TEST_F(AiFilesApi, TextPreviewIsCutAfter500CodePoints) {
  std::string exact;
  for (int i = 0; i < 500; ++i) exact += "ж";  // two bytes each: counted as one
  write_file(fx.dir / "exact.txt", exact);
  write_file(fx.dir / "longer.txt", exact + "я");

  // Exactly 500 letters, 1000 bytes, are still shown whole and without dots.
  const Json whole = fx.call("ai_extract_text_from_file", {(fx.dir / "exact.txt").string()});
  EXPECT_EQ(true, whole["success"]);
  EXPECT_EQ("text", whole["type"]);
  EXPECT_EQ("exact.txt", whole["file_name"]);
  EXPECT_EQ(exact, whole["preview"]);
  EXPECT_EQ(exact, whole["full_text"]);

  // With 501 letters the preview is the first 500 plus "...", while "full_text" keeps the last
  // one.
  const Json cut = fx.call("ai_extract_text_from_file", {(fx.dir / "longer.txt").string()});
  EXPECT_EQ(exact + "...", cut["preview"]);
  EXPECT_EQ(exact + "я", cut["full_text"]);
}

TEST_F(AiFilesApi, ImageIsAnnouncedWithoutItsBytes) {
  // The upper-case extension is accepted, and content that does not match it does not stop the
  // announcement.
  write_file(fx.dir / "card.PNG", "\xFF\xD8\xFF\xE0 a JPEG under a PNG name");
  const Json r = fx.call("ai_extract_text_from_file", {(fx.dir / "card.PNG").string()});
  // The whole answer is compared, so a member carrying the picture's bytes would fail the test.
  EXPECT_EQ(Json({{"success", true},
                  {"type", "image"},
                  {"file_name", "card.PNG"},
                  {"message", "Файл распознан как изображение. Отправляем на обработку в ИИ..."}}),
            r);
}

TEST_F(AiFilesApi, FailuresAreLoggedAndAnswered) {
  // The content is ordinary text, so the refusal is due to the extension.
  write_file(fx.dir / "notes.md", "# заметки");
  const Json r = fx.call("ai_extract_text_from_file", {(fx.dir / "notes.md").string()});
  EXPECT_EQ(Json({{"success", false}, {"error", "Неподдерживаемый формат файла: .md"}}), r);
  EXPECT_NE(
      std::string::npos,
      read_file(fx.log_path)
          .find(" - ERROR - Ошибка ai_extract_text_from_file: Неподдерживаемый формат файла: .md"));

  // A file of nothing but white space is answered with the encoding error, not with an empty
  // preview.
  write_file(fx.dir / "blank.txt", " \r\n\t");
  EXPECT_EQ("Не удалось определить кодировку текстового файла",
            fx.call("ai_extract_text_from_file", {(fx.dir / "blank.txt").string()})["error"]);
}

}  // namespace
}  // namespace quillory
