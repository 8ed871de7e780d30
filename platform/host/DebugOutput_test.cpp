#include "support/ChildProcess.h"
#include "support/TestMachine.h"
#include "winhost/debug.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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
           static_cast<uint8_t>(buf[2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(buf[3])) << 24;
    text->assign(buf + 4, static_cast<size_t>(n - 4));
    return true;
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// A datagram socket bound at path, or -1.
int BoundSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    return fd;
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
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        std::string p, e;
        (void)winhost::hosted::OpenDebugWatcher(&p, &e);
        (void)!write(fds[1], p.data(), p.size());
        _exit(0); // dies without deregistering
    }
    close(fds[1]);
    std::string dead = ReadAll(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(dead.empty());
    int fd = winhost::hosted::OpenDebugWatcher(&path, &error);
    ASSERT_GE(fd, 0) << error;
    winhost::OutputDebugStringA("after the crash");
    uint32_t pid = 0;
    std::string text;
    ASSERT_TRUE(Receive(fd, &pid, &text));
    EXPECT_EQ(text, "after the crash");
    EXPECT_EQ(access(dead.c_str(), F_OK), -1);
    winhost::hosted::CloseDebugWatcher(fd, path);
}

TEST(DebugOutput, AnotherUserCanNeitherSendTheTextsElsewhereNorKeepWatchersOut) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "root's texts are those another user would send elsewhere";
    // A watcher of root's made the folder; another user then puts in a link to a socket
    // of root's that is no watcher, names that root's next watcher might take, and holds
    // the lock of the watchers (which every user takes), so that root's watcher waits out
    // its longest wait for it: 2 s of the machine's time.
    lumo::test::UseTimeScale(50);
    std::string first, error;
    int fd = winhost::hosted::OpenDebugWatcher(&first, &error);
    ASSERT_GE(fd, 0) << error;
    winhost::hosted::CloseDebugWatcher(fd, first);
    std::string folder = first.substr(0, first.rfind('/'));
    std::string elsewhere = lumo::test::MakeTempFolder("elsewhere") + "/root.sock";
    int other = BoundSocket(elsewhere);
    ASSERT_GE(other, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    int parent = getpid();
    int squatter = lumo::test::StartChild([&] {
        close(ready[0]);
        if (!lumo::test::BecomeOrdinaryUser())
            return 100;
        symlink(elsewhere.c_str(), (folder + "/planted.sock").c_str());
        for (const std::string& name :
             {std::to_string(parent) + ".sock", std::to_string(parent) + "-0.sock"})
            close(open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        int lock = open((folder + "/../dbgview.lock").c_str(), O_RDONLY);
        char held = lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        lumo::test::WaitToBeKilled();
    });
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    EXPECT_EQ(held, 'y');
    std::string path;
    fd = winhost::hosted::OpenDebugWatcher(&path, &error);
    lumo::test::KillChild(squatter);
    lumo::test::WaitChild(squatter);
    ASSERT_GE(fd, 0) << error;
    winhost::OutputDebugStringA("root's own text");
    uint32_t pid = 0;
    std::string text;
    ASSERT_TRUE(Receive(fd, &pid, &text));
    EXPECT_EQ(text, "root's own text");
    // Every watcher had it when the call returned; the socket behind the link had nothing.
    char buffer[64];
    EXPECT_LT(recv(other, buffer, sizeof buffer, MSG_DONTWAIT), 0);
    winhost::hosted::CloseDebugWatcher(fd, path);
    close(other);
}
