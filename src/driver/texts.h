// The fixed texts of the default mode's standard output.
#pragma once

#include <string_view>

namespace kelmetra {

inline constexpr std::string_view kSecondTitle =
    "Special undocumented windows distribution version";
inline constexpr std::string_view kSyntaxLine =
    "Syntax: Kelmetra [/Verbose] file[.PFM] [file[.AFM]]";

}  // namespace kelmetra
