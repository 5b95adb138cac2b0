// The bitmap loader, extraction into the private temporary directory, and shade tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "resources/bitmap.h"
#include "tests/resource_fixture.h"
#include "video/dib.h"
#include "video/pixel_format.h"

namespace {

// Every reported message must carry this caption. Only the texts are returned for comparison.
std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const HeadlessMessage& m : HeadlessMessages()) {
        EXPECT_EQ(m.caption, "ressourceunpackerror with error id:");
        texts.push_back(m.text);
    }
    return texts;
}

// Returns an empty path when TempFilePath refuses the name. FileExists then reports false for it.
std::string TempFile(const char* name) {
    char path[4096];
    return TempFilePath(name, path, sizeof path) ? path : "";
}

bool FileExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symlink still counts as present.
    return lstat(path.c_str(), &st) == 0;
}

// A 110 x 3 image (stride 112): stored row k holds the value 10 * k + column % 10.
DibLayout WideLayout(int32_t height) {
    // The stride of 112 leaves columns 110 and 111 as padding, filled with 0xEE so the tests can
    // tell whether it is kept.
    DibLayout layout;
    layout.width = 110;
    layout.height = height;
    layout.table = GreyishTable();
    for (int k = 0; k < 3; k++) {
        for (int c = 0; c < 112; c++) layout.rows.push_back(c < 110 ? static_cast<uint8_t>(10 * k + c % 10) : 0xEE);
    }
    return layout;
}

using BitmapLoader = ResourceTest;

TEST_F(BitmapLoader, BottomUpRowsArriveTopRowFirst) {
    AddBitmapResource("BOTTOMUP", BuildDib(WideLayout(3)));
    IndexedImage image;
    ASSERT_EQ(LoadBitmapResource(PlatformModuleHandle(), "BOTTOMUP", image), 1);
    EXPECT_EQ(image.width, 110);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.bitCount, 8);
    EXPECT_EQ(image.stride, 112);
    // The first stored row is the picture's bottom row.
    for (int row = 0; row < 3; row++) {
        // A bottom-up image's stored row 2 is picture row 0. It holds 20 at column 0 and 29 at
        // column 109.
        int stored = 2 - row;
        EXPECT_EQ(image.pixels[row * 112 + 0], 10 * stored);
        EXPECT_EQ(image.pixels[row * 112 + 109], 10 * stored + 9);
        EXPECT_EQ(image.pixels[row * 112 + 110], 0xEE) << "row padding is kept in the stride";
    }
    EXPECT_TRUE(HeadlessMessages().empty());
    // A successful load deletes its extracted file.
    EXPECT_FALSE(FileExists(TempFile("BOTTOMUP"))) << "the file goes after a successful load";
    FreeIndexedImage(image);
}

TEST_F(BitmapLoader, TopDownRowsKeepTheirOrder) {
    AddBitmapResource("TOPDOWN", BuildDib(WideLayout(-3)));
    IndexedImage image;
    ASSERT_EQ(LoadBitmapResource(PlatformModuleHandle(), "TOPDOWN", image), 1);
    EXPECT_EQ(image.height, 3);
    // With a negative height the picture rows are the stored rows in order: row 2 holds 25 at
    // column 5.
    for (int row = 0; row < 3; row++) EXPECT_EQ(image.pixels[row * 112 + 5], 10 * row + 5);
    FreeIndexedImage(image);
}

TEST_F(BitmapLoader, StrideRoundsRowsUpToFourBytes) {
    // The expected strides round width * bits up to a multiple of 32 bits. For example, 110 * 8 =
    // 880 bits gives 28 words, or 112 bytes, and 3 * 24 = 72 bits gives 3 words, or 12 bytes.
    const struct { int32_t width; uint16_t bits; int32_t stride; } cases[] = {
        {1, 8, 4}, {4, 8, 4}, {5, 8, 8}, {110, 8, 112}, {396, 8, 396}, {3, 16, 8}, {3, 24, 12}, {3, 32, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits << " bits");
        DibLayout layout;
        layout.width = c.width;
        layout.height = 2;
        layout.bitCount = c.bits;
        if (c.bits == 8) layout.table = GreyishTable();
        layout.rows.assign(static_cast<size_t>(c.stride) * 2, 7);
        AddBitmapResource("STRIDE", BuildDib(layout));
        IndexedImage image;
        ASSERT_EQ(LoadBitmapResource(PlatformModuleHandle(), "STRIDE", image), 1);
        EXPECT_EQ(image.stride, c.stride);
        // Only 8-bit images get a palette, because no colour count is given here for the wider
        // formats.
        EXPECT_EQ(image.palette != nullptr, c.bits == 8) << "no table above 8 bits without a colour count";
        FreeIndexedImage(image);
    }
}

