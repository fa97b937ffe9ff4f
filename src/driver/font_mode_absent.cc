// A build without FreeType has no complete-AFM mode.
#include "driver/font_mode.h"

namespace kelmetra {

FontMode CompleteAfmMode() { return nullptr; }

}  // namespace kelmetra
