/*
 * Lists print queues and their sheets, asks after jobs, and draws pages into a PDF that ends up in
 * a file or goes to a queue. The print library is reached through a table filled once, whose
 * loaded flag must be tested before a pointer is used. A device holds one job at a time: StartDoc
 * opens the file and the cairo surface, StartPage and EndPage bracket the StretchImage calls, and
 * EndDoc finishes the PDF before Deliver commits and sends it. Sheets are kept in hundredths of a
 * millimetre and turned into dots or points where needed.
 */
#include "platform/print/PrintSystem.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <dlfcn.h>

#include "platform/files/AtomicFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"

namespace printsys {

namespace {

// The print service's library is opened on the first call that needs it,
// not linked: it brings some thirty libraries of its own (TLS, Kerberos,
// service discovery) whose loading and start-up code took ~8 ms of every
// start before main, while most starts never print.  Without the library
// there are no queues and nothing is sent; files are still written.
// clang-format off
#define BV_CUPS_CALLS(X) X(cupsAddOption) X(cupsCopyDestInfo) X(cupsDoRequest) X(cupsFindDestDefault) X(cupsFreeDestInfo) X(cupsFreeDests) X(cupsFreeJobs) X(cupsFreeOptions) X(cupsGetDestMediaByIndex) X(cupsGetDestMediaByName) X(cupsGetDestMediaCount) X(cupsGetDestMediaDefault) X(cupsGetDests2) X(cupsGetJobs2) X(cupsGetOption) X(cupsLastErrorString) X(cupsPrintFile2) X(cupsSetServer) X(cupsUser) X(httpAssembleURIf) X(ippAddString) X(ippDelete) X(ippFindAttribute) X(ippGetResolution) X(ippGetStatusCode) X(ippGetString) X(ippNewRequest) X(pwgMediaForLegacy) X(pwgMediaForPPD) X(pwgMediaForPWG)
// clang-format on

struct CupsLibrary {
    bool loaded = false;
// The type comes from the library's header, so a new call needs only its name in the list above to
// be declared and looked up.
#define BV_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    BV_CUPS_CALLS(BV_CUPS_MEMBER)
#undef BV_CUPS_MEMBER
};

// Fills the table on the first call and keeps the result, a failure included, until the program
// ends. A local static is initialised once even when threads arrive together.
const CupsLibrary& Cups()
{
    static const CupsLibrary library = [] {
        CupsLibrary l;
        void* handle = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return l;  // kept open for the program's life once found
        // One missing symbol leaves loaded false although other pointers may be set, so the flag,
        // not a pointer, tells whether the table can be used.
        bool all = true;
#define BV_CUPS_RESOLVE(name) \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(handle, #name)); \
    all = all && l.name;
        BV_CUPS_CALLS(BV_CUPS_RESOLVE)
#undef BV_CUPS_RESOLVE
        l.loaded = all;
        return l;
    }();
    return library;
}


// Bounds a queue's reported resolution and a target's alike. With the sheet limit below, the
// largest dot count is 1000000 * 9600 / 2540 = 3779527, which fits int32_t.
constexpr int32_t kMaxDpi = 9600;
constexpr int32_t kMaxSheet = 1000000;  // 10 m in hundredths of a millimetre
constexpr double kHundredthsPerInch = 2540.0;
constexpr int kMaxSheets = 500;

// CUPS also measures media in hundredths of a millimetre, so nothing is converted. The margins
// stay 0, as a pwg_media_t carries none.
PaperSize FromMedia(const pwg_media_t* media)
{
    PaperSize p;
    p.name = media->pwg ? media->pwg : "";
    p.width = media->width;
    p.length = media->length;
    return p;
}

// The strict comparisons leave some printable area: a width of 21000 with side margins of 423
// keeps 20154, while margins adding up to the full width are turned down.
bool UsableSheet(const cups_size_t& size)
{
    return size.width > 0 && size.length > 0 && size.width <= kMaxSheet && size.length <= kMaxSheet &&
           size.left >= 0 && size.right >= 0 && size.top >= 0 && size.bottom >= 0 &&
           size.left + size.right < size.width && size.top + size.bottom < size.length;
}

PaperSize FromCupsSize(const cups_size_t& size)
{
    PaperSize p;
    p.name = size.media;
    p.width = size.width;
    p.length = size.length;
    p.left = size.left;
    p.right = size.right;
    p.top = size.top;
    p.bottom = size.bottom;
    return p;
}

int32_t ToDots(int32_t hundredths, int32_t dpi)
{
    // The product needs 64 bits, as 1000000 * 9600 overflows 32. The division cuts off: 21000 at
    // 300 dpi is 2480.3 and gives 2480.
    return static_cast<int32_t>(static_cast<int64_t>(hundredths) * dpi / 2540);
}

// The queue's default sheet and resolution, asked of the server; the
// values already in `info` stay when the server cannot say.
void ReadDestinationDefaults(const CupsLibrary& lib, cups_dest_t* dest, PrinterInfo* info)
{
    // A first answer without margins, which stays if the queue's details cannot be fetched; a
    // usable sheet found below replaces it.
    if (const char* media = lib.cupsGetOption("media", dest->num_options, dest->options)) {
        LookupPaper(media, &info->paper);
    }
    cups_dinfo_t* dinfo = lib.cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!dinfo) return;
    // The queue's default sheet: the user's own option for it, else the
    // queue's "media-default".  (The library's own default answers Letter
    // for a queue whose options name no sheet, whatever the queue's default
    // is; it is asked only when the queue names none.)
    std::string media;
    if (const char* option = lib.cupsGetOption("media", dest->num_options, dest->options)) {
        media = option;
    } else if (ipp_attribute_t* d = lib.cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, dinfo, "media")) {
        if (const char* v = lib.ippGetString(d, 0, nullptr)) media = v;
    }
    cups_size_t size;
    if (!media.empty() &&
        lib.cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, dinfo, media.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
        UsableSheet(size)) {
        info->paper = FromCupsSize(size);
    } else if (lib.cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, dinfo, CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
               UsableSheet(size)) {
        info->paper = FromCupsSize(size);
    }
    // Every sheet of the queue's media list; a count from outside is bounded.
    const int count = std::min(lib.cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, dinfo, CUPS_MEDIA_FLAGS_DEFAULT),
                               kMaxSheets);
    // A count of zero or less skips the loop. A sheet name listed twice enters once, with the
    // margins of its first usable entry.
    for (int i = 0; i < count; ++i) {
        cups_size_t sheet;
        if (lib.cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, dinfo, i, CUPS_MEDIA_FLAGS_DEFAULT, &sheet) &&
            UsableSheet(sheet)) {
            bool seen = false;
            for (const PaperSize& p : info->sheets) seen = seen || p.name == sheet.media;
            if (!seen) info->sheets.push_back(FromCupsSize(sheet));
        }
    }
    if (ipp_attribute_t* res = lib.cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, dinfo, "printer-resolution")) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = lib.ippGetResolution(res, 0, &y, &units);
        // Converted and rounded to dots per inch: 118 per centimetre gives 299.72 + 0.5, cut to
        // 300.
        if (units == IPP_RES_PER_CM) {
            x = static_cast<int>(x * 2.54 + 0.5);
            y = static_cast<int>(y * 2.54 + 0.5);
        }
        // Both axes are taken or neither, so a bad value on one leaves the earlier pair whole.
        if (x > 0 && y > 0 && x <= kMaxDpi && y <= kMaxDpi) {
            info->dpiX = x;
            info->dpiY = y;
        }
    }
    lib.cupsFreeDestInfo(dinfo);
}

}  // namespace

