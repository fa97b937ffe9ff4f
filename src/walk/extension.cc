// The PFMEXTENSION and EXTTEXTMETRIC walks.
#include "walk/extension.h"

#include "afm/afm.h"
#include "core/fields.h"
#include "walk/primitives.h"
#include "walk/tables.h"

namespace kelmetra {

// Walks the extension rows at run.field_offset, then the metrics structure if its offset is not 0,
// and hands over to WalkTables in either case. Row callbacks add the font name and global metrics
// in AFM mode, and the limit remarks.
void WalkExtension(Run& run) {
  if (run.verbose) SectionHeading(run.out, "PFMEXTENSION");
  WalkFields(run, kPfmExtension, [&run](std::uint16_t field) {
    if (field == extension::dfDriverInfo && !run.verbose) WriteFontName(run);
  });

  // Only the low 16 bits locate the EXTTEXTMETRIC; 0 there means none.
  auto metrics = static_cast<std::uint16_t>(ExtensionField(run, extension::dfExtMetricsOffset));
  if (metrics == 0) {
    run.ext_metrics.reset();
  } else {
    run.ext_metrics = metrics;
    // The structure is found by its offset alone, so it need not follow the extension.
    run.field_offset = metrics;
    if (run.verbose) SectionHeading(run.out, "EXTTEXTMETRIC");
    // All 26 fields, whatever etmSize says.
    WalkFields(run, kExtTextMetric, [&run](std::uint16_t field) {
      if (field == etm::etmKernPairs) {
        if (!run.verbose) WriteGlobalMetrics(run);
        // 512 pairs pass without a remark; 513 gets one.
        if (MetricField(run, field) > 512) {
          ExceedsMaximumRemark(run, 512);
        }
      } else if (field == etm::etmKernTracks) {
        if (MetricField(run, field) > 16) {
          ExceedsMaximumRemark(run, 16);
        }
      }
    });
  }
  WalkTables(run);
}

}  // namespace kelmetra
