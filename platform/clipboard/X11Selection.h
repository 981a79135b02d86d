#pragma once
// Our own side of the X clipboard (the CLIPBOARD selection): a hidden window
// on a private display connection that owns the selection for the data the
// program offers, answers other programs' requests (TARGETS and each offered
// type, large ones piece by piece with INCR) from its own thread, and reads
// what other programs offer as long as their answer and each piece come in
// time.
// Every size read is checked; transfers out share the offer's one copy.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class X11Selection {
public:
    // One offered type: its target name ("image/png", "text/uri-list"...)
    // and the bytes handed to a program that asks for it.
    using Offer = std::pair<std::string, std::vector<uint8_t>>;
    // A type whose bytes are made only when a program asks for it: `make`
    // runs once, on a thread of its own, at the first request (TARGETS and
    // the other types are answered meanwhile); every request for it is
    // answered when the bytes are there, or refused when they come out empty
    // or the clipboard has changed hands since.
    struct MadeOffer {
        std::string target;
        std::function<std::vector<uint8_t>()> make;
    };

    X11Selection();
    ~X11Selection();
    X11Selection(const X11Selection&) = delete;
    X11Selection& operator=(const X11Selection&) = delete;

    // Opens the connection and starts the thread on first use; false when no
    // display can be had.
    bool Start();
    // Ends the thread and closes the connection (also done on destruction).
    // Requests already asked are answered first (their bytes made) and open
    // transfers out carried on while their readers keep asking (one pausing
    // for 3 s is dropped); what nobody has asked for goes with the
    // connection.
    void Stop();

    // Takes the clipboard and offers these types (those made on request
    // after the others); false when it could not be taken.
    bool Own(std::vector<Offer> offers, std::vector<MadeOffer> made = {});
    // Leaves the clipboard without owner (whoever held it).
    bool Clear();
    // The X window that owns the clipboard now (0 for none).
    unsigned long Owner();
    // True while this object owns the clipboard.
    bool OwnsClipboard();

    // The types the owner offers; empty when there is none or it does not
    // answer within timeoutMs.
    std::vector<std::string> Targets(int timeoutMs = 2000);
    // The owner's data as `target`; nullopt when refused, larger than
    // maxBytes, or not answered in time: the answer must come within
    // timeoutMs, each piece after it within 10 s, and the whole within
    // timeoutMs plus what its size (announced, or come so far) takes at 16 KB
    // a second (two minutes at most).
    std::optional<std::vector<uint8_t>> Fetch(const std::string& target, size_t maxBytes, int timeoutMs = 2000);
    // The same from another selection ("XdndSelection" of a drop), asked
    // with the time of the event that allows it (0: the current time).
    std::optional<std::vector<uint8_t>> FetchSelection(const std::string& selection, const std::string& target,
                                                       size_t maxBytes, unsigned long time, int timeoutMs = 2000);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