std::vector<PrinterInfo> ListPrinters()
{
    std::vector<PrinterInfo> list;
    const CupsLibrary& lib = Cups();
    if (!lib.loaded) return list;
    cups_dest_t* dests = nullptr;
    int n = lib.cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
        cups_dest_t* d = &dests[i];
        if (!d->name || d->instance) continue;  // instances are option sets of a queue
        PrinterInfo info;
        info.name = d->name;
        const char* desc = lib.cupsGetOption("printer-info", d->num_options, d->options);
        info.description = (desc && *desc) ? desc : info.name;
        info.isDefault = d->is_default != 0;
        // Set before the server is asked, so that a queue that reveals no sheet can still show A4.
        LookupPaper("iso_a4_210x297mm", &info.paper);
        ReadDestinationDefaults(lib, d, &info);
        list.push_back(std::move(info));
    }
    // The names and options read above belong to this array, so it is freed only after they have
    // been copied into the list.
    lib.cupsFreeDests(n, dests);
    return list;
}

void ReloadServerSetting()
{
    const CupsLibrary& lib = Cups();
    if (lib.loaded) lib.cupsSetServer(nullptr);
}

JobState QueryJobState(const std::string& printer, int id)
{
    const CupsLibrary& lib = Cups();
    if (!lib.loaded) return JobState::Unknown;
    cups_job_t* jobs = nullptr;
    // Asks for the jobs of all users in all states, so finished ones are found too. A failed call
    // returns -1, which skips the loop and leaves Unknown.
    const int n = lib.cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.c_str(), 0, CUPS_WHICHJOBS_ALL);
    JobState state = JobState::Unknown;
    for (int i = 0; i < n; ++i) {
        if (jobs[i].id != id) continue;
        switch (jobs[i].state) {
        case IPP_JSTATE_PENDING: state = JobState::Pending; break;
        case IPP_JSTATE_HELD: state = JobState::Held; break;
        case IPP_JSTATE_PROCESSING: state = JobState::Processing; break;
        case IPP_JSTATE_STOPPED: state = JobState::Stopped; break;
        case IPP_JSTATE_CANCELED: state = JobState::Canceled; break;
        case IPP_JSTATE_ABORTED: state = JobState::Aborted; break;
        case IPP_JSTATE_COMPLETED: state = JobState::Completed; break;
        }
    }
    lib.cupsFreeJobs(n, jobs);
    return state;
}

