/*
 * Reads a module file within the player's size limit, turns each read failure into a one-line
 * message naming the quoted path, and loads the bytes into a new player that has no sound device.
 * Every failure sets the message and returns null; success fills input->fileSize with the bytes
 * read.
 */
#include "app/offline/module_input.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "player/kvdplayer.h"

namespace {

std::string Quoted(const char* path) { return std::string("'") + path + "'"; }

std::string SizeText(uint64_t bytes) {
    char text[64];
    // From 1 MiB up the size shows in MiB with one decimal, so 1572864 bytes read "1.5 MiB"; below
    // that it is an exact byte count.
    if (bytes >= (uint64_t{1} << 20)) std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / double(1 << 20));
    else std::snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
    return text;
}

}  // namespace

Player* LoadModuleFile(const char* path, ModuleInput* input, std::string* message) {
    ModuleBytes bytes;
    const uint64_t limit = uint64_t(PLAYER_MAX_FILE_BYTES);
    const ModuleReadStatus status = ReadModuleBytes(path, PLAYER_MAX_FILE_BYTES, &bytes);
    switch (status) {
        case ModuleReadStatus::Ok: break;
        case ModuleReadStatus::CannotOpen:
        case ModuleReadStatus::CannotRead:
            *message = "cannot read " + Quoted(path) + ": " +
                       (bytes.error ? std::strerror(bytes.error) : "it changed while it was read");
            return nullptr;
        case ModuleReadStatus::Folder: *message = "cannot read " + Quoted(path) + ": it is a folder"; return nullptr;
        case ModuleReadStatus::TooLarge:
            *message = Quoted(path) + " is " +
                       (bytes.statedSize >= 0 ? SizeText(uint64_t(bytes.statedSize)) : "more than " + SizeText(limit)) +
                       ", larger than any module (at most " + SizeText(limit) + ")";
            return nullptr;
        case ModuleReadStatus::NotAModule:
        case ModuleReadStatus::OutOfMemory:
            *message = Quoted(path) + " does not load: " + ModuleReadReason(status);
            return nullptr;
    }
    input->fileSize = uint64_t(bytes.size);
    Player* player = CreatePlayer(nullptr);
    if (!player) {
        // No player took the bytes, so they are freed here.
        std::free(bytes.data);
        *message = Quoted(path) + " does not load: out of memory";
        return nullptr;
    }
    if (!PlayerLoadBytes(player, &bytes)) {
        *message = Quoted(path) + " does not load: " + PlayerLoadError(player);
        DestroyPlayer(player);
        return nullptr;
    }
    return player;
}

void FreeModule(Player* player) { DestroyPlayer(player); }
