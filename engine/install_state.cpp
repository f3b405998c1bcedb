/*
 * Keeps the process-wide installation state, built on first use.
 */
#include "engine/install_state.h"

namespace rp {

InstallState& installState() {
  static InstallState state;
  return state;
}

}  // namespace rp