TEST_F(BitmapLoader, PaletteBecomesRedGreenBlueZero) {
    DibLayout layout = WideLayout(3);
    // Entry 1 stored as (blue 0, green 255, red 255, reserved 77).
    layout.table[4] = 0;
    layout.table[5] = 255;
    layout.table[6] = 255;
    layout.table[7] = 77;
    AddBitmapResource("PALETTE", BuildDib(layout));
    IndexedImage image;
    ASSERT_EQ(LoadBitmapResource(PlatformModuleHandle(), "PALETTE", image), 1);
    ASSERT_NE(image.palette, nullptr);
    const uint8_t entry1[4] = {255, 255, 0, 0};
    // The loaded palette is red, green, blue, then a zeroed fourth byte, so the stored 77 is
    // dropped.
    EXPECT_EQ(std::memcmp(image.palette + 4, entry1, 4), 0);
    // Entry 200 stored as (200, 55, 100).
    const uint8_t entry200[4] = {100, 55, 200, 0};
    // Entry 200 sits at byte 200 * 4 = 800.
    EXPECT_EQ(std::memcmp(image.palette + 800, entry200, 4), 0);
    FreeIndexedImage(image);
}

TEST_F(BitmapLoader, ShortColourTableLeavesTheRestBlackAndPixelsInPlace) {
    DibLayout layout;
    layout.width = 4;
    layout.height = 1;
    layout.colorsUsed = 2;
    layout.table = {1, 2, 3, 0, 4, 5, 6, 0};
    layout.rows = {0, 1, 1, 0};
    AddBitmapResource("TWOCOLOURS", BuildDib(layout));
    IndexedImage image;
    ASSERT_EQ(LoadBitmapResource(PlatformModuleHandle(), "TWOCOLOURS", image), 1);
    // Only two entries are stored. Entry 2 onward must read as zero, and the colour order is
    // swapped as for a full table.
    const uint8_t expected[12] = {3, 2, 1, 0, 6, 5, 4, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image.palette, expected, 12), 0);
    EXPECT_EQ(image.pixels[1], 1);
    EXPECT_EQ(image.pixels[3], 0);
    FreeIndexedImage(image);
}

