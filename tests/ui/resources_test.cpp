// Reads the resources of the built vesmarel.exe (its path is the first
// argument) and checks them field by field: the compiled templates, not the
// .rc text, are what the dialogs show, and the resource compiler adds style
// bits of its own.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/main_dialog.h"
#include "ui/resource.h"

namespace {

// Set by main from the command line before any test runs; Module and VersionBlock both open this
// file.
std::string g_exePath;

constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

class Module {
public:
    // Loaded as a data file, so none of the program's code runs and only its resources are
    // reachable; handle_ stays null on failure, which SetUp asserts on.
    Module() : handle_(::LoadLibraryExA(g_exePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Module() {
        if (handle_) ::FreeLibrary(handle_);
    }
    HMODULE get() const { return handle_; }

    // The bytes of resource (type, id) in U.S. English; empty when missing.
    std::vector<std::uint8_t> resource(LPCSTR type, UINT id, WORD language = kEnglishUs) const {
        HRSRC found = ::FindResourceExA(handle_, type, MAKEINTRESOURCEA(id), language);
        if (!found) return {};
        // The bytes are copied into the returned vector, so it stays valid after the module is
        // freed.
        const auto* bytes = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(handle_, found)));
        return {bytes, bytes + ::SizeofResource(handle_, found)};
    }

private:
    HMODULE handle_;
};

// Reads a dialog template the way the dialog manager does.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // Each read advances offset_ through take, which throws when fewer bytes remain than asked
    // for.
    std::uint16_t word() {
        std::uint16_t value = 0;
        std::memcpy(&value, take(2), 2);
        return value;
    }
    std::uint32_t dword() {
        std::uint32_t value = 0;
        std::memcpy(&value, take(4), 4);
        return value;
    }
    std::int16_t shortValue() { return static_cast<std::int16_t>(word()); }
    // Template strings are UTF-16 words ending in a zero word; each word is cut to its low byte,
    // which keeps ASCII text unchanged.
    std::string text() {
        std::string out;
        for (std::uint16_t c = word(); c != 0; c = word()) out += static_cast<char>(c);
        return out;
    }
    // A name or, after 0xFFFF, an ordinal written as "#n".
    std::string nameOrOrdinal() {
        const std::size_t start = offset_;
        // After 0xFFFF the next word is an ordinal; otherwise the offset goes back and the words
        // are read as a string, so a lone zero word gives "".
        if (word() == 0xFFFF) return "#" + std::to_string(word());
        offset_ = start;
        return text();
    }
    // Rounds up to a multiple of 4: offset 13 becomes 16, and 16 stays 16.
    void alignToDword() { offset_ = (offset_ + 3) & ~std::size_t{3}; }
    bool atEnd() const { return offset_ >= bytes_.size(); }

private:
    const std::uint8_t* take(std::size_t n) {
        // A truncated resource throws here rather than reading beyond the vector.
        if (offset_ + n > bytes_.size()) throw std::runtime_error("template ends early");
        const std::uint8_t* at = bytes_.data() + offset_;
        offset_ += n;
        return at;
    }
    // Refers to the caller's vector, which must outlive the reader.
    const std::vector<std::uint8_t>& bytes_;
    std::size_t offset_ = 0;
};

