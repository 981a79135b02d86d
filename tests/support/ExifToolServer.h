#pragma once
// One exiftool process for the whole test program.  exiftool is a Perl
// program whose start-up costs about a third of a second of processor
// time; a test program that asks it a hundred questions spends most of its
// time starting it.  The server starts it once in its stay-open mode and
// hands it one command at a time, with the same arguments, output and exit
// status as a run of its own.
//
//     std::string out;
//     EXPECT_EQ(testsupport::ExifTool({"-s3", "-n", "-Orientation", path}, &out), 0);
//
// An argument that the stay-open mode cannot carry as it is (a line break,
// white space at either end, a leading '#') makes that one command run in
// an exiftool of its own.  exiftool's error messages go to the test's
// standard error.
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ExifToolServer {
public:
    ExifToolServer() = default;
    ~ExifToolServer();
    ExifToolServer(const ExifToolServer&) = delete;
    ExifToolServer& operator=(const ExifToolServer&) = delete;

    // Runs exiftool with `args`; its exit status (-1 when it could not be
    // asked), its standard output in *out.
    int Run(const std::vector<std::string>& args, std::string* out);

    // The one server of the test program.
    static ExifToolServer& Shared();

private:
    bool Start();
    void Stop();
    int Ask(const std::vector<std::string>& args, std::string* out);

    std::mutex mutex_;
    pid_t pid_ = -1;
    int fd_ = -1;                // our end of the socket pair: exiftool's stdin and stdout
    unsigned long serial_ = 0;   // the number of the last command, echoed in its "{readyN}"
    std::string pending_;        // output read past the last "{readyN}"
};

// ExifToolServer::Shared().Run(args, out).
int ExifTool(const std::vector<std::string>& args, std::string* out = nullptr);

// ExifTool's standard output alone.
std::string ExifToolOutput(const std::vector<std::string>& args);

}  // namespace testsupport
