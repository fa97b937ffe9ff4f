// Whether the FreeType linked in has the old Type 1 engine, which the
// reader takes where it can. The Adobe engine, all that the system's
// FreeType may have, loads a charstring short of arguments that the old
// one refuses, so the tests of that refusal hold only with the old one.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

namespace kelmetra::testing {

inline bool HasOldType1Engine() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_UInt engine = FT_HINTING_FREETYPE;
  const bool set = FT_Property_Set(library, "type1", "hinting-engine", &engine) == 0;
  FT_Done_FreeType(library);
  return set;
}

}  // namespace kelmetra::testing
