/*
 * Reads a regular file whole, and writes output through a temporary file that a rename puts in
 * place. A writer constructs an AtomicFile, calls write() as often as needed and ends with
 * commit(), which closes the file before renaming it; without commit() the destructor deletes the
 * temporary. The temporary's name is also kept in a global buffer for the signal handler, which
 * has room for one file at a time.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "failure.h"

namespace brimbox_cli {

namespace {

std::string reason(int error) { return std::strerror(error); }

// The temporary file in the making, for the signal handler: one at a time.
char pending_temporary[4096];
volatile std::sig_atomic_t pending = 0;

// Makes only calls that are allowed in a signal handler. Restoring the default action and raising
// the signal again lets the parent process see the true cause of death.
extern "C" void remove_pending_and_stop(int signal)
{
    if (pending) unlink(pending_temporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void watch_for_interruption(const std::string& temporary)
{
    // A longer path is not covered on interruption; the destructor still removes the file.
    if (temporary.size() >= sizeof pending_temporary) return;
    std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
    // Set only after the copy, so the handler does not find a half-written name.
    pending = 1;
    static const bool installed = [] {
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            if (std::signal(s, remove_pending_and_stop) == SIG_IGN) std::signal(s, SIG_IGN); // keep nohup's choice
        return true;
    }();
    (void)installed;
}

} // namespace

std::vector<uint8_t> read_whole_file(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure(exit_input, "cannot read " + path + ": " + reason(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // close() may overwrite errno, so it is saved first.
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
        // Zero bytes before the expected size means the file shrank meanwhile; that is reported as
        // EIO.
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

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".partial-XXXXXX")
{
    // The temporary lies in the target's directory so that the rename cannot cross file systems.
    fd_ = mkstemp(temporary_.data());
    if (fd_ < 0) throw Failure(exit_output, "cannot write " + path_ + ": " + reason(errno));
    watch_for_interruption(temporary_);
    // mkstemp makes the file private; give it the permissions a plain new file would get.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) fail(errno);
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) unlink(temporary_.c_str());
    pending = 0;
}

void AtomicFile::fail(int error)
{
    throw Failure(exit_output, "cannot write " + path_ + ": " + reason(error));
}

void AtomicFile::write(const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd_, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail(put < 0 ? errno : EIO);
        done += static_cast<size_t>(put);
    }
}

void AtomicFile::close()
{
    if (fd_ < 0) return;
    const int result = ::close(fd_);
    // Cleared before a failure is thrown, so the destructor does not close the descriptor twice.
    fd_ = -1;
    if (result != 0) fail(errno);
}

void AtomicFile::commit()
{
    // Closing can report a late write error, which must come before the target is replaced.
    close();
    if (rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
    committed_ = true;
    pending = 0;
}

void write_file_atomically(const std::string& path, const uint8_t* data, size_t size)
{
    AtomicFile file(path);
    file.write(data, size);
    file.commit();
}

} // namespace brimbox_cli