// A true result means the server answered, not that both fields were filled: an attribute it left
// out keeps the caller's old value.
bool QueryJobDetails(int id, JobDetails* out)
{
    const CupsLibrary& lib = Cups();
    if (!out || id <= 0 || !lib.loaded) return false;
    ipp_t* request = lib.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    lib.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", id);
    lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, lib.cupsUser());
    // cupsDoRequest frees the request itself, so only the response is deleted here.
    ipp_t* response = lib.cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response) return false;
    // The successful status codes are the lowest and end with this one, so an answer with ignored
    // or conflicting attributes still counts.
    const bool ok = lib.ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    if (ok) {
        if (ipp_attribute_t* a = lib.ippFindAttribute(response, "job-name", IPP_TAG_ZERO)) {
            if (const char* v = lib.ippGetString(a, 0, nullptr)) out->name = v;
        }
        if (ipp_attribute_t* a = lib.ippFindAttribute(response, "media", IPP_TAG_ZERO)) {
            if (const char* v = lib.ippGetString(a, 0, nullptr)) out->media = v;
        }
    }
    lib.ippDelete(response);
    return ok;
}

bool LookupPaper(const std::string& name, PaperSize* out)
{
    const CupsLibrary& lib = Cups();
    if (name.empty() || !out || !lib.loaded) return false;
    // The first naming scheme that knows the name wins. The caller's sheet is written only on
    // success, so a default placed there beforehand survives an unknown name.
    const pwg_media_t* m = lib.pwgMediaForPWG(name.c_str());
    if (!m) m = lib.pwgMediaForLegacy(name.c_str());
    if (!m) m = lib.pwgMediaForPPD(name.c_str());
    if (!m || m->width <= 0 || m->length <= 0) return false;
    *out = FromMedia(m);
    return true;
}

