// Native side of the debug log, for the portable cores' tests and fuzzers.
#include "debug_log/debug_log_os.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_log_fd = -1;
}

namespace debug_log_os {

bool OpenLog(const char* path) {
    g_log_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return g_log_fd >= 0;
}

// An unbuffered write already survives a crash of the process, which is what
// the tests rely on; syncing the disk on every line would only slow them.
void WriteLog(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(g_log_fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void ShowMessage(const char* text, const char* caption) {
    fprintf(stderr, "[%s]\n%s\n", caption, text);
    fflush(stderr);
}

void SleepMs(unsigned milliseconds) {
    usleep(milliseconds * 1000u);
}

} // namespace debug_log_os
