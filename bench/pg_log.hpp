#pragma once

// PostgreSQL's log of the statements a server sent (log_statement = 'all',
// the default prefix "%m [%p] "), read back: each statement's backend, text
// and parameters' values.

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::bench {

/// A statement the server sent, as PostgreSQL logged it (log_statement =
/// 'all', the default prefix "%m [%p] "): its backend, its text and its
/// parameters' values (nothing for NULL).
struct Logged {
    int pid = 0;
    std::string sql;
    std::vector<std::optional<std::string>> params;
};

/// The values of a "parameters: $1 = '...', $2 = NULL" detail.
inline std::vector<std::optional<std::string>> loggedParams(std::string_view text) {
    std::vector<std::optional<std::string>> out;
    std::size_t at = 0;
    while ((at = text.find(" = ", at)) != std::string_view::npos) {
        at += 3;
        if (text.compare(at, 4, "NULL") == 0) {
            out.emplace_back();
            at += 4;
            continue;
        }
        std::string value;
        for (++at; at < text.size(); ++at) {
            if (text[at] == '\'') {
                if (at + 1 < text.size() && text[at + 1] == '\'') {
                    value += '\'';
                    ++at;
                    continue;
                }
                ++at;
                break;
            }
            value += text[at];
        }
        out.emplace_back(std::move(value));
    }
    return out;
}

/// The statements in the log's text, in their order.
inline std::vector<Logged> loggedStatements(const std::string& log) {
    static const std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:\.\d+)? \S+ \[(\d+)\] ([A-Z]+):  (.*)$)");
    struct Record {
        int pid;
        std::string level;
        std::string text;
    };
    std::vector<Record> records;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            records.push_back({std::stoi(m[1].str()), m[2].str(), m[3].str()});
        } else if (!records.empty()) {
            // A message's further lines begin with a tab.
            records.back().text += "\n" + (line.starts_with('\t') ? line.substr(1) : line);
        }
    }
    static const std::regex executed(R"(^(?:execute [^:]*|statement): ([\s\S]*)$)");
    std::vector<Logged> out;
    std::map<int, std::size_t> last;
    for (const Record& r : records) {
        std::smatch m;
        if (r.level == "LOG" && std::regex_match(r.text, m, executed)) {
            last[r.pid] = out.size();
            out.push_back({r.pid, m[1].str(), {}});
        } else if (r.level == "DETAIL" && r.text.starts_with("parameters: ") && last.contains(r.pid)) {
            out[last[r.pid]].params = loggedParams(std::string_view(r.text).substr(12));
        }
    }
    return out;
}

} // namespace veltmark::bench