// The loader takes its header from the one DIB reader that the backends use too: at each of its
// limits, just inside and just past, the loader accepts exactly what the reader accepts.
TEST_F(BitmapLoader, AcceptsExactlyTheHeadersTheDibReaderAccepts) {
    struct Case {
        const char* what;
        int32_t width, height;
        uint16_t bits;
        uint32_t colours;
        bool accepted;
    };
    const Case cases[] = {
        {"widest", DIB_MAX_WIDTH, 1, 8, 0, true},
        {"one column too wide", DIB_MAX_WIDTH + 1, 1, 8, 0, false},
        {"tallest", 1, DIB_MAX_HEIGHT, 8, 0, true},
        {"one row too tall", 1, DIB_MAX_HEIGHT + 1, 8, 0, false},
        {"tallest top-down", 1, -DIB_MAX_HEIGHT, 8, 0, true},
        {"one row too tall top-down", 1, -DIB_MAX_HEIGHT - 1, 8, 0, false},
        {"largest pixel block", DIB_MAX_WIDTH, 4096, 32, 0, true},
        {"past the largest pixel block", DIB_MAX_WIDTH, 4097, 32, 0, false},
        {"16 bits", 3, 2, 16, 0, true},
        {"full colour table", 3, 2, 8, 256, true},
        {"257 colours", 3, 2, 8, 257, false},
        {"4 bits", 3, 2, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DibLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.bits;
        layout.colorsUsed = c.colours;
        // A table with as many entries as the header promises makes sure that only the header
        // limit decides each case.
        const uint32_t entries = c.colours ? c.colours : c.bits == 8 ? 256 : 0;
        layout.table.assign(static_cast<size_t>(entries) * 4, 0);
        layout.rows.assign(4, 0);   // rows may run short: only the header is in question
        const std::vector<uint8_t> dib = BuildDib(layout);
        DibHeader h;
        // The reader and the loader must agree on every case.
        EXPECT_EQ(ReadDibHeader(dib.data(), static_cast<uint32_t>(dib.size()), h), c.accepted);
        AddBitmapResource("LIMIT", dib);
        IndexedImage image;
        EXPECT_EQ(LoadBitmapResource(PlatformModuleHandle(), "LIMIT", image), c.accepted ? BITMAP_LOADED : BITMAP_BAD_HEADER);
        FreeIndexedImage(image);
    }
    // Refused headers leave their file behind, so the directory is cleaned here.
    CleanupTempDir();
}

TEST_F(BitmapLoader, UnacceptableHeadersGiveMinusTwoAndKeepTheFileUntilCleanup) {
    struct Case { const char* what; DibLayout layout; size_t keepBytes; };
    std::vector<Case> cases;
    // Each case starts from the valid wide layout and changes one thing. A non-zero keep cuts the
    // built DIB to that many bytes.
    auto add = [&](const char* what, auto change, size_t keep = 0) {
        DibLayout layout = WideLayout(3);
        change(layout);
        cases.push_back({what, layout, keep});
    };
    add("4 bits", [](DibLayout& s) { s.bitCount = 4; });
    add("RLE8", [](DibLayout& s) { s.compression = 1; });
    add("2 planes", [](DibLayout& s) { s.planes = 2; });
    // 39 bytes is one short of the 40-byte header.
    add("truncated header", [](DibLayout&) {}, 39);
    add("no width", [](DibLayout& s) { s.width = 0; });
    add("negative width", [](DibLayout& s) { s.width = -110; });
    add("no rows", [](DibLayout& s) { s.height = 0; });
    // The negation of INT32_MIN does not fit in an int32_t, so this height cannot be flipped into
    // a positive row count.
    add("most negative height", [](DibLayout& s) { s.height = INT32_MIN; });
    // The product of width and height does not fit in 32 bits.
    add("absurd size", [](DibLayout& s) { s.width = 0x7FFFFFFF; s.height = 0x7FFFFFFF; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> dib = BuildDib(c.layout);
        if (c.keepBytes) dib.resize(c.keepBytes);
        AddBitmapResource("BAD", dib);
        IndexedImage image;
        // Every field is filled with garbage first, so the checks below show that a refusal clears
        // each one.
        std::memset(&image, 0x5A, sizeof image);
        EXPECT_EQ(LoadBitmapResource(PlatformModuleHandle(), "BAD", image), -2);
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_EQ(image.stride, 0);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.palette, nullptr);
        // A refused header keeps its extracted file until the directory is cleaned.
        EXPECT_TRUE(FileExists(TempFile("BAD")));
    }
    EXPECT_TRUE(HeadlessMessages().empty());
    // The path is taken before cleanup so that it can be checked afterwards.
    std::string dir = TempDirPath();
    CleanupTempDir();
    EXPECT_FALSE(FileExists(dir)) << "cleanup takes the leftover file and the directory";
}

TEST_F(BitmapLoader, MissingResourceReportsEveryStepAndLeavesAnEmptyFile) {
    IndexedImage image;
    EXPECT_EQ(LoadBitmapResource(4194304, "IDB_NOWHERE", image), -2);
    // The first text holds the handle and the resource name. Three fixed step texts follow it.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"4194304: IDB_NOWHERE", "lr", "lor", "sor"}));
    // Even with no resource found, an empty file is left at the temporary path.
    EXPECT_EQ(ReadWholeFile(TempFile("IDB_NOWHERE")), "");
    EXPECT_TRUE(FileExists(TempFile("IDB_NOWHERE")));
    HeadlessClearMessages();
    // The handle is printed as a signed 32-bit number.
    EXPECT_EQ(LoadBitmapResource(static_cast<intptr_t>(0xFFFFFFFEu), "X", image), -2);
    EXPECT_EQ(MessageTexts().at(0), "-2: X");
    HeadlessClearMessages();
    // Only the low 32 bits, 0x80000000, are printed, which as a signed number is -2147483648.
    EXPECT_EQ(LoadBitmapResource(static_cast<intptr_t>(0x7FF680000000), "Y", image), -2);
    EXPECT_EQ(MessageTexts().at(0), "-2147483648: Y");
}

// The clean-up keeps a short list of the files it must remove; a file whose name it could not
// keep is never made, so nothing can stay behind.
TEST_F(BitmapLoader, FilesBeyondTheCleanupListAreNotMade) {
    std::vector<std::string> made;
    // Seventeen names are tried, and only 16 files appear.
    for (int i = 0; i < 17; i++) {
        std::string name = "F" + std::to_string(i);
        WriteResourceToTempFile("RCDATA", name.c_str(), "fr");
        if (FileExists(TempFile(name.c_str()))) made.push_back(name);
    }
    EXPECT_EQ(made.size(), 16u);
    const std::string longName(64, 'L');
    HeadlessClearMessages();
    // With the list full this name is also refused. Its messages run past the usual four, ending
    // with the same two texts that appear when the directory cannot be created.
    WriteResourceToTempFile("RCDATA", longName.c_str(), "fr");
    EXPECT_FALSE(FileExists(TempFile(longName.c_str())));
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"fr", "lr", "lor", "sor", "_cf_", "_wf_"}));
    // Deleting one listed file frees its place, and the next new file takes it.
    EXPECT_TRUE(DeleteTempFile("F3"));  // a freed place is taken again
    WriteResourceToTempFile("RCDATA", "AGAIN", "fr");
    EXPECT_TRUE(FileExists(TempFile("AGAIN")));
    std::string dir = TempDirPath();
    CleanupTempDir();
    EXPECT_FALSE(FileExists(dir)) << "every file made is removed with the directory";
}

