// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/worker_mode.h"

namespace kavlo::cli {

int RunWorker(const TBatchOptions& options, const std::vector<std::string>& args) {
  (void)options, (void)args;
  return 2;
}

}  // namespace kavlo::cli
