// kelmetra: PFM to AFM, or an annotated listing of the PFM.
#include <string_view>
#include <vector>

#include "core/sink.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  kelmetra::Sink standard_output(1);
  kelmetra::Sink standard_error(2);
  // RunKelmetra writes out standard output itself: its last flush decides
  // the exit status too.
  return kelmetra::RunKelmetra(arguments, {standard_output, 0, standard_error});
}