TEST_F(BitmapLoader, NoTemporaryDirectoryMeansCreateAndWriteFailAndMinusOne) {
    AddBitmapResource("FINE", BuildDib(WideLayout(3)));
    // Points the temporary root at a path that does not exist, so the private directory cannot be
    // created.
    setenv("TMPDIR", (tmpRoot + "/does/not/exist").c_str(), 1);
    IndexedImage image;
    // Failure to create or write the file returns -1, which the tests tell apart from -2, returned
    // for a refused header or a missing resource.
    EXPECT_EQ(LoadBitmapResource(PlatformModuleHandle(), "FINE", image), -1);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"_cf_", "_wf_"}));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_STREQ(TempDirPath(), "");
}

TEST_F(BitmapLoader, LoadingTwiceReplacesOurOwnFile) {
    AddBitmapResource("AGAIN", BuildDib(WideLayout(3)));
    IndexedImage first, second;
    ASSERT_EQ(LoadBitmapResource(PlatformModuleHandle(), "AGAIN", first), 1);
    ASSERT_EQ(LoadBitmapResource(PlatformModuleHandle(), "AGAIN", second), 1);
    // Both loads must succeed with identical pixels and no messages.
    EXPECT_EQ(std::memcmp(first.pixels, second.pixels, 112 * 3), 0);
    EXPECT_TRUE(HeadlessMessages().empty());
    FreeIndexedImage(first);
    FreeIndexedImage(second);
}

