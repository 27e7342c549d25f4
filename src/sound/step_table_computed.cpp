/*
 * Computes the step table at run time and shares it.
 */
#include "sound/step_table.h"

namespace pelnoro::sound {

const StepTable& step_table() {
  // Initialised once, even if threads race for the first call.
  static const StepTable table = compute_step_table();
  return table;
}

}  // namespace pelnoro::sound
