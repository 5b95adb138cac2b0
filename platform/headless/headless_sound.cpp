// Headless sound: a virtual device whose play position the caller advances.
#include "platform/headless/headless_internal.h"

void HeadlessAddSound(Platform&) {}
