// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard input and output as files, as pipes in scripts use them:
//  - the source "-" is one picture read from standard input, its format known by its content
//    (a Targa file, which carries no signature, cannot come this way); its output goes to
//    standard output;
//  - -O - writes the output of one source file to standard output;
//  - the name rules (prefix, transliteration, spaces, --skip-existing) have no name to act on
//    there; report lines name a picture from standard input, and standard output, "-".
// The picture is converted in a private folder under $TMPDIR, the very conversion a file
// would get, and the output copied out; the folder goes with the program, also on a signal.
#include <string>
#include <vector>

#include "cli/options.h"

namespace kavlo::cli {

// The rules of "-" while the command line is read: sets FromStdin and checks what goes with
// it. placed: --subdir, -O DIR or --keep-tree was given; listed: --files-from or --watch.
bool CheckPipeOptions(TBatchOptions& options, const std::vector<std::string>& files, bool placed, bool listed,
                      std::string& error);

// The run of one picture from or to a pipe; the exit status.
int RunPipe(const TBatchOptions& options);

}  // namespace kavlo::cli