// Runs a load, an extraction and an atlas-sized load from `dir` as the current directory.
void LoadEverythingFrom(const std::string& dir) {
    // The current directory is saved so that it can be restored after the loads.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    IndexedImage image;
    EXPECT_EQ(LoadBitmapResource(PlatformModuleHandle(), "CWD", image), 1);
    FreeIndexedImage(image);
    ExtractResourceToFile("CWDDATA");
    // The extracted file is read back from the temporary directory, not from the current one.
    EXPECT_EQ(ReadWholeFile(TempFile("CWDDATA")), "tune");
    // Deleted here so the file does not stay in the temporary directory.
    EXPECT_TRUE(DeleteTempFile("CWDDATA"));
    EXPECT_TRUE(HeadlessMessages().empty());
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(BitmapLoader, CurrentDirectoryIsNeverWritten) {
    AddBitmapResource("CWD", BuildDib(WideLayout(3)));
    HeadlessAddResource("RCDATA", "CWDDATA", "tune", 4);
    char pattern[] = "/tmp/kvdcwd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string cwd = pattern;

    // A read-only folder (root may still write there, hence the check of its contents).
    ASSERT_EQ(chmod(cwd.c_str(), 0555), 0);
    LoadEverythingFrom(cwd);
    // An empty directory afterwards shows that nothing was written to the current directory.
    EXPECT_TRUE(ListDir(cwd).empty());
    ASSERT_EQ(chmod(cwd.c_str(), 0755), 0);

    // A folder that no longer exists: nobody, root included, can create files there.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // The directory is removed while it is still the current one.
    ASSERT_EQ(rmdir(cwd.c_str()), 0);
    IndexedImage image;
    // The load still succeeds, because its file goes to the private temporary directory.
    EXPECT_EQ(LoadBitmapResource(PlatformModuleHandle(), "CWD", image), 1);
    FreeIndexedImage(image);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(HeadlessMessages().empty());
}

TEST_F(BitmapLoader, TemporaryDirectoryIsPrivateAndOneForTheRun) {
    // Even a missing resource creates the directory and an empty file, which the checks below
    // inspect.
    ExtractResourceToFile("NOTHERE");
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"fr", "lr", "lor", "sor"}));
    std::string dir = TempDirPath();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.rfind(tmpRoot + "/", 0), 0u) << dir;
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write or enter the directory, and each file in it is owner
    // read-write only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(TempFile("NOTHERE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    HeadlessAddResource("RCDATA", "SECOND", "x", 1);
    ExtractResourceToFile("SECOND");
    EXPECT_EQ(std::string(TempDirPath()), dir) << "one directory per run";
    // A second extraction reuses the same directory, so the root holds exactly one entry.
    EXPECT_EQ(ListDir(tmpRoot).size(), 1u);
    // Names that would leave the directory are refused.
    char path[4096];
    EXPECT_FALSE(TempFilePath("../escape", path, sizeof path));
    EXPECT_FALSE(TempFilePath("..", path, sizeof path));
    EXPECT_FALSE(TempFilePath("", path, sizeof path));
}

