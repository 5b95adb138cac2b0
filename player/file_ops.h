#pragma once
// The five file operations that a module is read through, as a host registers them
// (player/module_file.h).
#include <cstdint>

constexpr uint8_t MODULE_SEEK_START = 0;
constexpr uint8_t MODULE_SEEK_CURRENT = 1;
constexpr uint8_t MODULE_SEEK_END = 2;

struct ModuleFileCallbacks {
    void* (*open)(const char* name);
    void (*close)(void* handle);
    int32_t (*read)(void* destination, int32_t count, void* handle);
    void (*seek)(void* handle, int32_t offset, uint8_t mode);
    int32_t (*tell)(void* handle);
};
