#pragma once

#include <QString>

namespace zendrik {

// Holds an exclusive flock on a file (made when missing) for as long as it
// lives; waits while another holds it. The file is never removed, so every
// process meets the same one.
class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }  // the errno when not held

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace zendrik
