// Argument files (-A): any bytes are read as an argument file, with its option lines,
// file-name lines and criteria sections (roster, tags, variations, positions, endings).
//
// The reader and the options it performs end the run on a bad line, as the user wants.
// Here the process must live on, so the target is linked with its calls to exit, fopen
// and open wrapped (see CMakeLists.txt):
// - while an input is read, exit jumps back to this function instead of ending the
//   process. The frames it leaves are not unwound, so what they held is left
//   allocated: this target looks for no leaks (memory errors and undefined behaviour
//   are still caught);
// - the argument file itself is the input, opened from memory; every other file the
//   input names is refused as missing, so an input can neither write nor read any file
//   of the machine. Streams the jump leaves open are closed afterwards.
// The settings, criteria and tag order an input made are then forgotten. Each input
// has a log stream of its own, since an input may close it (-l, -L).
#include <fcntl.h>

#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cli/argsfile.h"
#include "frame/mymalloc.h"
#include "output/output.h"
#include "reading/lex.h"
#include "rules/map.h"
#include "run/run.h"
#include "selection/end.h"
#include "selection/fenmatcher.h"
#include "selection/lists.h"
#include "selection/moves.h"
#include "selection/positions.h"

namespace {

constexpr const char* input_name = "fuzz-arguments.txt";

// Set while an input is read.
bool reading = false;
std::jmp_buf run_ended;
const uint8_t* input_data = nullptr;
size_t input_size = 0;
bool input_opened = false;
std::set<FILE*> open_streams;

} // namespace

extern "C" {

[[noreturn]] void __real_exit(int status);
FILE* __real_fopen(const char* name, const char* mode);
int __real_fclose(FILE* fp);
int __real_open(const char* name, int flags, ...);

[[noreturn]] void __wrap_exit(int status) {
    if (reading) {
        std::longjmp(run_ended, 1);
    }
    __real_exit(status);
}

FILE* __wrap_fopen(const char* name, const char* mode) {
    if (!reading) {
        return __real_fopen(name, mode);
    }
    if (!input_opened && std::strcmp(name, input_name) == 0 && std::strcmp(mode, "r") == 0) {
        input_opened = true;
        // fmemopen refuses an empty buffer: an empty input reads as an empty file.
        FILE* const fp = input_size > 0
                             ? fmemopen(const_cast<uint8_t*>(input_data), input_size, "r")
                             : __real_fopen("/dev/null", "r");
        if (fp != nullptr) {
            open_streams.insert(fp);
        }
        return fp;
    }
    errno = ENOENT;
    return nullptr;
}

int __wrap_fclose(FILE* fp) {
    open_streams.erase(fp);
    return __real_fclose(fp);
}

int __wrap_open(const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (reading) {
        errno = ENOENT;
        return -1;
    }
    return __real_open(name, flags, mode);
}

// What a jump leaves allocated is no leak of the reader's.
int __lsan_is_turned_off() {
    return 1;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const StateInfo defaults = [] {
        prepare_tables();
        return GlobalState;
    }();
    // A log of its own for each input, which the input may close or replace.
    GlobalState.logfile = __real_fopen("/dev/null", "w");
    if (GlobalState.logfile == nullptr) {
        std::abort();
    }
    open_streams.insert(GlobalState.logfile);
    input_data = data;
    input_size = size;
    input_opened = false;
    reading = true;
    if (setjmp(run_ended) == 0) {
        read_args_file(input_name);
    }
    reading = false;
    for (FILE* const fp : std::set<FILE*>(open_streams)) {
        __wrap_fclose(fp);
    }

    GlobalState = defaults;
    init_tag_lists();
    clear_endings();
    clear_positions_of_interest();
    clear_fen_patterns();
    std::free(TagOrder);
    TagOrder = nullptr;
    tag_order_space = 0;
    return 0;
}

} // extern "C"
