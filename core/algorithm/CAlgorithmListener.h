#pragma once
// The receiver of algorithm progress and completion.  Whoever starts an
// algorithm installs itself with SetAlgorithmListener first; the framework
// then posts SPM_PROGRESS to it from the algorithm thread and the help
// threads.  The toolkit's sprites implement the interface by queueing a
// sprite message for the UI thread, so PostAlgorithmMessage must return at
// once and never wait for the UI thread.
#include <cstdint>

// Sprite message id of progress (wParam 0..100, lParam 0) and completion
// (wParam = command id + 1000, lParam = the result of CAlgorithm::Run).
constexpr uint32_t SPM_PROGRESS = 11101;

class CAlgorithmListener {
public:
    virtual ~CAlgorithmListener() = default;
    // Called on a worker thread, under the listener lock: queue the message
    // and return.  Must not call SetAlgorithmListener.
    virtual void PostAlgorithmMessage(uint32_t id, intptr_t wParam, intptr_t lParam) = 0;
};

// Installs the receiver (null for none).  When this returns, no thread is
// inside a post to the previous receiver and none will post to it again, so
// a receiver may be destroyed right after clearing itself.
void SetAlgorithmListener(CAlgorithmListener* listener);
CAlgorithmListener* GetAlgorithmListener();
// Posts to the current receiver when one is set; 1 when posted, else 0.
int PostToAlgorithmListener(uint32_t id, intptr_t wParam, intptr_t lParam);
