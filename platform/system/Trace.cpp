/*
 * Writes escaped, newline-ended lines to standard error when an environment variable switches them
 * on. Write asks On, which caches the variable, then escapes the line and writes it under one
 * lock.
 */
#include "platform/system/Trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace trace {
namespace {

// -1: not read yet.
std::atomic<int> g_on{-1};
std::mutex g_write;

int Read()
{
    const char* value = std::getenv("BRISVANE_TRACE");
    return value && std::strcmp(value, "1") == 0 ? 1 : 0;
}

}  // namespace

// Threads racing at the first use may each read the variable, but they store the same answer, so
// relaxed order is enough.
bool On()
{
    int on = g_on.load(std::memory_order_relaxed);
    if (on < 0) {
        on = Read();
        g_on.store(on, std::memory_order_relaxed);
    }
    return on == 1;
}

std::string OneLine(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 1);
    for (char c : line) {
        switch (c) {
        // Doubled so that a backslash followed by n in the text stays distinct from an escaped
        // line feed.
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        default: text += c; break;
        }
    }
    return text;
}

void Write(std::string_view line)
{
    if (!On()) return;
    std::string text = OneLine(line);
    text += '\n';
    // The line is complete by now, so the lock covers only the output.
    std::lock_guard lock(g_write);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void ReloadForTesting() { g_on.store(Read(), std::memory_order_relaxed); }

}  // namespace trace
