// Resources of module files: the version record read without loading the module, and
// strings of loaded modules.
#include "host/ElfSections.h"
#include "host/ResourceImage.h"
#include "support/BuildOutputs.h"
#include "support/HostFiles.h"
#include "support/HostModule.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/resource.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <vector>

using namespace winhost;

using lumo::test::IsMapped;
using lumo::test::ReadHostFile;

namespace {

std::string Output(const char* name) {
    return hosted::ToWindowsPath(lumo::test::BuildOutput(name));
}

std::vector<BYTE> VersionRecordOf(const std::string& path) {
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> record(size);
    if (size && !GetFileVersionInfoA(path.c_str(), 0, size, record.data()))
        record.clear();
    return record;
}

std::string Text(const std::vector<BYTE>& record, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueA(record.data(), path.c_str(), &value, &length))
        return "(none)";
    return std::string(static_cast<const char*>(value), length - 1);
}

} // namespace

TEST(Resources, TheModulesVersionIsReadWithoutLoadingIt) {
    std::vector<BYTE> record = VersionRecordOf(Output("RUZERAR.DLL"));
    ASSERT_FALSE(record.empty()) << GetLastError();
    EXPECT_FALSE(IsMapped("/RUZERAR.DLL"));
    EXPECT_EQ(GetModuleHandleA("RUZERAR.DLL"), nullptr);

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(record.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);
    // The project's version, 2.20.x.y.
    EXPECT_EQ(HIWORD(fixed.dwFileVersionMS), LUMO_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed.dwFileVersionMS), LUMO_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed.dwFileVersionLS), LUMO_VERSION_PATCH);
    EXPECT_EQ(LOWORD(fixed.dwFileVersionLS), LUMO_VERSION_TWEAK);
    EXPECT_EQ(HIWORD(fixed.dwFileVersionMS), 2);
    EXPECT_EQ(LOWORD(fixed.dwFileVersionMS), 20);
    EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);
    EXPECT_EQ(fixed.dwProductVersionLS, fixed.dwFileVersionLS);

    ASSERT_TRUE(VerQueryValueA(record.data(), "\\VarFileInfo\\Translation", &value, &length));
    WORD translation[2];
    std::memcpy(translation, value, 4);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);

    char version[32];
    std::snprintf(version, sizeof version, "%01d.%02d.%01d.%03d", LUMO_VERSION_MAJOR,
                  LUMO_VERSION_MINOR, LUMO_VERSION_PATCH, LUMO_VERSION_TWEAK);
    EXPECT_EQ(Text(record, "FileVersion"), version);
    EXPECT_EQ(Text(record, "productversion"), version);
    EXPECT_EQ(Text(record, "OriginalFilename"), "RUZERAR.DLL");
    EXPECT_EQ(Text(record, "InternalName"), "RUZERAR");
    EXPECT_EQ(Text(record, "ProductName"), "VELK LUMO Print Monitor");
    EXPECT_EQ(Text(record, "CompanyName"), "Velk Ruvozizivivudo");
    EXPECT_EQ(Text(record, "NoSuchText"), "(none)");
    EXPECT_FALSE(
        VerQueryValueA(record.data(), "\\StringFileInfo\\04070000\\ProductName", &value, &length));

    EXPECT_EQ(Text(VersionRecordOf(Output("ZELMONL.DLL")), "OriginalFilename"), "ZELMONL.DLL");
}

TEST(Resources, FilesWithoutAVersionRecord) {
    std::ofstream(*hosted::ToHostPath("C:\\plain.txt")) << "no module";
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {Output("libwinhost.so"), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"C:\\plain.txt", ERROR_BAD_EXE_FORMAT},
        {"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
        {"C:\\Windows", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        DWORD handle = 0;
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeA(c.path.c_str(), &handle), 0u) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST(Resources, StringsOfALoadedModule) {
    HMODULE language = LoadLibraryA(Output("ZELMONL.DLL").c_str());
    ASSERT_NE(language, nullptr) << GetLastError();
    char text[512];
    EXPECT_EQ(LoadStringA(language, 4110, text, sizeof text), 14);
    EXPECT_STREQ(text, "Select a Port.");
    ASSERT_GT(LoadStringA(language, 4114, text, sizeof text), 0);
    EXPECT_STREQ(text,
                 "A print dialog is open. \nClose the dialog, and then try uninstallation again.");
    ASSERT_GT(LoadStringA(language, 4130, text, sizeof text), 0);
    EXPECT_EQ(std::string(text).back(), ' '); // the trailing blank is part of the text
    EXPECT_EQ(LoadStringA(language, 4110, text, 7), 6);
    EXPECT_STREQ(text, "Select");
    EXPECT_EQ(LoadStringA(language, 9999, text, sizeof text), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_STREQ(text, "");
    FreeLibrary(language);
    // This test program carries no resources of its own.
    EXPECT_EQ(LoadStringA(nullptr, 1, text, sizeof text), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(Resources, DamagedModuleFilesNeverReadOutOfBounds) {
    std::string module = ReadHostFile(lumo::test::BuildOutput("ZELMONL.DLL"));
    ASSERT_GT(module.size(), 1000u);
    std::string section;
    ASSERT_EQ(host::ElfSectionOf(module, host::kResourceSection, &section), ERROR_SUCCESS);
    host::ResourceImage image;
    ASSERT_TRUE(image.Parse(section));
    ASSERT_NE(image.Find(host::kTypeString, 4110), nullptr);
    // Cut short anywhere, or with bytes changed, a file gives an error or a section,
    // never a read past its end (the sanitizer builds watch).
    for (size_t length = 0; length < module.size(); length += 1 + length / 16) {
        std::string cut = module.substr(0, length);
        std::string out;
        DWORD error = host::ElfSectionOf(cut, host::kResourceSection, &out);
        if (error == ERROR_SUCCESS)
            image.Parse(out);
    }
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        std::string changed = module;
        for (int k = 0; k < 4; ++k) {
            size_t at = random() % 64;
            if (k >= 2)
                at = module.size() - 1 - random() % std::min<size_t>(module.size(), 2048);
            changed[at] = static_cast<char>(random());
        }
        std::string out;
        if (host::ElfSectionOf(changed, host::kResourceSection, &out) == ERROR_SUCCESS)
            image.Parse(out);
    }
    for (size_t length = 0; length < section.size(); ++length)
        image.Parse(section.substr(0, length));
}

TEST(Resources, SectionRoundTrip) {
    std::map<std::pair<DWORD, DWORD>, std::string> entries = {{{host::kTypeString, 1}, "one"},
                                                              {{host::kTypeString, 65535}, ""},
                                                              {{host::kTypeDialog, 112}, "ab"}};
    host::ResourceImage image;
    ASSERT_TRUE(image.Parse(host::ResourceImage::Build(entries)));
    EXPECT_EQ(*image.Find(host::kTypeString, 1), "one");
    EXPECT_EQ(*image.Find(host::kTypeString, 65535), "");
    EXPECT_EQ(*image.Find(host::kTypeDialog, 112), "ab");
    EXPECT_EQ(image.Find(host::kTypeString, 2), nullptr);
    EXPECT_TRUE(image.HasType(host::kTypeDialog));
    EXPECT_FALSE(image.HasType(host::kTypeVersion));
    EXPECT_FALSE(image.Parse("LUMORSRX"));
}
