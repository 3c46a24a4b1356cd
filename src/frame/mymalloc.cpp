#include "frame/mymalloc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

StateInfo GlobalState;

namespace kept_blocks {

thread_local constinit Cache cache{};

void* allocate(size_t nbytes) {
    void* const result = std::malloc(nbytes);
    if (result == nullptr) {
        std::perror("Malloc Or Die");
        std::abort();
    }
    return result;
}

} // namespace kept_blocks

void* ReallocOrDie(void* space, size_t nbytes) {
    // At least MIN_SIZE, as every block may be kept once released; and a zero-byte
    // request still yields a distinct block, so null always means failure.
    void* const result = std::realloc(space, std::max(nbytes, kept_blocks::MIN_SIZE));
    if (result == nullptr) {
        std::perror("Realloc Or Die");
        std::abort();
    }
    return result;
}

void ReleaseString(const char* str) {
    if (str != nullptr) {
        // The block of a string holds at least its characters and the NUL.
        ReleaseBlock(const_cast<char*>(str), std::strlen(str) + 1);
    }
}

char* StringCopy(const char* str) {
    const size_t length = std::strlen(str);
    char* const copy = static_cast<char*>(MallocOrDie(length + 1));
    std::memcpy(copy, str, length + 1);
    return copy;
}

FILE* OpenOrReport(const char* filename, const char* mode) {
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    bool refused = false;
    FILE* const fp =
        writes ? open_output_file(filename, mode, refused) : std::fopen(filename, mode);
    if (fp == nullptr) {
        if (!refused) {
            std::fprintf(GlobalState.logfile, "Unable to open the file: \"%s\"\n", filename);
        }
        return nullptr;
    }
    if (!writes) {
        note_input_file(filename);
    }
    return fp;
}

FILE* MustOpen(const char* filename, const char* mode) {
    FILE* const fp = OpenOrReport(filename, mode);
    if (fp == nullptr) {
        std::exit(1);
    }
    return fp;
}

namespace {

// Where a file lives: two names of one file (links, other spellings) share both.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
};

