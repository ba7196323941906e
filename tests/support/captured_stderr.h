#pragma once
// Standard error of this process, caught in a file while the object lives: what the tool tells
// an administrator there is tested as written, by the same descriptor.

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace molk::test {

class CapturedStderr {
public:
    CapturedStderr() : file_(std::tmpfile()) {
        if (file_ == nullptr)
            throw std::runtime_error("tmpfile failed");
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~CapturedStderr() {
        restore();
        std::fclose(file_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Stops catching and returns everything written meanwhile.
    std::string take() {
        restore();
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, n);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::cerr.flush();
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_ = -1;
};

// The lines that start with `prefix` (others, such as the platform's warnings, are left out).
inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.starts_with(prefix))
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Whether `written` holds exactly one "molkupd: " line, and it holds each of `parts` after
// that prefix, in this order.
inline ::testing::AssertionResult oneReasonLineWith(const std::string& written,
                                                    const std::vector<std::string>& parts) {
    const std::string prefix = "molkupd: ";
    const std::vector<std::string> lines = linesStartingWith(written, prefix);
    if (lines.size() != 1)
        return ::testing::AssertionFailure()
               << lines.size() << " lines \"" << prefix << "...\" in " << written;
    std::string missing;
    std::size_t at = prefix.size();
    for (const std::string& part : parts) {
        const std::size_t found = lines[0].find(part, at);
        if (found == std::string::npos)
            missing += " \"" + part + "\"";
        else
            at = found + part.size();
    }
    if (!missing.empty())
        return ::testing::AssertionFailure() << "missing, in this order:" << missing << " in " << lines[0];
    return ::testing::AssertionSuccess();
}

} // namespace molk::test
