#include "foundation/Log.h"
#include "foundation/LogBlock.h"
#include "foundation/Reg.h"
#include "monitor/PMWin32API.h"
#include "support/LogCapture.h"
#include "winhost/hosted.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

using PmDll::Api::PMWin32API;
using Zorvik::System::Reg;

namespace {

std::string ReadLogFile() {
    std::ifstream in(*winhost::hosted::ToHostPath("C:\\Windows\\System32\\RUZERAR.LOG"),
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(InitializeLogging, LevelsAndFilesComeFromTheSettingsKey) {
    const std::string path = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
    Reg settings("HKEY_LOCAL_MACHINE\\" + path + "\\Settings");
    settings.SetDWORD("DbgViewLevel", 1);
    settings.SetDWORD("DbgFileLevel", 2);
    lumo::test::LogCapture capture;
    PMWin32API::InitializeLogging(path);

    // Level 1 on the debugger output: the start-up traces go to the file only.
    EXPECT_FALSE(capture.Contains("Aplication GUID"));
    std::string file = ReadLogFile();
    EXPECT_NE(file.find("PMC:T:PMWin32API::InitializeLogging - Aplication GUID "
                        "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835"),
              std::string::npos)
        << file;
    EXPECT_NE(
        file.find("DbgViewLevel: 1, DbgFileLevel: 2 "
                  "'C:\\Windows\\System32\\RUZERAR.LOG' 'C:\\Windows\\System32\\RUZERAR.BAC'"),
        std::string::npos)
        << file;
    // The module line: path, empty text, version 2.20.x.yyy, time stamp, system 2,5,1,2,0.
    std::regex moduleLine(
        R"(Dll '[^']+' \(\), Version: '2\.20\.\d\.\d{3}','\d{6},\d{6}', OS: '2,5,1,2,0')");
    EXPECT_TRUE(std::regex_search(file, moduleLine)) << file;
}

TEST(InitializeLogging, TheVariantBelowTheSoftwareKeyIsPMT) {
    lumo::test::LogCapture capture;
    PMWin32API::InitializeLogging(
        "Software\\Dorsa\\LUMO Print Monitor\\Monitors\\Standard TCP/IP Port");
    Zorvik::Util::Log::Instance().SetLevels(2, 0);
    Zorvik::Util::GlobalLogBlock().Write_I("x");
    EXPECT_TRUE(capture.Contains("PMT:I:x")) << capture.Dump();
    // Missing levels read as 0: the file level is 0, so no file is written.
    EXPECT_EQ(ReadLogFile(), "");
}