FileIdentity identity_of(const struct stat& status) {
    return {status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

// Only regular files can be destroyed by writing to them; devices such as /dev/null
// may be read and written at once.
bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

struct InputFile {
    std::string name;
    FileIdentity identity;
};

struct OutputFile {
    FILE* fp;
    std::string name;
    FileIdentity identity;
    // A "w" file whose truncation waits until it is known not to be an input.
    bool truncate_pending;
};

std::vector<InputFile> input_files;
// The device and inode of every input noted, so that a file read again is noted once.
std::set<std::pair<dev_t, ino_t>> noted_inputs;
std::vector<OutputFile> output_files;
bool outputs_settled = false;
bool write_failure_reported = false;

// A log opened while the command line is read: its text is held in memory and written
// to its file once the file is known not to be an input. A log replaced by a later -l or
// -L is closed but its text still goes to its own file, in order.
struct HeldLog {
    FILE* stream = nullptr;
    char* text = nullptr;
    size_t size = 0;
    FILE* target = nullptr;
    bool closed = false;
};
std::vector<std::unique_ptr<HeldLog>> held_logs;

OutputFile* find_output(FILE* fp) {
    for (OutputFile& output : output_files) {
        if (output.fp == fp) {
            return &output;
        }
    }
    return nullptr;
}

const InputFile* clashing_input(const FileIdentity& identity) {
    for (const InputFile& input : input_files) {
        if (same_file(input.identity, identity)) {
            return &input;
        }
    }
    return nullptr;
}

void refuse_output(const std::string& output, const std::string& input) {
    std::fprintf(stderr, "tarnwick: refusing to write %s: it is the same file as the input %s.\n",
                 output.c_str(), input.c_str());
}

// Empties a "w" file that waited for it; false after a message when that failed.
bool truncate_output(OutputFile& output) {
    if (output.truncate_pending) {
        output.truncate_pending = false;
        if (output.identity.regular && ftruncate(fileno(output.fp), 0) != 0) {
            const int error = errno;
            std::fprintf(stderr, "tarnwick: error writing %s: %s\n", output.name.c_str(),
                         std::strerror(error));
            return false;
        }
    }
    return true;
}

HeldLog* find_held_log(FILE* fp) {
    for (const auto& held : held_logs) {
        if (!held->closed && held->stream == fp) {
            return held.get();
        }
    }
    return nullptr;
}

const InputFile* log_clash(const HeldLog& held) {
    const OutputFile* const log = find_output(held.target);
    return log != nullptr ? clashing_input(log->identity) : nullptr;
}

// Closing the memory stream settles its text and size. The stream pointer is dropped,
// as a later stream may be given the same address.
void close_held_stream(HeldLog& held) {
    if (!held.closed) {
        held.closed = true;
        std::fclose(held.stream);
        held.stream = nullptr;
    }
}

// Moves the held diagnostics to their log files, in the order they were opened, or all
// to standard error when any of those files may not be written.
void release_held_logs(bool to_targets) {
    for (const auto& held : held_logs) {
        const bool current = !held->closed && GlobalState.logfile == held->stream;
        close_held_stream(*held);
        FILE* const destination = to_targets ? held->target : stderr;
        // Held logs are released while the command line is settled or as the process
        // exits: a failure here ends the process at once.
        if (to_targets && !truncate_output(*find_output(held->target))) {
            std::exit(1);
        }
        if (held->size > 0) {
            std::fwrite(held->text, 1, held->size, destination);
        }
        std::free(held->text);
        if (current) {
            GlobalState.logfile = destination;
        } else if (to_targets && !close_output_file(held->target)) {
            std::exit(1);
        }
    }
    held_logs.clear();
}

// A run that ends while the command line is read still leaves its diagnostics in the
// log, unless a log is one of the inputs known by then.
void release_held_logs_at_exit() {
    bool clash = false;
    for (const auto& held : held_logs) {
        clash = clash || log_clash(*held) != nullptr;
    }
    release_held_logs(!clash);
    std::fflush(nullptr);
}

void forget_output(FILE* fp) {
    for (auto it = output_files.begin(); it != output_files.end(); ++it) {
        if (it->fp == fp) {
            output_files.erase(it);
            return;
        }
    }
}

const char* stream_name(FILE* fp) {
    if (fp == stdout) {
        return "standard output";
    }
    if (fp == stderr) {
        return "standard error";
    }
    const OutputFile* const output = find_output(fp);
    if (output != nullptr) {
        return output->name.c_str();
    }
    return "an output file";
}

// Reports, once in the run, that a write to fp failed.
void report_write_failure(FILE* fp, int error) {
    if (!write_failure_reported) {
        write_failure_reported = true;
        // A reader that has gone away wants no more output and no complaint.
        if (error != EPIPE) {
            std::fprintf(stderr, "tarnwick: error writing %s: %s\n", stream_name(fp),
                         error != 0 ? std::strerror(error) : "write error");
        }
    }
}

} // namespace

FILE* open_output_file(const char* filename, const char* mode, bool& refused) {
    refused = false;
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = (update ? O_RDWR : O_WRONLY) | O_CLOEXEC;
    if (mode[0] == 'w' || mode[0] == 'a') {
        flags |= O_CREAT;
    }
    if (mode[0] == 'a') {
        flags |= O_APPEND;
    }
    // No O_TRUNC: the contents stay until the file is known not to be an input.
    const int fd = open(filename, flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return nullptr;
    }
    OutputFile output{nullptr, filename, identity_of(status), mode[0] == 'w'};
    if (outputs_settled) {
        const InputFile* const input = clashing_input(output.identity);
        if (input != nullptr) {
            close(fd);
            refuse_output(output.name, input->name);
            refused = true;
            return nullptr;
        }
    }
    output.fp = fdopen(fd, mode);
    if (output.fp == nullptr) {
        close(fd);
        return nullptr;
    }
    output_files.push_back(output);
    if (outputs_settled && !truncate_output(output_files.back())) {
        refused = true;
        return nullptr;
    }
    return output.fp;
}

void note_input_file(const char* filename) {
    struct stat status;
    if (stat(filename, &status) == 0 &&
        noted_inputs.insert({status.st_dev, status.st_ino}).second) {
        input_files.push_back({filename, identity_of(status)});
    }
}

void note_standard_input(void) {
    struct stat status;
    if (fstat(STDIN_FILENO, &status) == 0) {
        input_files.push_back({"standard input", identity_of(status)});
    }
}

bool settle_output_files(void) {
    for (const OutputFile& output : output_files) {
        const InputFile* const input = clashing_input(output.identity);
        if (input != nullptr) {
            release_held_logs(false);
            refuse_output(output.name, input->name);
            return false;
        }
    }
    struct stat status;
    if (GlobalState.outputfile == stdout && fstat(STDOUT_FILENO, &status) == 0) {
        const InputFile* const input = clashing_input(identity_of(status));
        if (input != nullptr) {
            release_held_logs(false);
            refuse_output("standard output", input->name);
            return false;
        }
    }
    outputs_settled = true;
    release_held_logs(true);
    for (OutputFile& output : output_files) {
        if (!truncate_output(output)) {
            return false;
        }
    }
    return true;
}

FILE* open_log_file(const char* filename, const char* mode) {
    // Before the outputs are settled no file is refused.
    bool refused = false;
    FILE* const target = open_output_file(filename, mode, refused);
    if (target == nullptr || outputs_settled) {
        return target;
    }
    auto held = std::make_unique<HeldLog>();
    held->target = target;
    held->stream = open_memstream(&held->text, &held->size);
    if (held->stream == nullptr) {
        std::perror("Malloc Or Die");
        std::abort();
    }
    if (held_logs.empty()) {
        static bool exit_handler_set = false;
        if (!exit_handler_set) {
            exit_handler_set = true;
            std::atexit(release_held_logs_at_exit);
        }
    }
    held_logs.push_back(std::move(held));
    return held_logs.back()->stream;
}

void guard_standard_streams(void) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null_fd = open("/dev/null", O_RDONLY);
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    }
}