struct Control {
    std::string windowClass;  // "#128" Button, "#130" Static, "#131" ListBox
    int id;
    std::string text;
    short x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t exStyle;
    // Defaulted equality lets ElementsAre compare whole controls in one check.
    bool operator==(const Control&) const = default;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a control in failure
// messages.
void PrintTo(const Control& c, std::ostream* os) {
    *os << c.windowClass << " id " << c.id << " \"" << c.text << "\" at " << c.x << "," << c.y << " size " << c.cx
        << "x" << c.cy << " style 0x" << std::hex << c.style << " ex 0x" << c.exStyle << std::dec;
}

struct Dialog {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, windowClass, caption, font;
    int pointSize = 0;
    std::vector<Control> controls;
};

// Reads in stored order: the header, the font block when present, then exactly count control
// records, each starting on a 4-byte boundary.
Dialog readDialog(const std::vector<std::uint8_t>& bytes) {
    TemplateReader in(bytes);
    Dialog d;
    // An extended template opens with version 1 and signature 0xFFFF, while a plain one opens with
    // its style, and the two store style and extended style in opposite order.
    const bool extended = bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
    if (extended) {
        in.dword();  // version and signature
        in.dword();  // help id
        d.exStyle = in.dword();
        d.style = in.dword();
    } else {
        d.style = in.dword();
        d.exStyle = in.dword();
    }
    const int count = in.word();
    d.x = in.shortValue(), d.y = in.shortValue(), d.cx = in.shortValue(), d.cy = in.shortValue();
    d.menu = in.nameOrOrdinal();
    d.windowClass = in.nameOrOrdinal();
    d.caption = in.text();
    // Without DS_SETFONT there is no font block, so pointSize stays 0 and font stays empty.
    if (d.style & DS_SETFONT) {
        d.pointSize = in.word();
        if (extended) in.word(), in.word();  // weight, italic and charset
        d.font = in.text();
    }
    for (int i = 0; i < count; ++i) {
        in.alignToDword();
        Control c{};
        if (extended) {
            in.dword();  // help id
            c.exStyle = in.dword();
            c.style = in.dword();
        } else {
            c.style = in.dword();
            c.exStyle = in.dword();
        }
        c.x = in.shortValue(), c.y = in.shortValue(), c.cx = in.shortValue(), c.cy = in.shortValue();
        // An extended id is 32 bits and a plain one 16 bits read signed, so -1 comes back as -1
        // from both forms.
        c.id = extended ? static_cast<int>(in.dword()) : in.shortValue();
        c.windowClass = in.nameOrOrdinal();
        c.text = in.nameOrOrdinal();
        const std::uint16_t extra = in.word();
        for (std::uint16_t skip = 0; skip < extra; ++skip) in.word();
        in.alignToDword();
        d.controls.push_back(c);
    }
    return d;
}

class ResourcesTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp skips the body of every test in the fixture when the executable could not
    // be loaded.
    void SetUp() override { ASSERT_NE(module_.get(), nullptr) << "cannot open " << g_exePath; }
    Module module_;
};

TEST_F(ResourcesTest, MainDialogTemplate) {
    const std::vector<std::uint8_t> bytes = module_.resource(RT_DIALOG, IDD_VESMAREL_DIALOG);
    ASSERT_FALSE(bytes.empty());
    // Byte 2 is the low byte of the signature word, which is 0xFF only in the extended form.
    ASSERT_EQ(bytes[2], 0xFF) << "an extended template";
    const Dialog d = readDialog(bytes);
    EXPECT_EQ(d.style, 0x90C800C0u);  // popup, visible, caption, system menu, modal frame, font
    EXPECT_EQ(d.exStyle, static_cast<std::uint32_t>(WS_EX_APPWINDOW));
    EXPECT_EQ(d.caption, "VesmarelX1");
    EXPECT_EQ(d.font, "MS Sans Serif");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.menu, "");
    EXPECT_EQ(d.windowClass, "");
    EXPECT_EQ((std::vector<short>{d.x, d.y, d.cx, d.cy}), (std::vector<short>{0, 0, 320, 156}));
    const std::uint32_t child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    // ElementsAre checks both the count and the order, and the order is the one in which the
    // template lists its controls.
    EXPECT_THAT(
        d.controls,
        ::testing::ElementsAre(
            Control{"#128", IDOK, "OK", 260, 7, 50, 14, child | BS_DEFPUSHBUTTON, 0},
            Control{"#128", IDCANCEL, "Cancel", 260, 23, 50, 14, child | BS_PUSHBUTTON, 0},
            Control{"#131", IDC_ROOM_LIST, "", 5, 5, 125, 145,
                    child | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_NOINTEGRALHEIGHT, 0},
            Control{"#128", IDC_UPDATE_OUTSIDE, "Update Outside Rooms", 135, 20, 110, 10, child | BS_AUTOCHECKBOX, 0},
            Control{"#128", IDC_LIGHT_STATICS, "Light Statics", 135, 5, 110, 10, child | BS_AUTOCHECKBOX, 0}));
}

