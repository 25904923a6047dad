/*
 * Writes outputs through a caller's function and reports failures as errno values. A regular or
 * new file is built under a temporary name and renamed into place; other existing things, and
 * streams already open, are written directly.
 */
#include "model/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

namespace kinemap {

namespace {

// Opens path (replacing what is there), lets write fill it and closes it.
OutputStatus writeInPlace(const std::string& path,
                          const std::function<void(std::ostream&)>& write) {
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return {false, errno};
    write(out);
    if (!out) return {false, errno};
    errno = 0;
    out.close();
    if (!out) return {false, errno};
    return {};
}

}  // namespace

OutputStatus writeOutputFile(const std::string& path,
                             const std::function<void(std::ostream&)>& write) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Looks at the path itself without following a symbolic link, so a link counts as not regular
    // and is written through rather than replaced.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) return writeInPlace(path, write);

    // A name no other output of this process uses, and that no other process makes.
    static unsigned serial = 0;
    const fs::path target(path);
    // Staying in the target's directory keeps the rename within one file system. A bare file name
    // has an empty parent path, which puts the temporary file in the current directory.
    const fs::path temporary = target.parent_path() / (".kinemap-" + std::to_string(::getpid()) +
                                                       "-" + std::to_string(serial++) + ".tmp");
    errno = 0;
    std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return {false, errno};
    // The reason is passed by value, so errno is read before the removal can change it.
    const auto failure = [&temporary](int reason) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return OutputStatus{false, reason};
    };
    try {
        write(out);
    } catch (...) {
        // Running out of memory half way leaves no temporary file either.
        out.close();
        failure(0);
        throw;
    }
    if (!out) return failure(errno);
    errno = 0;
    // Closing writes out what is still buffered, so a full disk may show only here; the rename has
    // to wait for this check.
    out.close();
    if (!out) return failure(errno);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return failure(errno);
    return {};
}

OutputStatus writeOutputStream(std::ostream& out, const std::function<void(std::ostream&)>& write) {
    errno = 0;
    write(out);
    // Without the flush, text still in the buffer could fail after success was reported.
    out.flush();
    if (!out) return {false, errno};
    return {};
}

std::string outputFailureReason(const OutputStatus& status) {
    return status.error != 0 ? std::strerror(status.error) : "write error";
}

}  // namespace kinemap
