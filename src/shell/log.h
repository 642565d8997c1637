#pragma once
// The program's log: one line per record, "YYYY-MM-DD HH:MM:SS,mmm - LEVEL -
// message" in local time, written to quillory.log (appended) and to standard
// error. Records below INFO are not written. Safe to call from several
// threads; before log_init() records go to standard error only.
#include <string>
#include <string_view>

namespace quillory {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

// Opens (or creates) the log file. May be called again to switch files.
void log_init(const std::string& path = "quillory.log");
void log_write(LogLevel level, std::string_view message);
inline void log_info(std::string_view m) { log_write(LogLevel::kInfo, m); }
inline void log_error(std::string_view m) { log_write(LogLevel::kError, m); }

// The line as it is written, without the line break (for tests).
std::string log_format_line(LogLevel level, std::string_view message);

}  // namespace quillory
