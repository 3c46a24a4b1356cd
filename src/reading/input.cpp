// The list of input files and the reader of their lines.
#include "reading/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frame/mymalloc.h"

// The list

InputFileList::~InputFileList() {
    for (char* const name : names_) {
        std::free(name);
    }
}

void InputFileList::add(const char* name, SourceFileType type) {
    size_t position = names_.size();
    if (type == CHECKFILE) {
        // Check files are read before every ordinary file.
        position = 0;
        while (position < types_.size() && types_[position] == CHECKFILE) {
            position++;
        }
    }
    names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(position), StringCopy(name));
    types_.insert(types_.begin() + static_cast<std::ptrdiff_t>(position), type);
}

namespace {

// The list the command line fills.
InputFileList& command_line_inputs() {
    static InputFileList inputs;
    return inputs;
}

// True for a name that can be opened and read as a file (not a directory); otherwise
// errno says why not.
bool readable_file(const char* filename) {
    if (access(filename, R_OK) != 0) {
        return false;
    }
    struct stat status;
    if (stat(filename, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

// True for the name "-", which stands for standard input.
bool names_standard_input(const char* filename) {
    return std::strcmp(filename, "-") == 0;
}

} // namespace

const InputFileList& run_input_files(void) {
    return command_line_inputs();
}

Boolean add_filename_to_source_list(const char* filename, SourceFileType file_type) {
    const InputFileList& inputs = command_line_inputs();
    if (names_standard_input(filename)) {
        // Standard input can be read once only.
        for (size_t index = 0; index < inputs.size(); ++index) {
            if (names_standard_input(inputs.name(index))) {
                std::fprintf(GlobalState.logfile, "Standard input (-) is named more than once.\n");
                return FALSE;
            }
        }
        note_standard_input();
    } else if (!readable_file(filename)) {
        std::fprintf(GlobalState.logfile, "Unable to read %s: %s\n", filename,
                     std::strerror(errno));
        return FALSE;
    }
    command_line_inputs().add(filename, file_type);
    if (!names_standard_input(filename)) {
        note_input_file(filename);
    }
    return TRUE;
}

Boolean add_filename_list_from_file(FILE* fp, SourceFileType file_type) {
    char* line;
    while ((line = read_line(fp)) != nullptr) {
        const bool added = !non_blank_line(line) || add_filename_to_source_list(line, file_type);
        std::free(line);
        if (!added) {
            return FALSE;
        }
    }
    return TRUE;
}

const char* input_file_name(int file_number) {
    const char* const name =
        file_number < 0 ? nullptr : run_input_files().name(static_cast<size_t>(file_number));
    return name != nullptr && names_standard_input(name) ? "stdin" : name;
}

// The reader

InputReader::InputReader(FILE* log) : log_(log) {}

InputReader::~InputReader() {
    close_input();
    line_source_release(&source_);
}

void InputReader::close_input(void) {
    if (fp_ != nullptr && fp_ != stdin) {
        std::fclose(fp_);
    }
    fp_ = nullptr;
    line_source_open(&source_, nullptr, 0);
}

// Opens a named input as the current one; false, with errno set, when it cannot be. The
// name "-" stands for standard input. A directory is refused here: it opens, but reading
// it fails.
bool InputReader::open_named(const char* name) {
    const bool standard_input = names_standard_input(name);
    FILE* const fp = standard_input ? stdin : std::fopen(name, "r");
    if (fp == nullptr) {
        return false;
    }
    struct stat status;
    if (!standard_input && fstat(fileno(fp), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(fp);
        errno = EISDIR;
        return false;
    }
    if (standard_input) {
        name = "stdin";
    }
    begin_input(fp, name);
    return true;
}

void InputReader::begin_input(FILE* fp, const char* name) {
    close_input();
    fp_ = fp;
    name_ = name;
    line_number_ = 0;
    position_ = 0;
    inputs_opened_++;
    if (GlobalState.verbose) {
        std::fprintf(log_, "Processing %s\n", name);
    }
}

bool InputReader::open_files(const InputFileList& list) {
    list_ = &list;
    file_number_ = 0;
    if (list.size() == 0) {
        begin_input(stdin, "stdin");
        type_ = NORMALFILE;
        return true;
    }
    if (open_named(list.name(0))) {
        type_ = list.type(0);
        return true;
    }
    std::fprintf(log_, "Unable to open the PGN file: %s: %s\n", list.name(0), std::strerror(errno));
    return false;
}

bool InputReader::open_file(const char* name, SourceFileType type) {
    list_ = nullptr;
    file_number_ = 0;
    if (!open_named(name)) {
        return false;
    }
    type_ = type;
    return true;
}

bool InputReader::next_file(void) {
    if (list_ == nullptr || file_number_ < 0 ||
        static_cast<size_t>(file_number_) >= list_->size()) {
        return false;
    }
    close_input();
    file_number_++;
    const size_t next = static_cast<size_t>(file_number_);
    if (next >= list_->size()) {
        return false;
    }
    if (open_named(list_->name(next))) {
        type_ = list_->type(next);
        return true;
    }
    std::fprintf(log_, "Unable to open the PGN file: %s: %s\n", list_->name(next),
                 std::strerror(errno));
    // No later file is read once one has failed.
    file_number_ = static_cast<int>(list_->size());
    return false;
}

// Reports, once per input, that its lines stopped before the end of its data; the lines
// read before the damage have been handed out and are handled as usual.
void InputReader::report_damage(void) {
    const char* const why = line_source_error(&source_);
    if (why == nullptr || damage_reported_) {
        return;
    }
    damage_reported_ = true;
    damaged_inputs_++;
    const char* const name = name_ != nullptr ? name_ : "stdin";
    // Data that breaks before its first line is whole still broke on line 1 of the text.
    SourcePlace where = place();
    if (where.line == 0) {
        where.line = 1;
    }
    print_error_context(log_, where);
    const InputCompression compression = input_decoder_compression(source_.decoder);
    if (compression == PLAIN_INPUT) {
        std::fprintf(log_, "Reading %s failed (%s): the rest of it is not read.\n", name, why);
    } else {
        std::fprintf(log_, "The %s data of %s is damaged (%s): the rest of it is not read.\n",
                     compression_name(compression), name, why);
    }
}

char* InputReader::next_line(size_t* length) {
    *length = 0;
    if (fp_ == nullptr) {
        return nullptr;
    }
    if (fp_ != source_.fp) {
        // The stream is read from its first line.
        line_source_open(&source_, fp_, 0);
        damage_reported_ = false;
    }
    char* const line = line_source_next(&source_, length);
    position_ = line_source_position(&source_);
    if (line != nullptr) {
        line_number_++;
    } else {
        report_damage();
    }
    return line;
}