// The turn is counter-clockwise: margins of top 500 and left 300 become left 500 and bottom 300.
// The name stays that of the unturned sheet.
PaperSize TurnedPaper(const PaperSize& paper)
{
    PaperSize t = paper;
    t.width = paper.length;
    t.length = paper.width;
    t.left = paper.top;
    t.bottom = paper.left;
    t.right = paper.bottom;
    t.top = paper.right;
    return t;
}

// One job: the PDF being drawn and where its bytes go.  The document is
// written new beside its target (the file asked for, or a spool file in the
// private temporary folder for a queue) and renamed into place when complete.
struct PrintDevice::Job {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    AtomicFile file;
    std::string spoolPath;  // a queue's document, removed with the job
    std::string title;
    bool inPage = false;
    bool writeFailed = false;
    int pages = 0;

    // Cairo goes first, because destroying the surface may still write through WriteThunk into the
    // file member. The spool file is removed last.
    ~Job()
    {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        file.Abandon();
        if (!spoolPath.empty()) fsys::RemoveFile(spoolPath);
    }

    // Cairo calls this for each piece of the PDF. The first failure sticks: later pieces are not
    // written, and EndDoc finds the flag.
    static cairo_status_t WriteThunk(void* closure, const unsigned char* data, unsigned int length)
    {
        Job* job = static_cast<Job*>(closure);
        if (!job->writeFailed && !job->file.Write(data, length)) job->writeFailed = true;
        return job->writeFailed ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
    }
};

std::unique_ptr<PrintDevice> PrintDevice::Open(const PrintTarget& target)
{
    // Exactly one of queue and file must be named, so later code can tell the two apart by testing
    // just one.
    if (target.printer.empty() == target.file.empty()) return nullptr;
    if (target.dpiX <= 0 || target.dpiY <= 0 || target.dpiX > kMaxDpi || target.dpiY > kMaxDpi) {
        return nullptr;
    }
    PrintTarget t = target;
    // Only 0 by 0 asks for A4; a sheet with one side missing is rejected below. The default goes
    // in before the turn, so landscape applies to it too.
    if (t.paper.width == 0 && t.paper.length == 0) LookupPaper("iso_a4_210x297mm", &t.paper);
    if (t.landscape) t.paper = TurnedPaper(t.paper);
    const PaperSize& p = t.paper;
    if (p.width <= 0 || p.length <= 0 || p.width > kMaxSheet || p.length > kMaxSheet || p.left < 0 ||
        p.right < 0 || p.top < 0 || p.bottom < 0 || p.left + p.right >= p.width ||
        p.top + p.bottom >= p.length) {
        return nullptr;
    }
    if (t.copies < 1) t.copies = 1;
    return std::unique_ptr<PrintDevice>(new PrintDevice(t));
}

PrintDevice::PrintDevice(const PrintTarget& target) : target_(target) {}

PrintDevice::~PrintDevice() { AbortDoc(); }

int32_t PrintDevice::PrintableWidthMm() const
{
    // Cut to whole millimetres: 21000 less two margins of 423 is 20154, which gives 201.
    return (target_.paper.width - target_.paper.left - target_.paper.right) / 100;
}

int32_t PrintDevice::PrintableHeightMm() const
{
    return (target_.paper.length - target_.paper.top - target_.paper.bottom) / 100;
}

int32_t PrintDevice::PhysicalWidth() const { return ToDots(target_.paper.width, target_.dpiX); }
int32_t PrintDevice::PhysicalHeight() const { return ToDots(target_.paper.length, target_.dpiY); }
int32_t PrintDevice::PhysicalOffsetX() const { return ToDots(target_.paper.left, target_.dpiX); }
int32_t PrintDevice::PhysicalOffsetY() const { return ToDots(target_.paper.top, target_.dpiY); }

