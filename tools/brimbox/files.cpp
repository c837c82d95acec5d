#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace brimbox_cli {

namespace {

std::string reason(int error) { return std::strerror(error); }

} // namespace

std::vector<uint8_t> read_whole_file(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure(exit_input, "cannot read " + path + ": " + reason(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        throw Failure(exit_input, "cannot read " + path + ": " + reason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        throw Failure(exit_input, "cannot read " + path + ": " +
                                      (S_ISDIR(info.st_mode) ? reason(EISDIR) : "not a regular file"));
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : EIO;
            close(fd);
            throw Failure(exit_input, "cannot read " + path + ": " + reason(error));
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return bytes;
}

void write_file_atomically(const std::string& path, const uint8_t* data, size_t size)
{
    // The temporary lies in the target's directory so that the rename cannot cross file systems.
    std::string temporary = path + ".partial-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw Failure(exit_output, "cannot write " + path + ": " + reason(errno));

    auto give_up = [&](int error) {
        close(fd);
        unlink(temporary.c_str());
        throw Failure(exit_output, "cannot write " + path + ": " + reason(error));
    };
    // mkstemp makes the file private; give it the permissions a plain new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) give_up(errno);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) give_up(put < 0 ? errno : EIO);
        done += static_cast<size_t>(put);
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        throw Failure(exit_output, "cannot write " + path + ": " + reason(error));
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        throw Failure(exit_output, "cannot write " + path + ": " + reason(error));
    }
}

} // namespace brimbox_cli
