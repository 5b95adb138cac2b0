#pragma once
// Resource lookup in the table linked into the Linux programs (resources/embedded.h), plus
// resources registered at run time (tests use these to supply small fixtures). The headless,
// SDL and web backends all fill their resource members from here.
#include "platform/platform.h"

// Fills findResource, loadResource, lockResource, sizeofResource and moduleHandle.
void AddTableResources(Platform& p);
// Registers a resource (bytes copied) that findResource finds before the linked table's own; a
// later registration of the same type and name hides an earlier one (HeadlessAddResource).
void AddTableResource(const char* type, const char* name, const void* bytes, uint32_t size);
void RemoveAddedTableResources();
