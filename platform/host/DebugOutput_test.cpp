#include "winhost/debug.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Receives one datagram of the watcher: the sender's process id and the text.
bool Receive(int fd, uint32_t* pid, std::string* text) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1)
        return false;
    char buf[8192];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 4)
        return false;
    *pid = static_cast<uint8_t>(buf[0]) | static_cast<uint8_t>(buf[1]) << 8 |
           static_cast<uint8_t>(buf[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(buf[3])) << 24;
    text->assign(buf + 4, static_cast<size_t>(n - 4));
    return true;
}

} // namespace

TEST(DebugOutput, AWatcherSeesTheTextsOfOtherProcesses) {
    std::string path, error;
    int fd = winhost::hosted::OpenDebugWatcher(&path, &error);
    ASSERT_GE(fd, 0) << error;
    pid_t child = fork();
    if (child == 0) {
        winhost::OutputDebugStringA("PMC:I:from the child\n");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    uint32_t pid = 0;
    std::string text;
    ASSERT_TRUE(Receive(fd, &pid, &text));
    EXPECT_EQ(pid, static_cast<uint32_t>(child));
    EXPECT_EQ(text, "PMC:I:from the child\n");
    winhost::hosted::CloseDebugWatcher(fd, path);
}

TEST(DebugOutput, AWatcherThatDiedIsForgottenByTheNextOne) {
    std::string path, error;
    pid_t child = fork();
    if (child == 0) {
        std::string p, e;
        (void)winhost::hosted::OpenDebugWatcher(&p, &e);
        _exit(0); // dies without deregistering
    }
    int status = 0;
    waitpid(child, &status, 0);
    int fd = winhost::hosted::OpenDebugWatcher(&path, &error);
    ASSERT_GE(fd, 0) << error;
    winhost::OutputDebugStringA("after the crash");
    uint32_t pid = 0;
    std::string text;
    ASSERT_TRUE(Receive(fd, &pid, &text));
    EXPECT_EQ(text, "after the crash");
    EXPECT_EQ(access((path.substr(0, path.rfind('/')) + "/" + std::to_string(child) + ".sock").c_str(), F_OK), -1);
    winhost::hosted::CloseDebugWatcher(fd, path);
}
