#pragma once
// Helpers for tests that load resources: packed 8-bit bitmaps built in code, registered as
// headless resources, and a private $TMPDIR per test that must be empty again at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct DibLayout {
    int32_t width = 4;
    int32_t height = 2;          // negative: rows stored top-down
    uint16_t planes = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint8_t> table;  // stored colour table, 4 bytes (blue, green, red, 0) per entry
    std::vector<uint8_t> rows;   // stored pixel rows, in file order, each padded to 4 bytes
};

// The packed DIB: 40-byte header, then table, then rows.
std::vector<uint8_t> BuildDib(const DibLayout& layout);
// A 256-entry stored table where entry i is (blue i, green 255 - i, red i / 2).
std::vector<uint8_t> GreyishTable();
void AddBitmapResource(const char* name, const std::vector<uint8_t>& dib);

// Names of the entries in a directory (without "." and "..").
std::vector<std::string> ListDir(const std::string& path);
std::string ReadWholeFile(const std::string& path);

// Installs the headless platform quietly and gives each test its own $TMPDIR; on tear-down
// checks that the run's temporary directory is gone once CleanupTempDir ran, and puts back the
// platform, $TMPDIR and the resource table as they were.
class ResourceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string tmpRoot;
    std::string savedTmpDir;
    bool hadTmpDir = false;
    const Platform* savedPlatform = nullptr;
};
