// The input of a parse: the list of files a run reads, and the reader that hands out the
// lines of those files one at a time, counting them.
#ifndef TARNWICK_INPUT_H
#define TARNWICK_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame/lines.h"
#include "frame/log.h"
#include "frame/typedef.h"

// The files to read, in reading order: check files ahead of every ordinary file, each kind
// in the order it was added. The names are copied.
class InputFileList {
  public:
    InputFileList() = default;
    ~InputFileList();
    InputFileList(const InputFileList&) = delete;
    InputFileList& operator=(const InputFileList&) = delete;

    void add(const char* name, SourceFileType type);
    size_t size() const { return names_.size(); }
    // The name of file index, or null when there is no such file.
    const char* name(size_t index) const { return index < names_.size() ? names_[index] : nullptr; }
    SourceFileType type(size_t index) const { return types_[index]; }

  private:
    std::vector<char*> names_;
    std::vector<SourceFileType> types_;
};

// The run's list of inputs, filled from the command line before the first game is read and
// only read after that.
const InputFileList& run_input_files(void);
// Adds a file to the run's list; false, after a message to the log, when it cannot be read
// (the caller decides what follows).
Boolean add_filename_to_source_list(const char* filename, SourceFileType file_type);
// Adds every non-blank, non-'%' line of fp as a file name; false at the first that cannot
// be read, as add_filename_to_source_list.
Boolean add_filename_list_from_file(FILE* fp, SourceFileType file_type);
// The name of file file_number of the run's list, or null when there is no such file.
const char* input_file_name(int file_number);

// Hands out the lines of one input after another: the files of a list, standard input, or
// one file read on its own. Reports go to its log stream: an input being opened (when
// verbose output is on), a listed file that cannot be opened, and data that breaks off.
class InputReader {
  public:
    explicit InputReader(FILE* log);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // Makes the first file of list (standard input when it is empty) the current input; the
    // list must outlive the reader. False, after a message, when that file cannot be opened.
    bool open_files(const InputFileList& list);
    // Makes the named file, read on its own as a file of the given kind, the current input;
    // false when it cannot be opened.
    bool open_file(const char* name, SourceFileType type);
    // Closes the current input and opens the next listed file: false when there is none, or
    // (after a message) when it cannot be opened, which ends the list.
    bool next_file(void);

    // The next line of the current input and its length in bytes (it may hold NUL bytes),
    // valid until the next call; null at the end. An input whose data is damaged
    // (compressed data that is corrupt or truncated) or cannot be read to its end gives the
    // lines before the damage, then a message, then its end.
    char* next_line(size_t* length);
    // Where the byte at p, in the line last handed out, stands in the current input as read.
    uint64_t offset_of(const char* p) const { return line_source_offset(&source_, p); }
    // The offset just past the last line handed out.
    uint64_t position(void) const { return position_; }

    // The current input's name (null before any is opened) and the number of its line read
    // last, which messages about what was just read name.
    SourcePlace place(void) const { return {name_, line_number_}; }
    SourceFileType file_type(void) const { return type_; }
    int file_number(void) const { return file_number_; }
    // Counts the inputs opened so far, telling one input from the next.
    unsigned long inputs_opened(void) const { return inputs_opened_; }
    // How many inputs ended early: damaged compressed data, a truncated file, a read error.
    unsigned long damaged_inputs(void) const { return damaged_inputs_; }
    FILE* log(void) const { return log_; }

  private:
    bool open_named(const char* name);
    void close_input(void);
    // Makes fp, read under name, the current input from its first line, and says so.
    void begin_input(FILE* fp, const char* name);
    void report_damage(void);

    FILE* log_;
    const InputFileList* list_ = nullptr;
    int file_number_ = 0;
    FILE* fp_ = nullptr;
    const char* name_ = nullptr;
    SourceFileType type_ = NORMALFILE;
    unsigned long line_number_ = 0;
    uint64_t position_ = 0;
    LineSource source_ = {};
    bool damage_reported_ = false;
    unsigned long damaged_inputs_ = 0;
    unsigned long inputs_opened_ = 0;
};

#endif