TEST_F(BitmapLoader, AnyExitRemovesTheDirectoryAndWhatIsLeftInIt) {
    std::vector<uint8_t> bad = BuildDib(WideLayout(3));
    // Offset 12 of the header is the plane count.
    bad[12] = 2;   // two planes: the file stays behind after the failed load
    AddBitmapResource("LEFTOVER", bad);
    HeadlessAddResource("RCDATA", "PENDING", "data", 4);
    // The child leaves a rejected bitmap and an extracted file that nobody deleted, then exits
    // with an error code; the exit itself must take both and the directory.
    EXPECT_EXIT(
        {
            IndexedImage image;
            int32_t result = LoadBitmapResource(PlatformModuleHandle(), "LEFTOVER", image);
            ExtractResourceToFile("PENDING");
            std::exit(result == -2 && ListDir(TempDirPath()).size() == 2 ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
    // After the child exits, its directory and both files are gone from the root.
    EXPECT_TRUE(ListDir(tmpRoot).empty());
}

TEST_F(BitmapLoader, ExclusiveCreationNeverFollowsOrReplaces) {
    const Platform& p = CurrentPlatform();
    std::string target = tmpRoot + "/target";
    std::string link = tmpRoot + "/link";
    { std::FILE* f = std::fopen(target.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("keep", f); std::fclose(f); }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Exclusive creation fails on a link to an existing file, and on the existing file itself, and
    // leaves the file's contents alone.
    EXPECT_EQ(p.createFileExclusive(link.c_str()), nullptr);
    EXPECT_EQ(p.createFileExclusive(target.c_str()), nullptr);
    EXPECT_EQ(ReadWholeFile(target), "keep");
    std::string dangling = tmpRoot + "/dangling";
    ASSERT_EQ(symlink((tmpRoot + "/nowhere").c_str(), dangling.c_str()), 0);
    // Exclusive creation also fails on a dangling link, and it must not create the file the link
    // points to.
    EXPECT_EQ(p.createFileExclusive(dangling.c_str()), nullptr);
    EXPECT_FALSE(FileExists(tmpRoot + "/nowhere"));
    unlink(link.c_str());
    unlink(dangling.c_str());
    unlink(target.c_str());
}

TEST(ShadeTable, LevelsScaleThePaletteDown) {
    uint8_t palette[1024] = {};
    const uint8_t white[4] = {255, 255, 255, 0}, dim[4] = {8, 4, 8, 0}, red[4] = {255, 0, 0, 0};
    // The palette here is already in the loaded order: red, green, blue, then zero.
    std::memcpy(palette + 0, white, 4);
    std::memcpy(palette + 4, dim, 4);
    std::memcpy(palette + 1020, red, 4);
    IndexedImage image = {};
    image.palette = palette;
    static ShadeTable table;
    BuildShadeTable(image, table);
    // The expected values match channel * level / 32 packed as RGB565. White at level 31 gives 247
    // per channel, so red 30, green 61 and blue 30 pack to 0xF7BE. At level 16 it gives 127, which
    // packs to 0x7BEF. At level 1 it gives 7, so only green keeps a bit, giving 0x0020.
    EXPECT_EQ(table[31 * 256 + 0], 0xF7BE);
    EXPECT_EQ(table[16 * 256 + 0], 0x7BEF);
    EXPECT_EQ(table[1 * 256 + 0], 0x0020);
    EXPECT_EQ(table[0 * 256 + 0], 0);
    // Small channels round to zero: 8 * 31 / 32 = 7, which is below one step of 5-bit red.
    EXPECT_EQ(table[31 * 256 + 1], 0);
    EXPECT_EQ(table[31 * 256 + 255], PackRgb565(247, 0, 0));
    EXPECT_EQ(table[8 * 256 + 255], PackRgb565(63, 0, 0));
    for (int level = 0; level < 32; level++) EXPECT_EQ(table[level * 256 + 2], 0);

    IndexedImage none = {};
    // An image without a palette yields a table of zeros.
    BuildShadeTable(none, table);
    for (uint16_t v : table) ASSERT_EQ(v, 0);
}

TEST_F(BitmapLoader, ShadedImageTakesPixelsAndTable) {
    DibLayout layout;
    layout.width = 8;
    layout.height = 2;
    layout.table = GreyishTable();
    layout.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    AddBitmapResource("SHADED", BuildDib(layout));
    static ShadedImage shaded;
    LoadShadedImage("SHADED", shaded);
    EXPECT_EQ(shaded.width, 8);
    EXPECT_EQ(shaded.height, 2);
    ASSERT_NE(shaded.pixels, nullptr);
    // The image is bottom-up, so picture row 0 is the second stored row, which starts with 9.
    EXPECT_EQ(shaded.pixels[0], 9);
    EXPECT_EQ(shaded.pixels[8], 1);
    // Entry 9 is (red 4, green 246, blue 9).
    EXPECT_EQ(shaded.shades[31 * 256 + 9], PackRgb565(4 * 31 / 32, 246 * 31 / 32, 9 * 31 / 32));
    FreeShadedImage(shaded);

    // Reusing the freed image, a missing resource leaves it empty with a zeroed table.
    LoadShadedImage("NOT_THERE", shaded);
    EXPECT_EQ(shaded.pixels, nullptr);
    EXPECT_EQ(shaded.width, 0);
    EXPECT_EQ(shaded.shades[31 * 256 + 9], 0);
}

}  // namespace
