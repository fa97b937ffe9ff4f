// The check mode: the command line, loading, and printing the report.
#include "driver/check_mode.h"

#include <memory>
#include <string>
#include <vector>

#include "check/check_pfm.h"
#include "check/report.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "driver/check_font.h"
#include "driver/command_line.h"
#include "driver/steps.h"

namespace kelmetra {
namespace {

// A file the loader refused: the reasons go to standard error as they come.
FileReport NotRead(const std::string& name, const UsageError& error, Console& console) {
  FileReport report;
  report.file = name;
  report.read = false;
  // Each reason goes to standard error by itself, and the report keeps them joined: reasons "a"
  // and "b" become "a; b".
  for (const std::string& reason : error.reasons()) {
    Diagnose(console.standard_error, reason);
    if (!report.reason.empty()) report.reason += "; ";
    report.reason += reason;
  }
  return report;
}

FileReport CheckOne(const std::string& name, const CheckFont* font, Console& console) {
  CommandLine line;
  // Worked out from the name as given, before the next line can add an extension. The empty name
  // of standard input stays empty and does not count as extended.
  line.pfm_extension_added = !name.empty() && !HasExtension(name);
  line.pfm_file_name = DefaultExtension(name, "PFM");
  auto image = std::make_unique<PfmImage>(PfmImage::kCheckCapacity);
  try {
    LoadPfmImage(line, *image, console.standard_input);
  } catch (const UsageError& error) {
    // A refused file becomes a report marked unread instead of ending the run, so the files after
    // it are still checked.
    return NotRead(line.pfm_file_name, error, console);
  }
  FileReport report;
  report.file = line.pfm_file_name;
  const CheckFor check_for = font != nullptr ? CheckFor::kFontMode : CheckFor::kBothModes;
  CheckPfm(*image, check_for, report);
  if (font != nullptr) CompareWithFont(*image, *font, report);
  report.Finish();
  return report;
}

}  // namespace

int RunCheckMode(Invocation& invocation, Console& console) {
  CheckCommandLine& line = invocation.check;
  std::shared_ptr<const CheckFont> font;
  try {
    // The stored command-line error is thrown here to share the handler below with a font that
    // cannot be read. Either one ends the run before any PFM file is loaded or any report is
    // printed.
    if (invocation.error) throw *invocation.error;
    if (line.font_file_name) font = LoadCheckFont(*line.font_file_name);
  } catch (const RunError& error) {
    DiagnoseFailure(console.standard_error, error.what(), error.reasons());
    return kCheckNotDone;
  }
  if (line.files.empty()) line.files.emplace_back();  // standard input
  std::vector<FileReport> reports;
  for (const std::string& name : line.files) {
    reports.push_back(CheckOne(name, font.get(), console));
  }
  if (line.json) {
    WriteJsonReport(reports, line.notes, console.standard_output);
  } else {
    WriteTextReport(reports, line.notes, console.standard_output);
  }
  int status = 0;
  for (const FileReport& report : reports) {
    // An unread file outranks every error found: one file with errors followed by one unread gives
    // 2, not 1. The reports are already written by now, so returning early loses nothing.
    if (!report.read) return kCheckNotDone;
    if (report.Count(Severity::kError) != 0) status = 1;
  }
  return status;
}

}  // namespace kelmetra
