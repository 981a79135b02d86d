#pragma once
// Files dragged from other programs onto our window on X11 (the XDND
// protocol, version 5), answered by the program itself: the window names a
// proxy window of ours (XdndProxy) on a private display connection, so every
// message of a drag comes here, not to SDL.  Each position is put to the
// program as a question (may files drop at this client point?); the answer
// goes back as XdndStatus, which the source shows as its copy or no-drop
// cursor; Ctrl held turns an answered move into a copy (ChooseAction).
// On a drop over an accepting point the file list is fetched as
// "text/uri-list" and handed over with the point, then XdndFinished tells
// the source the outcome.  A source that ignores the proxy reaches SDL,
// which answers copy: the window backend then copies (its DropAction).  The list is also fetched once at the drag's first
// position, so that the program can answer copy or move by the files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class XdndDropTarget {
public:
    // Called on the target's own thread; they must only hand the event on
    // (post it), never wait for the program.
    struct Events {
        // A drag with files is at the physical client point (x, y): answer
        // with Answer(serial, ...).
        std::function<void(int x, int y, uint32_t serial)> query;
        // Files were dropped at the client point (local paths, UTF-8).
        std::function<void(int x, int y, std::vector<std::string> paths)> drop;
    };

    XdndDropTarget();
    ~XdndDropTarget();
    XdndDropTarget(const XdndDropTarget&) = delete;
    XdndDropTarget& operator=(const XdndDropTarget&) = delete;

    // Takes the drags of the top-level X window `window`; false when no
    // display connection or window could be had.
    bool Start(unsigned long window, Events events);
    // Ends the thread, removes the proxy and closes the connection (also done
    // on destruction).
    void Stop();
    // The program's answer to a query (any thread): 0 refused, 1 copy, 2
    // move.  A stale serial (the pointer has moved on since) is ignored.
    void Answer(uint32_t serial, int action);
    // The files of the drag in progress, fetched at its first position so
    // that the answers can depend on them (empty until then or when the
    // source did not hand them over).  Any thread.
    std::vector<std::string> DraggedPaths() const;
    // The action the last drop was accepted with (0 when none).
    int LastDropAction() const;

    // The action answered and done, from the place's own answer (0 refused,
    // 1 copy, 2 move: a folder of the same disk moves, another disk or a
    // place that opens files copies) and the keys the user holds at the
    // position (the protocol does not carry them).  Ctrl alone asks for a
    // copy and gets one, as sources that follow the keys ask for; otherwise
    // the place's answer stands, also when a source asks to move where the
    // place copies (nothing leaves a place the program would not move it
    // from).  A refusal stays a refusal.
    static int ChooseAction(int place, bool ctrl, bool shift);

    // The most a file list may weigh.
    static constexpr size_t kMaxListBytes = 16u << 20;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
