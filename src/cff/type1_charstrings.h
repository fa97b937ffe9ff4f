// Type 1 charstrings to Type 2: the one place a Type 1 charstring is
// interpreted. Subroutines are flattened, flex and hint replacement become
// their Type 2 operators, seac the four-argument endchar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cff/cff_font.h"
#include "font/type1_font.h"

namespace kelmetra {

// The buffers a conversion reuses from glyph to glyph.
class CharstringScratch {
 public:
  struct Buffers;
  CharstringScratch();
  ~CharstringScratch();
  CharstringScratch(CharstringScratch&&) noexcept;
  Buffers& buffers() { return *buffers_; }

 private:
  std::unique_ptr<Buffers> buffers_;
};

// Glyph `index` of the program as Type 2, with its advance and the exact
// extrema of its outline. When the charstring cannot be converted (a bad
// operator, a stack under- or overflow, subroutines nested too deep, work
// past the limit), `problem` says why and the glyph is an empty one that
// keeps the width, if the charstring got as far as giving one. `scratch`
// is the caller's, one for each thread converting.
CffGlyph ConvertType1Glyph(const Type1Program& program, std::uint32_t index, std::string& problem,
                           CharstringScratch& scratch);

}  // namespace kelmetra
