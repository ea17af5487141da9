// A full disk in miniature for tests that write files: a file-size limit while the object lives.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace test_support {

// A file-size limit of `bytes` while the object lives: a write past it stores what fits and then
// fails with EFBIG, a full disk in miniature. SIGXFSZ is ignored meanwhile so the write fails
// rather than the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

}  // namespace test_support
