// kelmetra: PFM to AFM, or an annotated listing of the PFM.
#include <string>
#include <string_view>
#include <vector>

#include "core/sink.h"
#include "driver/run.h"
#include "driver/steps.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kelmetra::PrepareStandardStreams();
  kelmetra::PrepareAllocator();
  const std::vector<std::string> utf8 = kelmetra::ProgramArguments(argc, argv);
  std::vector<std::string_view> arguments(utf8.begin(), utf8.end());
  kelmetra::Sink standard_output(1, kelmetra::WriteBlock);
  // Messages are a few lines: no block of room made ahead, whose
  // allocation alone touches a fresh page.
  kelmetra::Sink standard_error(2, kelmetra::WriteBlock, 0);
  // RunKelmetra writes out standard output itself: its last flush decides
  // the exit status too.
  return kelmetra::RunKelmetra(arguments, {standard_output, 0, standard_error});
}
