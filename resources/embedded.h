#pragma once
// The table of resources linked into the Linux programs (generated at build time from
// assets/resources.txt). The Win32 build carries the same files as real resources instead.
#include <cstdint>

struct EmbeddedResource {
    const char* type;           // "BITMAP", "ICON", "RCDATA"
    const char* name;           // "IDB_KVD", or "#105" for a numeric id
    const unsigned char* data;
    uint32_t size;
};

// Ends with an all-null entry; embeddedResourceCount excludes it.
extern const EmbeddedResource embeddedResources[];
extern const int embeddedResourceCount;
