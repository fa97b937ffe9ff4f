// The two writers of --check's reports: text lines for people and grep,
// one JSON document for scripts. Both end lines with LF alone, like the
// lines for standard error.
#pragma once

#include <span>

#include "check/findings.h"
#include "core/sink.h"

namespace kelmetra {

// "FILE:OFFSET: error|warning|note: FIELD: message" for each finding, file
// by file (notes only when `notes` says so), then "FILE: N errors, N
// warnings, N notes" for each file. Control bytes of a file name are shown
// escaped (\n, \x1B), so no name breaks a line.
void WriteTextReport(std::span<const FileReport> reports, bool notes, Sink& out);

// An array of files, each with its counts and its findings (notes only when
// `notes` says so); bytes of the file appear as the Latin-1 characters they
// are, so the document is always valid UTF-8.
void WriteJsonReport(std::span<const FileReport> reports, bool notes, Sink& out);

// The hexadecimal offset as the listing shows it: four digits, more when
// needed; "-" for none.
std::string OffsetText(const std::optional<std::uint32_t>& offset);

}  // namespace kelmetra