TEST_F(ResourcesTest, AboutBoxTemplate) {
    const std::vector<std::uint8_t> bytes = module_.resource(RT_DIALOG, IDD_ABOUTBOX);
    ASSERT_FALSE(bytes.empty());
    // The about box is a plain template, so readDialog takes its other branch.
    ASSERT_NE(bytes[2], 0xFF) << "a plain template";
    const Dialog d = readDialog(bytes);
    EXPECT_EQ(d.style, 0x80C800C0u);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.caption, "About Vesmarel");
    EXPECT_EQ(d.font, "MS Sans Serif");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ((std::vector<short>{d.x, d.y, d.cx, d.cy}), (std::vector<short>{0, 0, 235, 55}));
    const std::uint32_t child = WS_CHILD | WS_VISIBLE;
    // The icon static names its image by ordinal, which nameOrOrdinal renders as "#128".
    EXPECT_THAT(d.controls,
                ::testing::ElementsAre(
                    Control{"#130", -1, "#128", 11, 17, 20, 20, child | SS_ICON, 0},
                    Control{"#130", -1, "Vesmarel Version 1.0", 40, 10, 119, 8, child | WS_GROUP | SS_NOPREFIX, 0},
                    Control{"#128", IDOK, "OK", 178, 7, 50, 14, child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0}));
}

TEST_F(ResourcesTest, AboutItemText) {
    char text[64] = {};
    // LoadStringA returns the number of characters copied, excluding the terminating zero: 18 for
    // "&About Vesmarel...".
    EXPECT_EQ(::LoadStringA(module_.get(), IDS_ABOUTBOX, text, sizeof text), 18);
    EXPECT_STREQ(text, "&About Vesmarel...");
}

#pragma pack(push, 2)
// With packing at 2 the entry takes 14 bytes with id right after bytes, matching the group's
// layout; default alignment would pad it to 16.
struct IconDirEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ResourcesTest, IconHasTwoSixteenColourImages) {
    const std::vector<std::uint8_t> group = module_.resource(RT_GROUP_ICON, IDR_MAINFRAME);
    ASSERT_GE(group.size(), 6u);
    WORD header[3];
    // The 6-byte header holds three words: reserved, type and image count.
    std::memcpy(header, group.data(), sizeof header);
    ASSERT_EQ(header[1], 1) << "an icon group";
    ASSERT_EQ(header[2], 2) << "images";
    // Two 14-byte entries follow the 6-byte header, 34 bytes in all, so an extra image or trailing
    // bytes fail here.
    ASSERT_EQ(group.size(), 6 + 2 * sizeof(IconDirEntry));
    for (int i = 0; i < 2; ++i) {
        IconDirEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        // The group must list the 32-pixel image first and the 16-pixel one second.
        const int size = i == 0 ? 32 : 16;
        EXPECT_EQ(entry.width, size);
        EXPECT_EQ(entry.height, size);
        EXPECT_EQ(entry.colourCount, 16);
        EXPECT_EQ(entry.bitCount, 4);
        const std::vector<std::uint8_t> image = module_.resource(RT_ICON, entry.id);
        ASSERT_EQ(image.size(), entry.bytes);
        BITMAPINFOHEADER bitmap;
        std::memcpy(&bitmap, image.data(), sizeof bitmap);
        EXPECT_EQ(bitmap.biWidth, size);
        EXPECT_EQ(bitmap.biHeight, 2 * size);  // colours and mask
        EXPECT_EQ(bitmap.biBitCount, 4);
    }
    // The icon that the dialogs load.
    EXPECT_NE(::LoadIconA(module_.get(), MAKEINTRESOURCEA(IDR_MAINFRAME)), nullptr);
}

class VersionBlock {
public:
    // The size query gives 0 when there is no version resource; on 0 or a failed read data_ is
    // cleared, so loaded() reports false.
    VersionBlock() {
        DWORD unused = 0;
        const DWORD size = ::GetFileVersionInfoSizeA(g_exePath.c_str(), &unused);
        data_.resize(size);
        if (size == 0 || !::GetFileVersionInfoA(g_exePath.c_str(), 0, size, data_.data())) data_.clear();
    }
    bool loaded() const { return !data_.empty(); }
    // Returns null when the path is absent; otherwise length receives the size that VerQueryValueA
    // reports for the value.
    const void* value(const std::string& path, UINT* length = nullptr) {
        void* at = nullptr;
        UINT size = 0;
        if (!::VerQueryValueA(data_.data(), path.c_str(), &at, &size)) return nullptr;
        if (length) *length = size;
        return at;
    }

private:
    std::vector<char> data_;
};

