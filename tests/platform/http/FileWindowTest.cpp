// A mapped file that shrinks under its reader: the reader survives and its socket is shut, while
// a bus error outside a reading still ends the process.
#include "platform/http/FileWindow.h"

#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace vv::http;

namespace {

// A file of `pages` pages, each filled with its number plus one, open for reading.
struct PagedFile {
    QTemporaryDir dir;
    std::string path = dir.filePath("pages").toStdString();
    long page = ::sysconf(_SC_PAGESIZE);
    int fd = -1;
    explicit PagedFile(int pages) {
        int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int i = 0; i < pages; ++i) {
            std::string bytes(size_t(page), char(i + 1));
            EXPECT_EQ(::write(out, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        }
        ::close(out);
        fd = ::open(path.c_str(), O_RDONLY);
    }
    ~PagedFile() { ::close(fd); }
    void shrinkTo(long bytes) const { ASSERT_EQ(::truncate(path.c_str(), bytes), 0); }
};

struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~SocketPair() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

} // namespace

TEST(FileWindow, APageCutOffByTheFileShrinkingReadsAsZerosAndShutsTheReadersSocket) {
    PagedFile file(4);
    FileWindow window;
    // A window that starts inside a page: the first page is mapped too, but data() is the offset.
    ASSERT_TRUE(window.map(file.fd, uint64_t(file.page) + 10, size_t(3 * file.page - 10)));
    ASSERT_EQ(window.size(), size_t(3 * file.page - 10));
    EXPECT_EQ(window.data()[0], 2);
    EXPECT_EQ(window.data()[file.page], 3);

    file.shrinkTo(2 * file.page);
    SocketPair sockets;
    {
        FileWindow::Reading reading(window, sockets.ends[0]);
        EXPECT_EQ(window.data()[file.page - 11], 2) << "a page the file still has";
        EXPECT_FALSE(reading.faulted());
        EXPECT_EQ(window.data()[file.page - 10], 0) << "a page past the new end, read before";
        EXPECT_TRUE(reading.faulted());
        EXPECT_EQ(window.data()[2 * file.page - 10], 0) << "and one never read";
    }
    EXPECT_EQ(::send(sockets.ends[0], "x", 1, MSG_NOSIGNAL), -1);
    EXPECT_EQ(errno, EPIPE);
    char byte;
    EXPECT_EQ(::recv(sockets.ends[1], &byte, 1, 0), 0) << "the other end reads the end";

    // The next reading starts clean, and a page that was already replaced stays zeros.
    SocketPair other;
    FileWindow::Reading again(window, other.ends[0]);
    EXPECT_EQ(window.data()[file.page - 10], 0);
    EXPECT_FALSE(again.faulted());
    EXPECT_EQ(::send(other.ends[0], "x", 1, MSG_NOSIGNAL), 1);
}

TEST(FileWindowDeathTest, ABusErrorOutsideAReadingStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PagedFile file(2);
    FileWindow window;
    ASSERT_TRUE(window.map(file.fd, 0, size_t(2 * file.page)));
    file.shrinkTo(file.page);
    SocketPair sockets;
    {
        FileWindow::Reading reading(window, sockets.ends[0]);
        EXPECT_EQ(window.data()[file.page], 0);
        EXPECT_TRUE(reading.faulted());
    }
    // A fresh window over the shrunk file: its second page is gone and nothing reads it guarded.
    FileWindow unguarded;
    ASSERT_TRUE(unguarded.map(file.fd, 0, size_t(2 * file.page)));
    EXPECT_DEATH(
        {
            volatile char c = unguarded.data()[file.page];
            (void)c;
        },
        "");
}
