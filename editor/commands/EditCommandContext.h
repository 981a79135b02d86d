#pragma once
// What an edit command works on, and the few services it needs of the page
// that runs it: the document and its history, the runner its long edits run
// on, the log and the messages, the tool that ends first and the masks pane
// that follows a changed selection.  The page fills one for each command
// (CSEditPage::Edits); a test fills it without a page.  A copy refers to the
// same document, history and runner, so a long edit's work and apply keep
// one copy: the document and the history outlive the runner's runs.
#include <functional>
#include <string>
#include <string_view>

class CBVDoc;
class CRenderWindow;
class EditHistory;
class EditRunner;

struct EditCommandContext {
    EditCommandContext(CBVDoc& doc, EditHistory& steps, EditRunner& runs) : document(doc), history(steps), runner(runs)
    {
    }

    CBVDoc& document;
    EditHistory& history;
    // Long edits run here; a runner without a window to wake does them at
    // once on the caller's thread.
    EditRunner& runner;
    // The page's log.
    std::function<void(const std::string& line)> log;
    // A message by its text key.
    std::function<void(std::u16string_view key)> tell;
    // The current tool ends (before a paste adds its layer).
    std::function<void()> endTool;
    // The selection changed: the masks pane's buttons follow.
    std::function<void()> selectionChanged;
    // A saved mask was added: the masks pane's list and buttons follow.
    std::function<void()> masksChanged;
    // The window whose ring turns while a selection command works (none:
    // no ring).
    CRenderWindow* window = nullptr;

    void Log(const std::string& line) const
    {
        if (log) log(line);
    }
    void Tell(std::u16string_view key) const
    {
        if (tell) tell(key);
    }
};
