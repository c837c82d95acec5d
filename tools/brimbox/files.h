// Whole-file reads and writes. A write goes to a temporary file beside the
// target and is renamed over it only when complete, so a failed or
// interrupted command never leaves a partial output behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimbox_cli {

// Throws Failure(exit_input) naming the file and the reason.
std::vector<uint8_t> read_whole_file(const std::string& path);

// A temporary file beside `path` with the permissions a new file gets, removed
// again unless commit() renames it over `path`; also removed when the process
// is interrupted (SIGINT, SIGTERM, SIGHUP) meanwhile. Throws Failure(exit_output).
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& temporary() const { return temporary_; }
    void write(const uint8_t* data, size_t size);
    // Closes the file; a writer that opens temporary() by name itself calls this first.
    void close();
    void commit();

private:
    [[noreturn]] void fail(int error);
    std::string path_, temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// Throws Failure(exit_output); the target is then as it was before.
void write_file_atomically(const std::string& path, const uint8_t* data, size_t size);

} // namespace brimbox_cli