bool PrintDevice::InJob() const { return job_ != nullptr; }
bool PrintDevice::InPage() const { return job_ && job_->inPage; }

int PrintDevice::StartDoc(const std::string& title)
{
    lastError_.clear();
    if (job_) {
        lastError_ = "a job is already open";
        return -1;
    }
    // Held in a local until every step has worked, so an early return destroys the half-made job
    // with its files and leaves the device without one.
    auto job = std::make_unique<Job>();
    job->title = title;
    if (target_.file.empty()) {
        job->spoolPath = tempfolder::CreateFile("print", ".pdf");
        if (job->spoolPath.empty()) {
            lastError_ = "cannot create a spool file";
            return -1;
        }
    }
    const std::string& path = target_.file.empty() ? job->spoolPath : target_.file;
    if (!job->file.Open(path)) {
        lastError_ = "cannot create " + path + ": " + std::strerror(errno);
        return -1;
    }
    // Cairo's PDF surface is sized in points, 72 to an inch: a width of 21000 becomes 21000 * 72 /
    // 2540 = 595.28.
    const double widthPt = target_.paper.width * 72.0 / kHundredthsPerInch;
    const double lengthPt = target_.paper.length * 72.0 / kHundredthsPerInch;
    // The surface keeps this raw pointer. Moving the unique_ptr into job_ does not move the Job
    // itself, so the pointer stays valid.
    job->surface = cairo_pdf_surface_create_for_stream(&Job::WriteThunk, job.get(), widthPt, lengthPt);
    if (cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) {
        lastError_ = "cannot start the document";
        return -1;
    }
    if (!title.empty()) cairo_pdf_surface_set_metadata(job->surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    job->cr = cairo_create(job->surface);
    if (cairo_status(job->cr) != CAIRO_STATUS_SUCCESS) {
        lastError_ = "cannot start the document";
        return -1;
    }
    job_ = std::move(job);
    return 1;
}

int PrintDevice::StartPage()
{
    if (!job_ || job_->inPage) return 0;
    // Nothing reaches cairo yet; EndPage emits the page, so one without pictures comes out blank
    // and still counts.
    job_->inPage = true;
    return 1;
}

int PrintDevice::EndPage()
{
    if (!job_ || !job_->inPage) return 0;
    cairo_show_page(job_->cr);
    job_->inPage = false;
    ++job_->pages;
    return cairo_status(job_->cr) == CAIRO_STATUS_SUCCESS && !job_->writeFailed ? 1 : 0;
}

int PrintDevice::EndDoc()
{
    lastError_.clear();
    if (!job_) return 0;
    if (job_->inPage) EndPage();
    bool ok = job_->pages > 0;
    if (!ok) lastError_ = "the document has no pages";
    cairo_destroy(job_->cr);
    job_->cr = nullptr;
    // Finishing writes the rest of the PDF and can still fail, so the status is checked after it
    // and the file is committed only then.
    cairo_surface_finish(job_->surface);
    if (ok && (cairo_surface_status(job_->surface) != CAIRO_STATUS_SUCCESS || job_->writeFailed)) {
        lastError_ = "writing the document failed";
        ok = false;
    }
    if (ok) ok = Deliver();
    job_.reset();
    return ok ? 1 : 0;
}

bool PrintDevice::Deliver()
{
    // Comes first for both destinations: the commit puts the finished document at its path, which
    // for a queue is the path the library reads below.
    if (!job_->file.Commit()) {
        lastError_ = "cannot write " + (target_.file.empty() ? job_->spoolPath : target_.file);
        return false;
    }
    if (job_->spoolPath.empty()) return true;
    const CupsLibrary& lib = Cups();
    if (!lib.loaded) {
        lastError_ = "the print service's library (libcups.so.2) is not installed";
        return false;
    }
    cups_option_t* options = nullptr;
    int n = 0;
    const std::string copies = std::to_string(target_.copies);
    // cupsAddOption returns the new count and may move the array, so each call is given the latest
    // n and options.
    n = lib.cupsAddOption("copies", copies.c_str(), n, &options);
    n = lib.cupsAddOption("multiple-document-handling",
                      target_.collate ? "separate-documents-collated-copies"
                                      : "separate-documents-uncollated-copies",
                      n, &options);
    // Pages are laid out to the sheet already; the queue must not rescale them.
    n = lib.cupsAddOption("print-scaling", "none", n, &options);
    if (!target_.paper.name.empty()) n = lib.cupsAddOption("media", target_.paper.name.c_str(), n, &options);
    const char* title = job_->title.empty() ? "photo" : job_->title.c_str();
    const int id = lib.cupsPrintFile2(CUPS_HTTP_DEFAULT, target_.printer.c_str(), job_->spoolPath.c_str(),
                                  title, n, options);
    lib.cupsFreeOptions(n, options);
    // On a refusal lastJobId_ keeps the number of the last accepted job.
    if (id <= 0) {
        const char* why = lib.cupsLastErrorString();
        lastError_ = std::string("the print service refused the job: ") + (why ? why : "unknown error");
        return false;
    }
    lastJobId_ = id;
    return true;
}

void PrintDevice::AbortDoc()
{
    if (!job_) return;
    job_->writeFailed = true;  // whatever cairo still flushes is dropped
    job_->file.Abandon();
    job_.reset();  // the spool file goes with the job
}

int PrintDevice::StretchImage(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                              int32_t left, int32_t top, int32_t destWidth, int32_t destHeight)
{
    if (!job_ || !job_->inPage || !pixels || width <= 0 || height <= 0 || destWidth <= 0 ||
        destHeight <= 0 || stride < static_cast<size_t>(width) * 4) {
        return 0;
    }
    // Our own copy: the document may be written after the caller's buffer is gone.
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return 0;
    }
    // Cairo requires a flush before its pixels are touched directly, and mark_dirty afterwards.
    cairo_surface_flush(img);
    uint8_t* dst = cairo_image_surface_get_data(img);
    const size_t dstStride = static_cast<size_t>(cairo_image_surface_get_stride(img));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = pixels + stride * static_cast<size_t>(y);
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + dstStride * static_cast<size_t>(y));
        for (int32_t x = 0; x < width; ++x, s += 4) {
            // Bytes B, G, R of 10, 20, 30 in hex give 0xFF302010; the fourth byte is ignored.
            d[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
        }
    }
    cairo_surface_mark_dirty(img);

    cairo_t* cr = job_->cr;
    cairo_save(cr);
    // Cairo applies the latest transform first: picture pixels become dots, move to left and top,
    // become points, then move past the margins. At 300 dpi a dot is 0.24 points, so a left of 300
    // lands one inch in.
    cairo_identity_matrix(cr);
    cairo_translate(cr, target_.paper.left * 72.0 / kHundredthsPerInch,
                    target_.paper.top * 72.0 / kHundredthsPerInch);
    cairo_scale(cr, 72.0 / target_.dpiX, 72.0 / target_.dpiY);
    // Nothing lands outside the printable area, as on a real sheet.
    cairo_rectangle(cr, 0, 0, PhysicalWidth() - PhysicalOffsetX() - ToDots(target_.paper.right, target_.dpiX),
                    PhysicalHeight() - PhysicalOffsetY() - ToDots(target_.paper.bottom, target_.dpiY));
    // Set before the move to left and top, so it follows the printable area and not the picture.
    // With a width of 21000 and side margins of 423 at 300 dpi it spans 2480 - 49 - 49 = 2382
    // dots.
    cairo_clip(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, static_cast<double>(destWidth) / width, static_cast<double>(destHeight) / height);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
    // Drops only our reference; cairo holds its own for as long as the document needs the picture.
    cairo_surface_destroy(img);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? height : 0;
}

}  // namespace printsys
