#pragma once

// The virtual board's command log (zendrik-board --log): one line per
// received command, "<baud> <text>" with the text escaped as \r \n \\ \xNN.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zendrik::bench {

struct LogLine {
    int baud = 0;
    std::string text;  // as sent, CR included
};

inline std::vector<LogLine> readBoardLog(const std::string& path)
{
    std::vector<LogLine> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        const auto sp = l.find(' ');
        if (sp == std::string::npos)
            continue;
        std::string text;
        const std::string e = l.substr(sp + 1);
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (e[i] != '\\' || i + 1 >= e.size()) {
                text += e[i];
                continue;
            }
            const char c = e[++i];
            if (c == 'r')
                text += '\r';
            else if (c == 'n')
                text += '\n';
            else if (c == 'x' && i + 2 < e.size()) {
                text += static_cast<char>(std::stoi(e.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                text += c;
        }
        out.push_back({std::atoi(l.c_str()), text});
    }
    return out;
}

// The whole log as it stands, to tell two runs' streams apart.
inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zendrik::bench
