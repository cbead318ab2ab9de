// The outcome of an operation that can fail: ok, or what failed and why.
// Every operation of the program that can fail returns one; `bool` answers
// only questions that cannot go wrong.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace qk5 {

class [[nodiscard]] Result {
 public:
  // Success.
  Result() = default;

  // A failure. `message` is the whole sentence the user reads, without the
  // final full stop (callers add their own ending): "cannot write
  // '/home/u/config.ini': Permission denied". `file` is the file it concerns
  // and `reason` why (the errno text, or what is at the path instead), when
  // the caller knows them apart.
  static Result failure(std::string message, std::filesystem::path file = {},
                        std::string reason = {}) {
    Result result;
    result.ok_ = false;
    result.message_ = std::move(message);
    result.file_ = std::move(file);
    result.reason_ = std::move(reason);
    return result;
  }

  explicit operator bool() const { return ok_; }
  // Empty on success.
  const std::string& message() const { return message_; }
  const std::filesystem::path& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  bool ok_ = true;
  std::string message_;
  std::filesystem::path file_;
  std::string reason_;
};

}  // namespace qk5
