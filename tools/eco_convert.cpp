// Turns the opening data files (tab-separated: code, name, moves) into the ECO file that
// tarnwick -e reads: one PGN game per line with the tags ECO, Opening, Variation and
// SubVariation, the moves of the line and "*".
//
// Usage: eco_convert OUTPUT INPUT.tsv ...
// The inputs are read in the order given; a header line starting "eco<TAB>" is skipped.
// Exits with status 1, naming the file and line, on a line that does not have three
// columns or has an empty code or move list.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A tag value inside a PGN string: quotes and backslashes escaped.
std::string escaped(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

void add_tag(std::string& line, const char* tag, std::string_view value) {
    value = trim(value);
    if (value.empty()) {
        return;
    }
    line += '[';
    line += tag;
    line += " \"";
    line += escaped(value);
    line += "\"]";
}

// The ECO file line of one data line, or an empty string when the line is malformed.
std::string convert(std::string_view data_line) {
    std::vector<std::string_view> columns;
    for (size_t start = 0;;) {
        const size_t tab = data_line.find('\t', start);
        columns.push_back(data_line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            break;
        }
        start = tab + 1;
    }
    if (columns.size() != 3 || trim(columns[0]).empty() || trim(columns[2]).empty()) {
        return {};
    }
    // Family: Variation, Subvariation, ...: the family is the opening, the first part after
    // it the variation, and everything after that the subvariation.
    const std::string_view name = columns[1];
    std::string_view opening = name;
    std::string_view variation;
    std::string_view subvariation;
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
        opening = name.substr(0, colon);
        variation = name.substr(colon + 1);
        if (const size_t comma = variation.find(", "); comma != std::string_view::npos) {
            subvariation = variation.substr(comma + 2);
            variation = variation.substr(0, comma);
        }
    }
    std::string line;
    add_tag(line, "ECO", columns[0]);
    add_tag(line, "Opening", opening);
    add_tag(line, "Variation", variation);
    add_tag(line, "SubVariation", subvariation);
    line += ' ';
    line += trim(columns[2]);
    line += " *";
    return line;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::cerr << "Usage: eco_convert OUTPUT INPUT.tsv ...\n";
        return 1;
    }
    const std::string output_name = argv[1];
    const std::string temporary = output_name + ".tmp";
    std::ofstream output(temporary, std::ios::binary);
    if (!output) {
        std::cerr << "eco_convert: cannot write " << temporary << "\n";
        return 1;
    }
    for (int index = 2; index < argc; index++) {
        std::ifstream input(argv[index], std::ios::binary);
        if (!input) {
            std::cerr << "eco_convert: cannot read " << argv[index] << "\n";
            return 1;
        }
        std::string data_line;
        for (unsigned long number = 1; std::getline(input, data_line); number++) {
            if (!data_line.empty() && data_line.back() == '\r') {
                data_line.pop_back();
            }
            if (trim(data_line).empty() || (number == 1 && data_line.rfind("eco\t", 0) == 0)) {
                continue;
            }
            const std::string line = convert(data_line);
            if (line.empty()) {
                std::cerr << argv[index] << ":" << number
                          << ": expected a code, a name and moves separated by tabs\n";
                return 1;
            }
            output << line << '\n';
        }
    }
    output.close();
    if (!output || std::rename(temporary.c_str(), output_name.c_str()) != 0) {
        std::cerr << "eco_convert: cannot write " << output_name << "\n";
        return 1;
    }
    return 0;
}
