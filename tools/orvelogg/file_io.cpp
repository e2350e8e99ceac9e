// Input reading and output files.
#include "file_io.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
// Reads whole inputs into memory and writes outputs through one FILE handle, with standard input
// and output taking the place of files when the path is "-". An Output is opened once, written to
// in sequence, perhaps patched at its start, and then closed or discarded. A failed write is
// remembered, so callers may ignore single results and rely on close().
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace orvtool {

bool read_input(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    bytes->clear();
    FILE *f = nullptr;
    if (path == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        f = stdin;
    } else {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            *error = "cannot open " + path + ": " + strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = path + " is a directory";
            return false;
        }
        f = fopen(path.c_str(), "rb");
        if (!f) {
            *error = "cannot open " + path + ": " + strerror(errno);
            return false;
        }
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        bytes->insert(bytes->end(), buf, buf + n);
        // Stops reading once past 2 GiB but still returns true, so the caller has to check the
        // size if it matters.
        if (bytes->size() > 0x7FFFFFFFu) break;
    }
    const bool bad = ferror(f) != 0;
    // Standard input belongs to the process and stays open.
    if (f != stdin) fclose(f);
    if (bad) {
        *error = "reading " + path + " failed";
        return false;
    }
    return true;
}

bool path_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool stderr_is_terminal() { return isatty(fileno(stderr)) != 0; }
bool stdout_is_terminal() { return isatty(fileno(stdout)) != 0; }

Output::~Output() {
    if (file_ && !is_stdout_) fclose(file_);
}

bool Output::open(const std::string &path, std::string *error) {
    path_ = path;
    if (path == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        file_ = stdout;
        is_stdout_ = true;
    } else {
        file_ = fopen(path.c_str(), "wb");
        if (!file_) {
            *error = "cannot create " + path + ": " + strerror(errno);
            return false;
        }
    }
    // A pipe or terminal cannot be rewound; a regular file can.
    struct stat st;
    // This asks about the open handle, not the path, so standard output redirected to a regular
    // file counts as seekable too.
    seekable_ = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
    return true;
}

bool Output::write(const void *data, size_t bytes) {
    // After one failure nothing more is written and each later call returns false.
    if (failed_ || fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
    return !failed_;
}

bool Output::rewrite_start(const std::vector<uint8_t> &bytes) {
    // Leaves the file position just after the rewritten bytes, so it has to be the last write
    // before close().
    if (!seekable_ || fseek(file_, 0, SEEK_SET) != 0) return false;
    return write(bytes.data(), bytes.size());
}

bool Output::close() {
    if (!file_) return !failed_;
    // The flush or close comes first in the condition, so it runs even after a failed write, and
    // data still buffered gets its chance to fail here.
    const bool ok = (is_stdout_ ? fflush(file_) : fclose(file_)) == 0 && !failed_;
    file_ = nullptr;
    return ok;
}

void Output::discard() {
    // Does nothing if the file is already closed, so discard() may follow a failed close(); the
    // file is closed before it is removed.
    close();
    if (!is_stdout_ && !path_.empty()) remove(path_.c_str());
}

}  // namespace orvtool
