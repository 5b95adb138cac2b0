#include "app/run_config.h"

// Before the dialog runs: no music, fullscreen; the dialog overwrites all three when it opens.
RunConfig runConfig = {0, 0, OutputMode::DirectDrawFullscreen};
