// Module file access: the all-or-nothing table, the null-safe wrappers and the memory file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/player.h"

namespace {

std::string WriteTempFile(const std::string& leaf, const std::string& bytes) {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("kvd_module_file_" + leaf);
    FILE* f = fopen(path.string().c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path.string();
}

}  // namespace

TEST(MemoryFile, ReadsAndSeeksStayWithinTheData) {
    const char text[] = "0123456789";
    void* f = MemoryFileFromBuffer(text, 10);
    ASSERT_NE(f, nullptr);
    char buf[16] = {};

    // A read ending exactly at the end copies everything.
    EXPECT_EQ(MemoryFileRead(buf, 10, f), 10);
    EXPECT_EQ(MemoryFileTell(f), 10);
    EXPECT_EQ(MemoryFileRead(buf, 1, f), 0);

    // 10 bytes asked, 4 left: 4 copied, the rest of the destination untouched.
    MemoryFileSeek(f, 6, MODULE_SEEK_START);
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(MemoryFileRead(buf, 10, f), 4);
    EXPECT_EQ(std::string(buf, 6), "6789xx");
    EXPECT_EQ(MemoryFileTell(f), 10);

    struct Case { int32_t from, offset; uint8_t mode; int32_t expected; };
    const Case seeks[] = {
        {0, 20, MODULE_SEEK_START, 10},     // beyond the end stops at the end
        {3, -4, MODULE_SEEK_END, 10},       // the offset of an end seek is ignored
        {3, 5, 3, 3},                       // unknown mode: no change
        {3, 2, MODULE_SEEK_CURRENT, 5},
        {3, -9, MODULE_SEEK_CURRENT, 0},    // before the start stops at 0
        {5, INT32_MAX, MODULE_SEEK_CURRENT, 10},   // no wrap
        {0, -1, MODULE_SEEK_START, 0},
    };
    for (const Case& c : seeks) {
        MemoryFileSeek(f, c.from, MODULE_SEEK_START);
        MemoryFileSeek(f, c.offset, c.mode);
        EXPECT_EQ(MemoryFileTell(f), c.expected) << c.from << " " << c.offset << " mode " << int(c.mode);
    }

    // Counts that could wrap or are negative copy nothing beyond the data.
    MemoryFileSeek(f, 8, MODULE_SEEK_START);
    EXPECT_EQ(MemoryFileRead(buf, INT32_MAX, f), 2);
    EXPECT_EQ(MemoryFileRead(buf, -5, f), 0);
    MemoryFileClose(f);
}

TEST(MemoryFile, OpensWholeFilesIncludingEmptyOnesAndOutlivesTheDiskFile) {
    std::string empty = WriteTempFile("empty", "");
    void* e = MemoryFileOpen(empty.c_str());
    ASSERT_NE(e, nullptr);
    char buf[4];
    EXPECT_EQ(MemoryFileRead(buf, 4, e), 0);
    MemoryFileClose(e);
    std::filesystem::remove(empty);

    std::string path = WriteTempFile("data", "module bytes");
    void* f = MemoryFileOpen(path.c_str());
    ASSERT_NE(f, nullptr);
    std::filesystem::remove(path);   // the copy in memory is what gets read
    char text[12] = {};
    EXPECT_EQ(MemoryFileRead(text, 12, f), 12);
    EXPECT_EQ(std::string(text, 12), "module bytes");
    MemoryFileClose(f);

    EXPECT_EQ(MemoryFileOpen(path.c_str()), nullptr);
    EXPECT_EQ(MemoryFileOpen(nullptr), nullptr);
}

TEST(ModuleFile, TableIsAllOrNothingAndWrappersTolerateNull) {
    Player* player = CreatePlayer(nullptr);
    Player* other = CreatePlayer(nullptr);
    EXPECT_FALSE(ModuleFileCallbacksComplete(player));   // a new player has no table
    SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    EXPECT_TRUE(ModuleFileCallbacksComplete(player));
    EXPECT_FALSE(ModuleFileCallbacksComplete(other));     // each player has its own
    SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, nullptr, MemoryFileSeek, MemoryFileTell);
    EXPECT_FALSE(ModuleFileCallbacksComplete(player));
    EXPECT_EQ(player->fileCallbacks.open, nullptr);
    EXPECT_EQ(player->fileCallbacks.tell, nullptr);
    EXPECT_FALSE(ModuleFileCallbacksComplete(nullptr));

    std::string path = WriteTempFile("table", "abc");
    EXPECT_EQ(ModuleFileOpen(player, path.c_str()), nullptr);   // empty table: nothing opens
    EXPECT_EQ(ModuleFileOpen(nullptr, path.c_str()), nullptr);

    UseMemoryFiles(player);
    EXPECT_EQ(ModuleFileOpen(player, "kvd-no-such-file.xm"), nullptr);
    ModuleFile* file = ModuleFileOpen(player, path.c_str());
    ASSERT_NE(file, nullptr);
    // An open file keeps the table it was opened with.
    SetModuleFileCallbacks(player, nullptr, nullptr, nullptr, nullptr, nullptr);
    char buf[3];
    ModuleFileSeek(file, 1, MODULE_SEEK_START);
    EXPECT_EQ(ModuleFileRead(buf, 3, file), 2);
    EXPECT_EQ(ModuleFileTell(file), 3);
    ModuleFileClose(file);
    std::filesystem::remove(path);

    EXPECT_EQ(ModuleFileRead(buf, 3, nullptr), 0);
    EXPECT_EQ(ModuleFileTell(nullptr), 0);
    ModuleFileSeek(nullptr, 0, MODULE_SEEK_START);
    ModuleFileClose(nullptr);
    DestroyPlayer(other);
    DestroyPlayer(player);
}

// A buffer handed over is read in place and freed once, by the file or at once when no file is
// made (the leak check of the sanitizer build sees the rest).
TEST(ModuleFile, TakesOverAnOwnedBufferOrFreesIt) {
    auto owned = [](const char* text) {
        uint8_t* bytes = static_cast<uint8_t*>(malloc(strlen(text) + 1));
        memcpy(bytes, text, strlen(text) + 1);
        return bytes;
    };
    Player* player = CreatePlayer(nullptr);
    ModuleFile* file = ModuleFileOpenOwnedMemory(player, owned("abcd"), 4);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(ModuleFileCallbacksComplete(player));   // the memory file's table, as for a copy
    char buf[8] = {};
    EXPECT_EQ(ModuleFileRead(buf, 8, file), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    ModuleFileClose(file);

    EXPECT_EQ(ModuleFileOpenOwnedMemory(player, owned("x"), -1), nullptr);
    EXPECT_EQ(ModuleFileOpenOwnedMemory(nullptr, owned("x"), 1), nullptr);
    EXPECT_EQ(ModuleFileOpenOwnedMemory(player, nullptr, 0), nullptr);
    EXPECT_EQ(MemoryFileFromOwnedBuffer(owned("x"), -1), nullptr);
    DestroyPlayer(player);
}
