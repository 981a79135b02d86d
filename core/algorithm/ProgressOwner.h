#pragma once
// Whoever shows how far a long piece of work has come: the window's progress
// ring in the program, a recorder in tests.  The work calls Begin once,
// Percent with rising values from 0 to 100, and End once, all from the
// thread doing the work.
class ProgressOwner {
public:
    virtual ~ProgressOwner() = default;
    virtual void BeginProgress() = 0;
    virtual void SetProgressPercent(int percent) = 0;
    virtual void EndProgress() = 0;
};
