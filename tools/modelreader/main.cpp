// vavoziri-modelreader: reads one model file for the application, in a process of its own, so
// that a file that crashes the model library or makes it take all memory or time stops only this
// program. The application starts it with an argument vector:
//
//   vavoziri-modelreader --memory-mb N --cpu-seconds N --file PATH
//   vavoziri-modelreader --memory-mb N --cpu-seconds N --stdin NAME   (the bytes on standard
//                                                                      input; NAME tells the
//                                                                      format)
//   vavoziri-modelreader --memory-mb N --cpu-seconds N --stdin NAME --input PATH
//                                                     (the bytes of PATH, and no other file)
//   vavoziri-modelreader --spare  (started ahead of its model: it writes kModelReaderReady, then
//                                  takes the options above from a header on standard input,
//                                  and the model's bytes after it)
//
// and reads the answer (scene/ModelAnswer.h) from its standard output. Limits come first, before
// any byte of the model is looked at (Sandbox.h). --exceed-for-test memory|time|network makes it
// overrun its limits on purpose, for the tests of the application's side.
#include "Sandbox.h"
#include "SceneConversion.h"

#include "scene/ModelAnswer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vv;
using namespace vv::modelreader;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = 5;

bool number(const char *text, unsigned &out) {
    const std::string_view s(text);
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size() && out > 0;
}

bool writeAll(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The bytes of a descriptor. A file (the application hands a file on disk over as standard
// input) is mapped: its pages come straight from the page cache, filled in one go, with no copy.
// Anything else goes into a block grown by realloc: the C library maps a large block apart and
// grows it by moving its pages, where a string would copy a large model about twice over into
// freshly faulted pages.
class Input {
public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input() {
        if (mapped_)
            ::munmap(data_, size_);
        else
            std::free(data_);
    }

    std::string_view bytes() const { return {data_, size_}; }

    void readAll(int fd) {
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void *at =
                ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = static_cast<char *>(at);
                size_ = size_t(info.st_size);
                mapped_ = true;
                return;
            }
        }
        for (;;) {
            if (size_ == capacity_) {
                const size_t capacity = std::max<size_t>(capacity_ * 2, 1 << 20);
                char *grown = static_cast<char *>(std::realloc(data_, capacity));
                if (!grown)
                    ::_exit(kModelReaderOutOfMemory);
                data_ = grown;
                capacity_ = capacity;
            }
            const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            size_ += size_t(n);
        }
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool mapped_ = false;
};

// Overruns a limit on purpose; "network" answers whether a socket could be made.
[[noreturn]] void exceed(std::string_view what) {
    if (what == "network") {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const std::string answer =
            fd >= 0 ? "a socket was made" : std::string("no socket: ") + std::strerror(errno);
        ::_exit(writeAll(encodeModelFailure(answer)) ? 0 : kExitWriteFailed);
    }
    if (what == "memory") {
        std::vector<char *> taken;
        for (;;) {
            char *block = new char[64 << 20];
            std::memset(block, 1, 64 << 20);
            taken.push_back(block);
        }
    }
    volatile unsigned long spin = 0;
    for (;;)
        spin = spin + 1;
}

int usage() {
    std::fprintf(stderr, "usage: vavoziri-modelreader --memory-mb N --cpu-seconds N "
                         "(--file PATH | --stdin NAME [--input PATH])\n");
    return kExitUsage;
}

struct Options {
    unsigned memory = 0, seconds = 0;
    const char *file = nullptr;
    const char *name = nullptr;
    const char *input = nullptr;
    const char *exceedWhat = nullptr;
};

// The options come in pairs, from the command line or from a spare's header.
bool parse(const std::vector<const char *> &words, Options &o) {
    if (words.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string_view option(words[i]);
        const char *value = words[i + 1];
        if (option == "--memory-mb" && number(value, o.memory))
            continue;
        if (option == "--cpu-seconds" && number(value, o.seconds))
            continue;
        if (option == "--file")
            o.file = value;
        else if (option == "--stdin")
            o.name = value;
        else if (option == "--input")
            o.input = value;
        else if (option == "--exceed-for-test")
            o.exceedWhat = value;
        else
            return false;
    }
    return o.memory && o.seconds && (o.file == nullptr) != (o.name == nullptr) &&
           (o.input == nullptr || o.name != nullptr);
}

// A spare's header: its options as words, each ended by a zero byte, and an empty word after the
// last. It is read a byte at a time so that not one byte of the model after it is taken before
// the limits are in force.
class Header {
public:
    enum class Outcome { Read, Nothing, Malformed };

    Outcome read(int fd) {
        std::string word;
        for (;;) {
            char c;
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return bytes_ == 0 ? Outcome::Nothing : Outcome::Malformed;
            if (++bytes_ > kModelReaderHeaderLimit)
                return Outcome::Malformed;
            if (c != '\0') {
                word.push_back(c);
                continue;
            }
            if (word.empty())
                return Outcome::Read;
            if (words_.size() == kMaxWords)
                return Outcome::Malformed;
            words_.push_back(std::move(word));
            word.clear();
        }
    }

    std::vector<const char *> words() const {
        std::vector<const char *> out;
        for (const std::string &w : words_)
            out.push_back(w.c_str());
        return out;
    }

private:
    static constexpr size_t kMaxWords = 16;
    std::vector<std::string> words_;
    size_t bytes_ = 0;
};

int refuseHeader() {
    std::fprintf(stderr, "vavoziri-modelreader: malformed header on standard input\n");
    return kExitUsage;
}

int serve(const Options &o) {
    std::set_new_handler([] { ::_exit(kModelReaderOutOfMemory); });
    if (!enterSandbox(o.memory, o.seconds))
        return kModelReaderNoLimits;
    if (o.exceedWhat)
        exceed(o.exceedWhat);

    ModelAnswerWriter out(
        [](const char *data, size_t size) { return writeAll(std::string_view(data, size)); });
    if (o.file) {
        readFile(o.file, out);
    } else {
        const int fd = o.input ? ::open(o.input, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
        if (fd < 0) {
            out.failure(std::string("cannot open the model: ") + std::strerror(errno));
        } else {
            Input input;
            input.readAll(fd);
            readBytes(input.bytes(), o.name, out);
        }
    }
    return out.finish() ? 0 : kExitWriteFailed;
}

// Started ahead of its model: the libraries are loaded while nothing is asked yet. It says it is
// ready, then waits for its header; only then does it take its limits and read.
int spare() {
    if (!writeAll(std::string(kModelReaderReady)))
        return kExitWriteFailed;
    Header header;
    switch (header.read(STDIN_FILENO)) {
    case Header::Outcome::Nothing:
        return 0; // not needed after all
    case Header::Outcome::Malformed:
        return refuseHeader();
    case Header::Outcome::Read:
        break;
    }
    Options o;
    if (!parse(header.words(), o))
        return usage();
    return serve(o);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--spare")
        return spare();
    Options o;
    if (!parse(std::vector<const char *>(argv + 1, argv + argc), o))
        return usage();
    return serve(o);
}