bool check_output_stream(FILE* fp) {
    if (fp != nullptr && std::ferror(fp)) {
        // The error flag keeps no reason: writing the rest of the buffer again finds it,
        // and a stream flushed after each game failed in the call just made.
        const int earlier = errno;
        errno = 0;
        std::fflush(fp);
        report_write_failure(fp, errno != 0 ? errno : earlier);
        return false;
    }
    return true;
}

bool close_output_file(FILE* fp) {
    if (fp == nullptr) {
        return true;
    }
    HeldLog* const held = find_held_log(fp);
    if (held != nullptr) {
        // A log replaced before the outputs are settled: its text waits for its file.
        close_held_stream(*held);
        return true;
    }
    if (!check_output_stream(fp)) {
        return false;
    }
    errno = 0;
    if (std::fflush(fp) != 0) {
        report_write_failure(fp, errno);
        return false;
    }
    std::string name = stream_name(fp);
    forget_output(fp);
    errno = 0;
    if (std::fclose(fp) != 0) {
        const int error = errno;
        if (!write_failure_reported) {
            write_failure_reported = true;
            std::fprintf(stderr, "tarnwick: error writing %s: %s\n", name.c_str(),
                         std::strerror(error));
        }
        return false;
    }
    return true;
}

bool check_all_output_streams(void) {
    std::vector<FILE*> streams = {stdout};
    for (const OutputFile& output : output_files) {
        streams.push_back(output.fp);
    }
    for (FILE* const fp : streams) {
        if (!check_output_stream(fp)) {
            return false;
        }
        errno = 0;
        if (std::fflush(fp) != 0) {
            report_write_failure(fp, errno);
            return false;
        }
    }
    return true;
}
