// Configuration file operations, natively.
#include "settings/config_file.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace {

// Implements the load's and the save's file operations with POSIX calls and gathers them in the
// table at the end, whose order must match the fields of ConfigFileOps. An open file travels as a
// void* holding its descriptor plus one, so descriptor 0 becomes 1 and null stays free to mean
// failure. Operations on an open file undo this with ToFd.
void* ToHandle(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1); }
int ToFd(void* file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

void* OpenRead(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : ToHandle(fd);
}

bool Size(void* file, uint64_t* size) {
    struct stat info;
    if (fstat(ToFd(file), &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool Read(void* file, void* data, uint32_t bytes) {
    char* at = static_cast<char*>(data);
    // A read may return fewer bytes than asked, so the loop goes on from there: 1000 of 4096
    // leaves 3096. End of file (0) fails like an error, so true means the whole count arrived.
    while (bytes > 0) {
        const ssize_t got = read(ToFd(file), at, bytes);
        if (got <= 0) return false;
        at += got;
        bytes -= static_cast<uint32_t>(got);
    }
    return true;
}

void* Create(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd < 0 ? nullptr : ToHandle(fd);
}

bool Write(void* file, const void* data, uint32_t bytes) {
    const char* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t put = write(ToFd(file), at, bytes);
        if (put <= 0) return false;
        at += put;
        bytes -= static_cast<uint32_t>(put);
    }
    return true;
}

bool Flush(void* file) { return fsync(ToFd(file)) == 0; }
void Close(void* file) { close(ToFd(file)); }
// rename puts the new file in place of an existing one in one step, so path never names a
// half-written configuration.
bool Replace(const char* from, const char* to) { return rename(from, to) == 0; }
void Remove(const char* path) { unlink(path); }
bool Exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}
void SleepMs(uint32_t milliseconds) { usleep(milliseconds * 1000); }
bool StartWorker(void (*work)(void*), void* context) {
    try {
        // Detached, since destroying a joinable std::thread would end the process.
        std::thread(work, context).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

const ConfigFileOps kPlatformConfigFileOps = {OpenRead, Size,  Read,    Create, Write,
                                              Flush,    Close, Replace, Remove,
                                              Exists,   SleepMs, StartWorker};
