#pragma once
// GMime keeps process-wide tables (charsets, header formatters) that must be
// set up once before any message is built or parsed.
namespace quillory::mail {

// Calls g_mime_init() the first time; safe from several threads.
void ensure_gmime();

}  // namespace quillory::mail
