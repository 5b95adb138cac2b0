// Headless resources: the linked table of embedded assets, and private temporary directories.
#include "platform/headless/headless_internal.h"

void HeadlessAddResources(Platform&) {}
