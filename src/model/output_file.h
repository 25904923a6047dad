#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace kinemap {

// Outcome of writing one output.
struct OutputStatus {
    bool ok = true;
    // When not ok, the system's error number of the failure (errno), 0 when the stream
    // gave no reason.
    int error = 0;
};

// Writes one output file through write, so that no partial file is ever left at path:
// the text goes to a new file in path's directory (".kinemap-PID-N.tmp"), which is
// renamed over path only when every write and the closing succeeded, and removed
// otherwise. A path that exists and is not a regular file (a device such as /dev/null or
// /dev/full, a pipe, a symbolic link, a directory) is written in place instead, since
// renaming would replace the thing itself; a directory then fails to open. write is not
// called when nothing could be opened; an exception from write removes the temporary
// file and goes on. The new file has the mode a new file gets (0666 less the umask),
// whatever the mode of the one it replaces.
OutputStatus writeOutputFile(const std::string& path,
                             const std::function<void(std::ostream&)>& write);

// Writes through write to out (standard output) and flushes it; fails when the stream
// fails (a full device, a closed descriptor), with errno as the reason.
OutputStatus writeOutputStream(std::ostream& out, const std::function<void(std::ostream&)>& write);

// The system's text for an output failure: strerror of its error, or "write error" when
// it has none.
std::string outputFailureReason(const OutputStatus& status);

}  // namespace kinemap
