// GigaChat: an OAuth token per credentials, then files uploaded and
// attached to the prompt; images travel as files too. No temperature is
// sent (the service's default).
#include <fcntl.h>

#include <filesystem>

#include "ai/internal/clients.h"
#include "ai/internal/provider.h"
#include "ai/prompts/prompts.h"
#include "util/encoding.h"
#include "util/file_io.h"

namespace quillory::ai::internal {
namespace {

// The MIME type of a file uploaded to GigaChat, by its lowered extension.
std::string upload_mime(const std::string& ext) {
  // Expects a lowered extension with its dot, which gigachat_file_exchange ensures through
  // lower_extension; ".PDF" would match nothing here and go out as application/octet-stream.
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".tif" || ext == ".tiff") return "image/tiff";
  if (ext == ".txt") return "text/plain";
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".bmp" ||
      ext == ".webp") {
    return image_mime(ext);
  }
  return "application/octet-stream";
}

// A temporary file removed when the exchange ends, whatever its outcome.
class TempFile {
 public:
  TempFile(const std::string& suffix, const std::string& bytes) {
    // The random part keeps simultaneous exchanges from writing to one file. The suffix has to
    // stay last, since upload_mime picks the type from it.
    path_ = std::filesystem::temp_directory_path() /
            ("quillory-ai-" + to_hex(random_bytes(12)) + suffix);
    UniqueFd fd = open_fd(path_, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The close is checked as well, because a write error may surface only there. A constructor
    // that throws never has its destructor run, so a partial file must be removed here.
    if (!fd || !write_all(fd.get(), bytes) || fd.close() != 0) {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
      throw ProviderError("Не удалось записать временный файл: " + path_.string());
    }
  }
  ~TempFile() {
    // The error_code form reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  // A copy would remove the file while the other object still points to it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

class GigaChat final : public Provider {
 public:
  explicit GigaChat(const AiSettings& s) : credentials_(s.api_key) {}

  std::string chat(const Json& messages, double) const override {
    return GigaChatClient(credentials_).chat_messages(messages);
  }

  Json image(const std::string& base64_image, const std::string& mime_type,
             const std::string& prompt) const override {
    // The MIME type reaches the upload only through this suffix. The object lives until the return
    // value is built, so the file exists for the whole exchange.
    const TempFile file(mime_type == "image/png" ? ".png" : ".jpg",
                        decode_base64_lenient(base64_image));
    return gigachat_file_exchange(credentials_, file.path(), prompt);
  }

  Json invoice(const std::string& file_path) const override {
    // The user's own file is sent from where it lies, with no TempFile around it, so it is not
    // removed afterwards.
    return gigachat_file_exchange(credentials_, file_path, invoice_prompt(true));
  }

 private:
  std::string credentials_;
};

}  // namespace

std::unique_ptr<Provider> make_gigachat(const AiSettings& s) {
  return std::make_unique<GigaChat>(s);
}

Json gigachat_file_exchange(const std::string& credentials, const std::string& file_path,
                            const std::string& prompt) {
  const std::string bytes = read_whole_file(file_path);
  const GigaChatClient client(credentials);
  const std::string name = file_name_of(file_path);
  // The upload comes first because the message refers to the file only by the id returned here;
  // the bytes themselves are never put into the prompt.
  const std::string id = client.upload_file(name, bytes, upload_mime(lower_extension(file_path)));
  Json message = user_message(prompt);
  message["attachments"] = Json::array({id});
  Json result = image_success(data_or_empty(client.chat(std::move(message))));
  result["file_name"] = name;
  return result;
}

}  // namespace quillory::ai::internal
