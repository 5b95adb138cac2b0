#pragma once
// Resource lookup in the table linked into the Linux programs (resources/embedded.h), plus
// resources registered at run time (tests use these to supply small fixtures). The headless
// and SDL backends both fill their resource members from here.
#include "platform/platform.h"

// Fills findResource, loadResource, lockResource, sizeofResource and moduleHandle.
void AddTableResources(Platform& p);
