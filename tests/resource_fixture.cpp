/*
 * Builds packed bitmaps in memory, registers them as headless BITMAP resources, and gives each
 * test its own temporary directory. SetUp swaps in the quiet headless platform, creates a fresh
 * directory under /tmp and points $TMPDIR at it. TearDown undoes these steps in reverse order: it
 * empties and checks that directory, removes it, restores $TMPDIR, drops the added resources, and
 * reinstalls the saved platform.
 */
#include "tests/resource_fixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/headless/headless.h"
#include "resources/extract.h"

namespace {
// Little-endian, low byte first: 0x12345678 is written as 78 56 34 12.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

std::vector<uint8_t> BuildDib(const DibLayout& layout) {
    std::vector<uint8_t> out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(layout.width));
    Put32(out, static_cast<uint32_t>(layout.height));
    Put16(out, layout.planes);
    Put16(out, layout.bitCount);
    Put32(out, layout.compression);
    // The image-size field is the byte count of `rows` as given. It is not worked out from width,
    // height or bitCount, so a layout can disagree with it.
    Put32(out, static_cast<uint32_t>(layout.rows.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, layout.colorsUsed);
    Put32(out, 0);
    // No file header comes before the 40 bytes. The `table` length is not checked against
    // colorsUsed or bitCount.
    out.insert(out.end(), layout.table.begin(), layout.table.end());
    out.insert(out.end(), layout.rows.begin(), layout.rows.end());
    return out;
}

// Entry i is the bytes (i, 255 - i, i / 2, 0); for example i = 10 gives 10, 245, 5, 0. The whole
// table is 1024 bytes.
std::vector<uint8_t> GreyishTable() {
    std::vector<uint8_t> table;
    for (int i = 0; i < 256; i++) {
        table.push_back(static_cast<uint8_t>(i));
        table.push_back(static_cast<uint8_t>(255 - i));
        table.push_back(static_cast<uint8_t>(i / 2));
        table.push_back(0);
    }
    return table;
}

void AddBitmapResource(const char* name, const std::vector<uint8_t>& dib) {
    HeadlessAddResource("BITMAP", name, dib.data(), static_cast<uint32_t>(dib.size()));
}

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    // A directory that cannot be opened yields an empty list, which TearDown's emptiness check
    // also accepts.
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    // A file that cannot be opened yields an empty string, the same result as an empty file.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

void ResourceTest::SetUp() {
    // Saved before the headless platform replaces it, so TearDown can put it back.
    savedPlatform = &CurrentPlatform();
    InstallPlatform(HeadlessPlatform());
    HeadlessSetMessageEcho(false);
    HeadlessClearMessages();
    CleanupTempDir();
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/kvdtest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmpRoot = pattern;
    const char* saved = getenv("TMPDIR");
    // The flag records whether $TMPDIR existed, so TearDown can unset it rather than set it to an
    // empty value.
    hadTmpDir = saved != nullptr;
    if (saved) savedTmpDir = saved;
    setenv("TMPDIR", tmpRoot.c_str(), 1);
}

void ResourceTest::TearDown() {
    CleanupTempDir();
    EXPECT_TRUE(ListDir(tmpRoot).empty()) << "temporary files left in " << tmpRoot;
    // rmdir removes only an empty directory, so leftover files keep the directory and also fail
    // the check above.
    rmdir(tmpRoot.c_str());
    if (hadTmpDir) {
        setenv("TMPDIR", savedTmpDir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    HeadlessRemoveAddedResources();
    HeadlessClearMessages();
    HeadlessSetMessageEcho(true);
    InstallPlatform(savedPlatform);
}
