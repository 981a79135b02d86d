#pragma once
// A private print service for the tests that print through a real queue
// (tests/core, tests/output/print, the end-to-end print check).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/files/FileSystem.h"
#include "platform/print/PrintSystem.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace testsupport {

// A print service of our own for one test: cupsd in the foreground with a
// private configuration, one queue "testpdf" whose device is a file.
// Started() is false when cupsd is missing or does not come up (not root,
// say).  With `ppd` the queue gets that PPD (serverroot/ppd/testpdf.ppd);
// kSheetsPpd offers A4, Letter and A5 and passes PDF through unchanged.
class PrivateCupsd {
public:
    // A4 (default), Letter and A5 with 6.35 mm side and 12.7 mm top and
    // bottom margins; PDF goes to the device as it is.
    static constexpr const char* kSheetsPpd =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n*PCFileName: \"BVTEST.PPD\"\n*Manufacturer: \"Test\"\n"
        "*Product: \"(Test)\"\n*ModelName: \"Test PDF\"\n*ShortNickName: \"Test PDF\"\n*NickName: \"Test PDF\"\n"
        "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n"
        "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
        "*cupsFilter: \"application/pdf 0 -\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n"
        "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
        "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
        "*PageSize A5/A5: \"<</PageSize[420 595]>>setpagedevice\"\n*CloseUI: *PageSize\n"
        "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: A4\n"
        "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
        "*PageRegion Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
        "*PageRegion A5/A5: \"<</PageSize[420 595]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
        "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"18 36 577 806\"\n"
        "*ImageableArea Letter/Letter: \"18 36 594 756\"\n*ImageableArea A5/A5: \"18 36 402 559\"\n"
        "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n"
        "*PaperDimension Letter/Letter: \"612 792\"\n*PaperDimension A5/A5: \"420 595\"\n";

    explicit PrivateCupsd(const std::string& root, const std::string& ppd = "") : root_(root)
    {
        if (geteuid() != 0) {
            why_ = "the print service runs only as root";
            return;
        }
        std::string cupsd = "/usr/sbin/cupsd";
        if (!fsys::Exists(cupsd)) {
            cupsd.clear();
            testsupport::RunCommand("command -v cupsd", &cupsd);
            while (!cupsd.empty() && (cupsd.back() == '\n' || cupsd.back() == ' ')) cupsd.pop_back();
            if (cupsd.empty()) {
                why_ = "missing outside tool: cupsd (package cups-daemon)";
                return;
            }
        }
        for (const char* d : {"serverroot", "spool", "cache", "state", "tmp", "log", "out", "bin/backend"}) {
            fsys::MakeDirectories(root + "/" + d);
        }
        chmod(root.c_str(), 0755);
        chmod((root + "/out").c_str(), 0777);  // the queue writes as its own user
        // The queue's device: a backend that copies the job's document to a
        // file, so nothing but the print service itself handles the job.
        const std::string backend = root + "/bin/backend/bvfile";
        const std::string script =
            "#!/bin/sh\n[ $# -eq 0 ] && exit 0\nout=\"${DEVICE_URI#bvfile:}\"\n"
            "if [ -n \"$6\" ]; then cat \"$6\" >\"$out\"; else cat >\"$out\"; fi\n";
        fsys::WriteFileBytes(backend, script.data(), script.size());
        // Readable by its owner only: the scheduler then runs it as root, the
        // user the test runs as, so it reaches the output folder whatever the
        // folders above the build may deny the service's own user.
        chmod(backend.c_str(), 0700);
        // The scheduler starts every backend through its own helpers.
        symlink("/usr/lib/cups/daemon", (root + "/bin/daemon").c_str());
        const std::string files = "ServerRoot " + root + "/serverroot\nRequestRoot " + root +
                                  "/spool\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nTempDir " +
                                  root + "/tmp\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                                  "/log/access_log\nPageLog " + root + "/log/page_log\nPrintcap " + root +
                                  "/printcap\nServerBin " + root + "/bin\n";
        const std::string conf = "Listen " + Socket() +
                                 "\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                 "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
        const std::string printers = "<DefaultPrinter testpdf>\nInfo Test PDF queue\nDeviceURI bvfile:" + Output() +
                                     "\nState Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n";
        fsys::WriteFileBytes(root + "/cups-files.conf", files.data(), files.size());
        fsys::WriteFileBytes(root + "/cupsd.conf", conf.data(), conf.size());
        fsys::WriteFileBytes(root + "/serverroot/printers.conf", printers.data(), printers.size());
        if (!ppd.empty()) {
            fsys::MakeDirectories(root + "/serverroot/ppd");
            fsys::WriteFileBytes(root + "/serverroot/ppd/testpdf.ppd", ppd.data(), ppd.size());
        }
        const std::string confPath = root + "/cupsd.conf";
        const std::string filesPath = root + "/cups-files.conf";
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", confPath.c_str(), "-s", filesPath.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        bool gaveUp = false;
        const bool up = testsupport::WaitUntil("the private print service's socket", [&] {
            gaveUp = waitpid(pid_, nullptr, WNOHANG) == pid_;
            return gaveUp || fsys::Exists(Socket());
        });
        if (gaveUp) pid_ = 0;
        if (!up) why_ = "it did not open its socket";
        else if (gaveUp) why_ = "it ended at once: " + Log();
        // The socket's file appears when it is bound, a moment before the
        // service listens on it; a test asking then finds no queue.  Ready
        // means the service answers and lists the queue.
        else if (!WaitUntilTheQueueIsListed()) why_ = "it never listed its queue: " + Log();
    }
    ~PrivateCupsd()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0 && fsys::Exists(Socket()); }
    // Why it did not start.
    const std::string& Why() const { return why_; }
    pid_t Pid() const { return pid_; }
    std::string Socket() const { return root_ + "/cups.sock"; }
    std::string Output() const { return root_ + "/out/job.pdf"; }
    std::string Log() const
    {
        auto bytes = fsys::ReadFileBytes(root_ + "/log/error_log");
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

private:
    bool WaitUntilTheQueueIsListed()
    {
        const char* before = getenv("CUPS_SERVER");
        const std::string saved = before ? before : "";
        setenv("CUPS_SERVER", Socket().c_str(), 1);
        printsys::ReloadServerSetting();
        bool gaveUp = false;
        const bool listed = testsupport::WaitUntil("the private print service's queue", [&] {
            gaveUp = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (gaveUp) return true;
            for (const printsys::PrinterInfo& p : printsys::ListPrinters())
                if (p.name == "testpdf") return true;
            return false;
        });
        if (before) setenv("CUPS_SERVER", saved.c_str(), 1);
        else unsetenv("CUPS_SERVER");
        printsys::ReloadServerSetting();
        if (gaveUp) pid_ = 0;
        return listed && !gaveUp;
    }

    std::string root_;
    pid_t pid_ = 0;
    std::string why_;
};


}  // namespace testsupport
