#include "frame/mymalloc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

namespace {
FILE* open_output_stream(const char* filename, const char* mode, bool whole_appends, bool& refused);
} // namespace

FILE* OpenOrReport(const char* filename, const char* mode) {
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    bool refused = false;
    FILE* const fp =
        writes ? open_output_stream(filename, mode, true, refused) : open_text_file(filename);
    if (fp == nullptr) {
        if (!refused) {
            std::fprintf(GlobalState.logfile, "Unable to open the file: \"%s\": %s\n", filename,
                         std::strerror(errno));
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

// Where a file is or would be made: the directory's device and inode and the last part
// of the name, once symbolic links are followed. Two outputs that would write one new file
// under different spellings share it.
struct FilePlace {
    dev_t device = 0;
    ino_t inode = 0;
    std::string base;
    bool known = false;
};

struct OutputFile {
    FILE* fp = nullptr;
    std::string name;
    FileIdentity identity;
    // A "w" file whose truncation waits until it is known not to be an input.
    bool truncate_pending = false;
    FilePlace place;
    // A replacement (MustReplace) not yet put in place: the stream writes a temporary in
    // the target's directory, unnamed or named by the slot of named_temporaries.
    bool replaced = false;
    std::string target;
    int temporary_slot = -1;
    // An appending file (-a, -E) whose text is gathered and appended a game at a time.
    struct WholeAppends* appends = nullptr;
};

// The text of an appending stream, gathered until a game is complete and then appended
// with one write, so that runs appending to one file at once keep their games whole (each
// write to a descriptor opened for appending lands whole at the end of the file).
struct WholeAppends {
    int fd = -1;
    std::string pending;
};

ssize_t gather_append(void* cookie, const char* data, size_t size) {
    static_cast<WholeAppends*>(cookie)->pending.append(data, size);
    return static_cast<ssize_t>(size);
}

// Appends the gathered text with one write (more only if the system takes it in parts);
// 0, or the error.
int append_pending(WholeAppends& appends) {
    size_t done = 0;
    while (done < appends.pending.size()) {
        const ssize_t written =
            write(appends.fd, appends.pending.data() + done, appends.pending.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            const int error = errno;
            appends.pending.clear();
            return error;
        }
        done += static_cast<size_t>(written);
    }
    appends.pending.clear();
    return 0;
}

int close_appends(void* cookie) {
    auto* const appends = static_cast<WholeAppends*>(cookie);
    const int error = append_pending(*appends);
    const int closed = close(appends->fd);
    delete appends;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return closed;
}

// A stream on fd whose writes are gathered for append_pending, in *appends; closing the
// stream appends what is left, closes fd and releases *appends.
FILE* open_whole_appends(int fd, WholeAppends** appends) {
    *appends = new WholeAppends;
    (*appends)->fd = fd;
    const cookie_io_functions_t functions = {nullptr, gather_append, nullptr, close_appends};
    FILE* const fp = fopencookie(*appends, "a", functions);
    if (fp == nullptr) {
        delete *appends;
        *appends = nullptr;
    }
    return fp;
}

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

// Replacements

// The temporaries that have a name (where the file system makes no unnamed file), kept
// where a signal handler can remove them: fixed slots, each holding a name allocated when
// the temporary is made and cleared before the name is released.
constexpr size_t TEMPORARY_SLOTS = 16;
struct NamedTemporaries {
    char* volatile names[TEMPORARY_SLOTS] = {};
    bool cleanup_set = false;
};
NamedTemporaries named_temporaries;

// The signals after which a run leaves no named temporary behind.
constexpr int CLEANUP_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGSEGV, SIGBUS,  SIGABRT, SIGFPE,  SIGILL};

// Removes every named temporary still in its slot; safe in a signal handler.
void remove_named_temporaries() {
    for (char* volatile& slot : named_temporaries.names) {
        const char* const name = slot;
        if (name != nullptr) {
            unlink(name);
        }
    }
}

// Removes the named temporaries, then lets the signal do what it would have done.
extern "C" void remove_temporaries_on_signal(int signal_number) {
    const int saved = errno;
    remove_named_temporaries();
    // The handler was reset on entry: the signal raised again ends the run as before.
    raise(signal_number);
    errno = saved;
}

// Removes the named temporaries at the end of every run and after every signal whose
// action is to end the process; signals set to be ignored, or handled by someone else,
// are left alone.
void set_temporary_cleanup() {
    if (named_temporaries.cleanup_set) {
        return;
    }
    named_temporaries.cleanup_set = true;
    std::atexit(remove_named_temporaries);
    for (const int signal_number : CLEANUP_SIGNALS) {
        struct sigaction current;
        if (sigaction(signal_number, nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction action = {};
            action.sa_handler = remove_temporaries_on_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            sigaction(signal_number, &action, nullptr);
        }
    }
}

// Forgets and releases the name of a named temporary; with remove, the file goes too.
void release_temporary_slot(int slot, bool remove) {
    if (slot < 0) {
        return;
    }
    char* const name = named_temporaries.names[slot];
    if (remove) {
        unlink(name);
    }
    named_temporaries.names[slot] = nullptr;
    std::free(name);
}

// The directory part of a name, with its final '/', or "" for a name without one.
std::string directory_part(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Names of the system's devices and of the process's own streams (/dev/stdout is a link
// to /proc/self/fd/1, itself a link to whatever file standard output writes).
bool system_name(const std::string& name) {
    return name.rfind("/dev/", 0) == 0 || name.rfind("/proc/", 0) == 0;
}

// The name a chain of symbolic links finally stands for (relative links are read from
// the directory of the link); a chain too long is left for the open to report. Sets
// *system when the chain passes through a system name.
std::string follow_links(std::string name, bool* system) {
    constexpr int MAX_LINKS = 40;
    *system = system_name(name);
    for (int links = 0; links < MAX_LINKS; links++) {
        struct stat status;
        if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return name;
        }
        std::vector<char> text(static_cast<size_t>(status.st_size) + 256);
        const ssize_t length = readlink(name.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<size_t>(length) >= text.size()) {
            return name;
        }
        const std::string target(text.data(), static_cast<size_t>(length));
        name = target[0] == '/' ? target : directory_part(name) + target;
        *system = *system || system_name(name);
    }
    return name;
}

// Where the file of a name is or would be made; not known for special files, which
// any number of streams may write, nor when its directory cannot be looked at.
FilePlace place_of(const char* filename) {
    FilePlace place;
    struct stat status;
    if (stat(filename, &status) == 0 && !S_ISREG(status.st_mode)) {
        return place;
    }
    bool system = false;
    const std::string target = follow_links(filename, &system);
    const std::string directory = directory_part(target);
    if (system || stat(directory.empty() ? "." : directory.c_str(), &status) != 0) {
        return place;
    }
    place = {status.st_dev, status.st_ino, target.substr(directory.size()), true};
    return place;
}

bool same_place(const FilePlace& a, const FilePlace& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.base == b.base;
}

// A name in directory for a temporary of the file base: hidden, and recognisable as
// this program's; XXXXXX is left for mkostemp.
std::string temporary_pattern(const std::string& directory, const std::string& base) {
    return directory + "." + base + ".tarnwick-XXXXXX";
}

// Makes the temporary that replaces target: unnamed where the file system offers it, so
// that nothing is left whatever ends the run; otherwise named, and removed by every exit
// and every signal that can be caught. Sets *slot to the named temporary's slot (or -1).
// A descriptor, or -1 with errno set.
int make_temporary(const std::string& target, int* slot) {
    *slot = -1;
    const std::string directory = directory_part(target);
    // An unnamed file is linked into place through /proc/self/fd: without it, a name.
    const int unnamed = access("/proc/self/fd", X_OK) != 0
                            ? -1
                            : open(directory.empty() ? "." : directory.c_str(),
                                   O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        return unnamed;
    }
    int free_slot = -1;
    for (size_t i = 0; i < TEMPORARY_SLOTS && free_slot < 0; i++) {
        if (named_temporaries.names[i] == nullptr) {
            free_slot = static_cast<int>(i);
        }
    }
    if (free_slot < 0) {
        errno = EMFILE;
        return -1;
    }
    set_temporary_cleanup();
    const std::string pattern = temporary_pattern(directory, target.substr(directory.size()));
    // The slot holds the name before the file exists, so that no signal can come
    // between the two; the handler's unlink of a name not yet made does nothing.
    char* const name = StringCopy(pattern.c_str());
    named_temporaries.names[free_slot] = name;
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        release_temporary_slot(free_slot, false);
        errno = error;
        return -1;
    }
    // A new file gets the mode an ordinary creation would give it.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    *slot = free_slot;
    return fd;
}

// Links the unnamed temporary of fd at target, replacing a file already there: through
// a hidden name and a rename when the target exists, as a link never replaces a file.
bool link_unnamed(int fd, const std::string& target) {
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    const std::string directory = directory_part(target);
    const std::string pattern = temporary_pattern(directory, target.substr(directory.size()));
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        std::string name = pattern;
        name.resize(name.size() - 6);
        name += std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (rename(name.c_str(), target.c_str()) != 0) {
            const int error = errno;
            unlink(name.c_str());
            errno = error;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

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

// A log replaced by a later -l or -L before the outputs are settled: it only waits to
// hand its text to its file, before the log that replaced it writes there.
bool superseded_log(const OutputFile& output) {
    for (const auto& held : held_logs) {
        if (held->target == output.fp && held->closed) {
            return true;
        }
    }
    return false;
}

// The output opened before output that writes the same file; null when there is none.
const OutputFile* clashing_output(const OutputFile& output) {
    if (superseded_log(output)) {
        return nullptr;
    }
    for (const OutputFile& other : output_files) {
        if (&other == &output) {
            break;
        }
        if (superseded_log(other)) {
            continue;
        }
        if (same_file(other.identity, output.identity) || same_place(other.place, output.place)) {
            return &other;
        }
    }
    return nullptr;
}

void refuse_second_output(const std::string& output, const std::string& first) {
    std::fprintf(stderr, "tarnwick: refusing to write %s: it is the same file as the output %s.\n",
                 output.c_str(), first.c_str());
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

// Checks an output opened once the outputs are settled, as settle_output_files checked
// those before it; false after a message when it may not be written.
bool check_new_output(const OutputFile& output) {
    const InputFile* const input = clashing_input(output.identity);
    if (input != nullptr) {
        refuse_output(output.name, input->name);
        return false;
    }
    const OutputFile* const first = clashing_output(output);
    if (first != nullptr) {
        refuse_second_output(output.name, first->name);
        return false;
    }
    return true;
}

// Checks and empties the output just opened (the last of output_files) once the outputs
// are settled; one that may not be written is closed and forgotten, and false is returned
// after a message.
bool admit_new_output() {
    OutputFile& output = output_files.back();
    if (!outputs_settled || (check_new_output(output) && truncate_output(output))) {
        return true;
    }
    FILE* const fp = output.fp;
    const int slot = output.temporary_slot;
    output_files.pop_back();
    std::fclose(fp);
    release_temporary_slot(slot, true);
    return false;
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

// Appends the text an appending output has gathered: called once a game is complete.
// False after a message when that failed.
bool deliver_appends(const OutputFile& output) {
    if (output.appends == nullptr) {
        return true;
    }
    errno = 0;
    if (std::fflush(output.fp) != 0) {
        report_write_failure(output.fp, errno);
        return false;
    }
    const int error = append_pending(*output.appends);
    if (error != 0) {
        report_write_failure(output.fp, error);
        return false;
    }
    return true;
}

// A run that ends inside a game (by a fault report) still appends the text gathered
// before it, as it would have written it to any other file: the appending files are
// closed, which appends what they hold.
void deliver_appends_at_exit() {
    for (auto it = output_files.begin(); it != output_files.end();) {
        if (it->appends != nullptr) {
            FILE* const fp = it->fp;
            it = output_files.erase(it);
            std::fclose(fp);
        } else {
            ++it;
        }
    }
}

// Set before any game is written, so that the handler runs after the writer's own, which
// hands its last lines to the stream.
void set_append_delivery_at_exit() {
    static bool set = false;
    if (!set) {
        set = true;
        std::atexit(deliver_appends_at_exit);
    }
}

} // namespace

namespace {

// open_output_file; with whole_appends, an appending file is written a game at a time.
FILE* open_output_stream(const char* filename, const char* mode, bool whole_appends,
                         bool& refused) {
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
    OutputFile output;
    output.name = filename;
    output.identity = identity_of(status);
    output.truncate_pending = mode[0] == 'w';
    output.place = place_of(filename);
    whole_appends = whole_appends && mode[0] == 'a' && !update;
    output.fp = whole_appends ? open_whole_appends(fd, &output.appends) : fdopen(fd, mode);
    if (output.fp == nullptr) {
        close(fd);
        return nullptr;
    }
    if (whole_appends) {
        set_append_delivery_at_exit();
    }
    output_files.push_back(output);
    if (!admit_new_output()) {
        refused = true;
        return nullptr;
    }
    return output.fp;
}

} // namespace

FILE* open_output_file(const char* filename, const char* mode, bool& refused) {
    return open_output_stream(filename, mode, false, refused);
}

namespace {

// Opens the replacement of filename (see MustReplace); null, with errno set, on failure,
// or with refused set after a message when it may not be written.
FILE* open_replacement(const char* filename, bool& refused) {
    refused = false;
    struct stat status;
    const bool exists = stat(filename, &status) == 0;
    if (exists ? !S_ISREG(status.st_mode) : errno != ENOENT) {
        // Devices, pipes and sockets are written as they are; a name that cannot be looked
        // at is left for the open to report.
        return open_output_file(filename, "w", refused);
    }
    if (exists && faccessat(AT_FDCWD, filename, W_OK, AT_EACCESS) != 0) {
        // A file the user may not write is not replaced either.
        return nullptr;
    }
    bool system = false;
    const std::string target = follow_links(filename, &system);
    if (system) {
        // A device or a stream of the process, whatever the file behind it: written after
        // what the file holds, as standard output appending to a file would write.
        return open_output_file(filename, "a", refused);
    }
    int slot = -1;
    const int fd = make_temporary(target, &slot);
    if (fd < 0) {
        // A directory that takes no new file: the target is written in place.
        return open_output_file(filename, "w", refused);
    }
    if (exists) {
        // The replacement keeps the owner, where it may, and the mode.
        if (fchown(fd, status.st_uid, status.st_gid) != 0) {
            errno = 0;
        }
        fchmod(fd, status.st_mode & 07777);
    }
    FILE* const fp = fdopen(fd, "w");
    if (fp == nullptr) {
        const int error = errno;
        close(fd);
        release_temporary_slot(slot, true);
        errno = error;
        return nullptr;
    }
    OutputFile output;
    output.fp = fp;
    output.name = filename;
    output.place = place_of(filename);
    if (exists) {
        output.identity = identity_of(status);
    }
    output.replaced = true;
    output.target = target;
    output.temporary_slot = slot;
    output_files.push_back(output);
    if (!admit_new_output()) {
        refused = true;
        return nullptr;
    }
    return fp;
}

} // namespace

FILE* MustReplace(const char* filename) {
    bool refused = false;
    FILE* const fp = open_replacement(filename, refused);
    if (fp == nullptr) {
        if (!refused) {
            std::fprintf(GlobalState.logfile, "Unable to open the file: \"%s\": %s\n", filename,
                         std::strerror(errno));
        }
        std::exit(1);
    }
    return fp;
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
    for (const OutputFile& output : output_files) {
        const OutputFile* const first = clashing_output(output);
        if (first != nullptr) {
            release_held_logs(false);
            refuse_second_output(output.name, first->name);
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
    // Diagnostics written onto an input would be read back as input, and report on it.
    if (GlobalState.logfile == stderr && fstat(STDERR_FILENO, &status) == 0) {
        const InputFile* const input = clashing_input(identity_of(status));
        if (input != nullptr) {
            refuse_output("standard error", input->name);
            return false;
        }
    }
    outputs_settled = true;
    set_append_delivery_at_exit();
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
    const OutputFile* const output = fp != nullptr ? find_output(fp) : nullptr;
    if (output != nullptr && !deliver_appends(*output)) {
        return false;
    }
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
    const OutputFile* const output = find_output(fp);
    if (output != nullptr && output->replaced) {
        // A replacement given up before the end: its target stays as it was.
        release_temporary_slot(output->temporary_slot, true);
        forget_output(fp);
        std::fclose(fp);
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

bool put_replaced_outputs_in_place(void) {
    // Everything is written and on the disk before any target is replaced.
    for (const OutputFile& output : output_files) {
        if (output.replaced) {
            if (!check_output_stream(output.fp)) {
                return false;
            }
            errno = 0;
            if (std::fflush(output.fp) != 0 || fdatasync(fileno(output.fp)) != 0) {
                report_write_failure(output.fp, errno);
                return false;
            }
        }
    }
    // No signal that can be caught comes between a link and its rename.
    sigset_t all_signals;
    sigset_t previous;
    sigfillset(&all_signals);
    sigprocmask(SIG_BLOCK, &all_signals, &previous);
    for (OutputFile& output : output_files) {
        if (!output.replaced) {
            continue;
        }
        const int slot = output.temporary_slot;
        const bool placed = slot >= 0
                                ? rename(named_temporaries.names[slot], output.target.c_str()) == 0
                                : link_unnamed(fileno(output.fp), output.target);
        if (!placed) {
            const int error = errno;
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            report_write_failure(output.fp, error);
            return false;
        }
        // The stream now writes the target itself.
        release_temporary_slot(slot, false);
        output.temporary_slot = -1;
        output.replaced = false;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return true;
}

// Text files

FILE* open_text_file(const char* filename) {
    FILE* const fp = std::fopen(filename, "r");
    if (fp == nullptr) {
        return nullptr;
    }
    // A directory opens, but cannot be read.
    struct stat status;
    if (fstat(fileno(fp), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(fp);
        errno = EISDIR;
        return nullptr;
    }
    skip_byte_order_mark(fp);
    return fp;
}

void skip_byte_order_mark(FILE* fp) {
    const long start = std::ftell(fp);
    size_t matched = 0;
    int last = EOF;
    while (matched < BYTE_ORDER_MARK_LENGTH) {
        last = getc(fp);
        if (last != BYTE_ORDER_MARK[matched]) {
            break;
        }
        matched++;
    }
    if (matched == BYTE_ORDER_MARK_LENGTH) {
        return;
    }
    // Not a mark: the bytes read go back, by a seek where the stream allows one.
    clearerr(fp);
    if (start >= 0 && std::fseek(fp, start, SEEK_SET) == 0) {
        return;
    }
    if (last != EOF) {
        ungetc(last, fp);
    }
    while (matched > 0) {
        matched--;
        ungetc(BYTE_ORDER_MARK[matched], fp);
    }
}
