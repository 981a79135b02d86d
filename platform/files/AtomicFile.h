#pragma once
// Writing a file so that the old version survives any failure: the data goes
// into a new, exclusively created file beside the target, which is flushed
// and renamed over the target by Commit().  Without Commit() (or when any
// write failed) the new file is removed and the target is untouched.
#include <cstddef>
#include <string>

class AtomicFile {
public:
    AtomicFile() = default;
    explicit AtomicFile(const std::string& target) { Open(target); }
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open(const std::string& target, unsigned mode = 0644);
    bool Write(const void* data, size_t size);
    // fsync, rename over the target, fsync the folder that holds it.  False
    // leaves the target as it was (or, when only the folder sync failed,
    // renamed but perhaps not yet durable).
    bool Commit();
    void Abandon();  // removes the new file
    bool IsOpen() const { return fd_ >= 0; }
    bool Failed() const { return failed_; }
    int Descriptor() const { return fd_; }       // for libraries that write to an fd
    const std::string& TempPath() const { return temp_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string target_;
    std::string temp_;
};
