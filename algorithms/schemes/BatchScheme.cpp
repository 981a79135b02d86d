/*
 * Reads and writes a list of processing steps as a flat run of records, with no file header or
 * step count. Each record holds a 4-byte length, a 2-byte id, a 4-byte parameter count and the
 * parameters, low byte first. The length covers everything after itself, so three parameter bytes
 * give a length of 9 and 13 bytes on disk. Load and EncodeSchemeFile must agree on this layout.
 */
#include "algorithms/schemes/BatchScheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "algorithms/geometry/CImageSize.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "platform/files/AtomicFile.h"
#include "platform/system/WideString.h"

namespace {

uint32_t LoadU32(const uint8_t* p)
{
    // Each byte is widened to unsigned before shifting, so a high top byte cannot reach the sign
    // bit of an int, and the result does not depend on the machine's byte order.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads up to n bytes; the count read (short only at the end of the file
// or on an error).
size_t ReadFully(int fd, uint8_t* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        // A read interrupted by a signal is retried, not taken for the end of the file.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

std::u16string BaseNameWithoutExtension(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    // A leading dot is kept, so ".abc" stays whole, while "a.b.c" becomes "a.b".
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

int BatchScheme::Load(const std::u16string& filePath) { return Load(ToUtf8(filePath)); }

int BatchScheme::Load(const std::string& filePath)
{
    // Non-blocking so that a FIFO cannot hold the open; it is then refused
    // by the type check on the open descriptor.
    const int fd = ::open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    std::vector<uint8_t> record(kMaxSchemeRecord);
    size_t loaded = 0;
    while (loaded < kMaxSchemeSteps) {
        uint8_t head[4];
        if (ReadFully(fd, head, 4) < 4) break;
        const uint32_t length = LoadU32(head);
        // The lower bound keeps length - 6 below from wrapping round; the upper one keeps the read
        // inside the buffer. A bad record ends the loop, but the steps before it are kept and the
        // load still succeeds.
        if (length < 6 || length > kMaxSchemeRecord) break;
        if (ReadFully(fd, record.data(), length) < length) break;
        const uint32_t count = LoadU32(record.data() + 2);
        if (count > length - 6) break;
        SchemeStep step;
        step.id = static_cast<uint16_t>(record[0] | record[1] << 8);
        step.params.assign(record.begin() + 6, record.begin() + 6 + count);
        steps.push_back(std::move(step));
        ++loaded;
    }
    ::close(fd);
    path = FromUtf8(filePath);
    name = BaseNameWithoutExtension(path);
    folderFlag = 0;
    return 1;
}

bool EncodeSchemeFile(std::span<const SchemeStep> steps, std::vector<uint8_t>* out)
{
    std::vector<uint8_t> bytes;
    for (const SchemeStep& step : steps) {
        // One nested scheme step refuses the whole list, and the caller's vector is left unchanged
        // because the bytes are gathered locally.
        if (step.id == STEP_SCHEME) return false;
        std::vector<uint8_t> params = step.params;
        if (step.id == STEP_IMAGE_SIZE) {
            ImageSizeParams p;
            ReadParamBlock(p, step.params);
            params = WriteParamBlock(p);
        }
        if (params.size() > kMaxSchemeParams) return false;
        const uint32_t count = static_cast<uint32_t>(params.size());
        PutU32(bytes, count + 6);
        bytes.push_back(static_cast<uint8_t>(step.id));
        bytes.push_back(static_cast<uint8_t>(step.id >> 8));
        PutU32(bytes, count);
        bytes.insert(bytes.end(), params.begin(), params.end());
    }
    *out = std::move(bytes);
    return true;
}

bool SaveSchemeFile(const std::string& filePath, std::span<const SchemeStep> steps)
{
    std::vector<uint8_t> bytes;
    // Encoding comes before the file is opened, so a refused list never touches the disk. An empty
    // list still commits, as an empty file that loads with no steps.
    if (!EncodeSchemeFile(steps, &bytes)) return false;
    AtomicFile file;
    if (!file.Open(filePath, 0644)) return false;
    if (!bytes.empty() && !file.Write(bytes.data(), bytes.size())) return false;
    return file.Commit();
}
