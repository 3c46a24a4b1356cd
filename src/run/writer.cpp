// Where selected games go: numbered and per-ECO output files, and duplicate markers.
#include "run/writer.h"

#include <cstring>

#include "eco/eco.h"
#include "frame/mymalloc.h"
#include "output/output.h"

namespace {

// Size of the buffer in which numbered output file names are built.
constexpr size_t OUTPUT_FILENAME_SIZE = 50;

} // namespace

Writer::Writer(const StateInfo& settings)
    : settings_(settings), output_(settings.outputfile), duplicates_(settings.duplicate_file),
      non_matching_(settings.non_matching_file), log_(settings.logfile) {
    streams_.set_run_streams(log_, output_, duplicates_, non_matching_);
}

// The stream is detached from output_ and streams_ before it is closed, so neither still holds a
// closed FILE if the closing fails. With no output, or with standard output, nothing is closed and
// the result is true.
bool Writer::close_output() {
    FILE* const previous = output_;
    set_output(nullptr);
    return previous == nullptr || previous == stdout || close_output_file(previous);
}

// Changes of output_ after construction go through here, which keeps streams_ in step with it.
void Writer::set_output(FILE* fp) {
    output_ = fp;
    streams_.set_run_streams(log_, output_, duplicates_, non_matching_);
}

FILE* Writer::select_output_file(unsigned long matched, const char* eco) {
    if (settings_.games_per_file > 0) {
        // With 10 games per file, matched values 0, 10 and 20 open files 1, 2 and 3, and the games
        // between stay on the current stream.
        if (matched % settings_.games_per_file == 0) {
            if (!close_output()) {
                return nullptr;
            }
            char filename[OUTPUT_FILENAME_SIZE];
            std::snprintf(filename, sizeof(filename), "%u%s", next_file_number_,
                          output_file_suffix(settings_.output_format));
            set_output(OpenOrReport(filename, "w"));
            next_file_number_++;
        }
    } else if (settings_.ECO_level > 0 && output_ != nullptr) {
        // The output is closed and reopened for each selected game, even when eco repeats. After a
        // failed open output_ stays null, so later calls skip this branch and return null too.
        if (!close_output()) {
            return nullptr;
        }
        set_output(open_eco_output_file(settings_.ECO_level, eco));
    }
    return output_;
}

void Writer::write_duplicate_markers(Renderer& out, const char* input_file,
                                     const char* first_found_in) {
    if (settings_.output_format == JSON) {
        // Comment lines would break a file of JSON lines.
        return;
    }
    out.set_stream(duplicates_);
    // Names are compared by their text, but only the pointer is kept, so the string must stay
    // valid until the next call. Duplicates from a, a and b get this line at the first and third.
    if (input_file != nullptr &&
        (last_input_file_ == nullptr || std::strcmp(input_file, last_input_file_) != 0)) {
        print_str(out, "{ From: ");
        print_str(out, input_file);
        print_str(out, " }");
        terminate_line(out);
        last_input_file_ = input_file;
    }
    print_str(out, "{ First found in: ");
    print_str(out, first_found_in);
    print_str(out, " }");
    terminate_line(out);
    out.hand_over();
}
