// An output file that replaces its target only once it is complete: a regular file (new, or
// existing, also behind a symlink) is written under a temporary name beside the target and
// renamed onto it at the end, so a failed run leaves whatever was there. Standard output and
// devices or pipes (/dev/null, a FIFO) are written in place. Header-only: every tools/*.cpp is
// a program. Provides: OutputFile, openOutput, commitOutput, abandonOutput. Depends on: POSIX.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct OutputFile {
    std::string path;       // as given, for messages
    std::string finalPath;  // where the file goes (a symlink's target); empty when in place
    std::string tempPath;   // written until the commit
    FILE* file = nullptr;   // open stream; null when not open
    bool standardOutput = false;
    bool seekable = false;  // the header can be rewritten once the length is known
};

// Opens path for writing; false with a reason. "-" is standard output.
inline bool openOutput(OutputFile& output, const std::string& path, std::string& reason) {
    output = OutputFile{};
    output.path = path;
    if (path == "-") {
        output.file = stdout;
        output.standardOutput = true;
    } else {
        struct stat status;
        bool exists = stat(path.c_str(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode)) return reason = std::strerror(EISDIR), false;
        if (exists && !S_ISREG(status.st_mode)) {
            output.file = std::fopen(path.c_str(), "wb");
            if (!output.file) return reason = std::strerror(errno), false;
        } else {
            if (exists) {
                char resolved[PATH_MAX];
                if (!realpath(path.c_str(), resolved)) return reason = std::strerror(errno), false;
                output.finalPath = resolved;
            } else {
                output.finalPath = path;
            }
            size_t slash = output.finalPath.rfind('/');
            std::string directory =
                slash == std::string::npos ? "" : output.finalPath.substr(0, slash + 1);
            std::string name = output.finalPath.substr(slash == std::string::npos ? 0 : slash + 1);
            output.tempPath = directory + "." + name + ".partial-XXXXXX";
            int descriptor = mkstemp(output.tempPath.data());
            if (descriptor < 0) return reason = std::strerror(errno), false;
            // A replaced file keeps its permissions; a new one gets what the umask allows.
            mode_t mask = umask(0);
            umask(mask);
            fchmod(descriptor, exists ? status.st_mode & 07777 : 0666 & ~mask);
            output.file = fdopen(descriptor, "wb");
            if (!output.file) {
                reason = std::strerror(errno);
                close(descriptor);
                unlink(output.tempPath.c_str());
                return false;
            }
        }
    }
    output.seekable = lseek(fileno(output.file), 0, SEEK_CUR) >= 0;
    return true;
}

// Flushes, closes and puts the file in place; false with a reason (the target is then untouched).
inline bool commitOutput(OutputFile& output, std::string& reason) {
    if (!output.file) return true;
    int error = std::ferror(output.file) ? EIO : 0;
    int closed = output.standardOutput ? std::fflush(output.file) : std::fclose(output.file);
    if (closed != 0 && !error) error = errno ? errno : EIO;
    output.file = nullptr;
    if (!error && !output.tempPath.empty() &&
        std::rename(output.tempPath.c_str(), output.finalPath.c_str()) != 0)
        error = errno;
    if (error) {
        if (!output.tempPath.empty()) unlink(output.tempPath.c_str());
        reason = std::strerror(error);
    }
    output.tempPath.clear();
    return !error;
}

// Closes and removes what was written under the temporary name; the target stays as it was.
inline void abandonOutput(OutputFile& output) {
    if (output.file && !output.standardOutput) std::fclose(output.file);
    output.file = nullptr;
    if (!output.tempPath.empty()) unlink(output.tempPath.c_str());
    output.tempPath.clear();
}
