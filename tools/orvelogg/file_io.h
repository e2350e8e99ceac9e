// Whole-file input (a path or "-" for standard input) and output that is a
// path or "-" for standard output, never overwriting unless asked.
#ifndef ORVELOGG_TOOL_FILE_IO_H
#define ORVELOGG_TOOL_FILE_IO_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace orvtool {

// False with a message saying what went wrong.
bool read_input(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);
bool path_exists(const std::string &path);
bool is_directory(const std::string &path);
bool stderr_is_terminal();
bool stdout_is_terminal();

class Output {
public:
    ~Output();
    // "-" is standard output (switched to binary mode).
    bool open(const std::string &path, std::string *error);
    bool write(const void *data, size_t bytes);
    bool seekable() const { return seekable_; }
    // Rewrites bytes at the start (only when seekable).
    bool rewrite_start(const std::vector<uint8_t> &bytes);
    bool close();
    // Closes and deletes a partly written file (not standard output).
    void discard();

private:
    FILE *file_ = nullptr;
    std::string path_;
    bool is_stdout_ = false;
    bool seekable_ = false;
    bool failed_ = false;
};

}  // namespace orvtool

#endif