TEST(Version, FixedPart) {
    VersionBlock block;
    ASSERT_TRUE(block.loaded());
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block.value("\\"));
    ASSERT_NE(fixed, nullptr);
    // The high word of the MS half is the major number and the low word the minor, so 0x00010000
    // reads as 1.0, with both LS words 0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(block.value("\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 4u);
    // 0x0409 is U.S. English and 0x04B0 is code page 1200, and together they form the string block
    // name 040904B0 queried below.
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04B0);
}

struct VersionString {
    const char* name;
    const char* value;
};

class VersionStrings : public ::testing::TestWithParam<VersionString> {};

TEST_P(VersionStrings, Value) {
    VersionBlock block;
    ASSERT_TRUE(block.loaded());
    UINT length = 0;
    // Each parameter names one value inside that language and code page's string table.
    const void* text = block.value(std::string("\\StringFileInfo\\040904B0\\") + GetParam().name, &length);
    ASSERT_NE(text, nullptr) << GetParam().name;
    EXPECT_EQ(std::string(static_cast<const char*>(text)), GetParam().value);
}

// The name generator names each instance after the value it checks, such as
// Block040904B0/VersionStrings.Value/FileVersion.
INSTANTIATE_TEST_SUITE_P(Block040904B0, VersionStrings,
                         ::testing::Values(VersionString{"FileDescription", "Vesmarel"},
                                           VersionString{"InternalName", "Vesmarel"},
                                           VersionString{"ProductName", "Vesmarel"},
                                           VersionString{"FileVersion", "1.1"}, VersionString{"ProductVersion", "1.1"},
                                           VersionString{"Comments", ""}, VersionString{"CompanyName", ""},
                                           VersionString{"LegalTrademarks", ""}, VersionString{"PrivateBuild", ""},
                                           VersionString{"SpecialBuild", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourcesTest, ManifestTurnsOnVisualStylesAndDpiAwareness) {
    // Type 24 is the manifest resource type; if the resource is missing the string is empty and
    // both substring checks fail.
    const std::vector<std::uint8_t> bytes = module_.resource(MAKEINTRESOURCEA(24), 1);
    const std::string manifest(bytes.begin(), bytes.end());
    EXPECT_THAT(manifest, ::testing::HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_THAT(manifest, ::testing::HasSubstr(">true</dpiAware>"));
}

// The minimised dialog centres its icon with rounding toward zero, also
// when the client area is smaller than the icon.
struct IconOffsetCase {
    int client, icon, offset;
};

class MinimisedIcon : public ::testing::TestWithParam<IconOffsetCase> {};

TEST_P(MinimisedIcon, Offset) { EXPECT_EQ(centredIconOffset(GetParam().client, GetParam().icon), GetParam().offset); }

// Every expected value equals (client - icon + 1) / 2 truncated toward zero: 160 and 32 give 129 /
// 2 = 64, 29 gives -2 / 2 = -1, and 0 gives -31 / 2 = -15.
INSTANTIATE_TEST_SUITE_P(Cases, MinimisedIcon,
                         ::testing::Values(IconOffsetCase{160, 32, 64}, IconOffsetCase{33, 32, 1},
                                           IconOffsetCase{32, 32, 0}, IconOffsetCase{31, 32, 0},
                                           IconOffsetCase{30, 32, 0}, IconOffsetCase{29, 32, -1},
                                           IconOffsetCase{0, 32, -15}, IconOffsetCase{-3, 32, -17}));

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest first removes the gtest flags from argv, so exactly the program name and the
    // executable's path must remain.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_resources_test PATH-OF-vesmarel.exe\n");
        return 2;
    }
    g_exePath = argv[1];
    return RUN_ALL_TESTS();
}
