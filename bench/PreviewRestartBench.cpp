// A preview dialog's changed setting while the Gaussian blur runs on the
// 24-megapixel working image: the time from the change to the next finished
// preview (the cancel, the thread turning idle, the new run), against the
// same preview started on an idle thread.  The steps are the dialog's own:
// raise cancel, take the stopped run's completion, start the next run.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithmListener.h"

namespace {

// Counts progress reports and completions, and lets the bench wait for them.
class Receiver : public CAlgorithmListener {
public:
    void PostAlgorithmMessage(uint32_t, intptr_t wParam, intptr_t) override
    {
        {
            std::lock_guard<std::mutex> g(m_);
            if (wParam >= 1000) ++completions_;
            else ++reports_;
        }
        changed_.notify_all();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> g(m_);
        reports_ = completions_ = 0;
    }
    void WaitForReport()
    {
        std::unique_lock<std::mutex> g(m_);
        changed_.wait(g, [this] { return reports_ > 0 || completions_ > 0; });
    }
    void WaitForCompletions(int n)
    {
        std::unique_lock<std::mutex> g(m_);
        changed_.wait(g, [&] { return completions_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    int reports_ = 0;
    int completions_ = 0;
};

struct Preview {
    explicit Preview(double sigma) : block(WriteParamBlock(GaussBlurParams{sigma}))
    {
        blur.SetParameterBlock(block.data(), block.size());
    }
    int Start(PixelBuffer16* destination)
    {
        return StartAlgorithm(&blur, const_cast<PixelBuffer16*>(&BenchWorkingImage()), destination, block.data(), 0);
    }
    std::vector<uint8_t> block;
    CGaussBlur blur;
};

// Starts the blur untimed and, once it is under way, times the change: the
// cancel and the stopped run's completion.
void StopRunningBlur(benchmark::State& state, Preview& running, PixelBuffer16& destination, Receiver& receiver)
{
    state.PauseTiming();
    receiver.Reset();
    running.Start(&destination);
    receiver.WaitForReport();
    state.ResumeTiming();
    GetAlgorithmThread().Cancel();
    receiver.WaitForCompletions(1);
}

// range(0): the sigma of the running blur and of the next one.
void BM_PreviewAfterChangedSetting(benchmark::State& state)
{
    EnsureHelpThreads();
    const double sigma = static_cast<double>(state.range(0));
    Preview running(sigma), next(sigma * 1.1);
    PixelBuffer16 destination;
    Receiver receiver;
    SetAlgorithmListener(&receiver);
    for (auto _ : state) {
        StopRunningBlur(state, running, destination, receiver);
        next.Start(&destination);
        receiver.WaitForCompletions(2);
    }
    SetAlgorithmListener(nullptr);
}
BENCHMARK(BM_PreviewAfterChangedSetting)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// Of that: the cancel alone, from the change to the stopped run's completion.
void BM_StopOfRunningBlur(benchmark::State& state)
{
    EnsureHelpThreads();
    Preview running(static_cast<double>(state.range(0)));
    PixelBuffer16 destination;
    Receiver receiver;
    SetAlgorithmListener(&receiver);
    for (auto _ : state) {
        StopRunningBlur(state, running, destination, receiver);
        GetAlgorithmThread().WaitWhileBusy();
    }
    SetAlgorithmListener(nullptr);
}
BENCHMARK(BM_StopOfRunningBlur)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same next preview started on an idle thread.
void BM_PreviewOnIdleThread(benchmark::State& state)
{
    EnsureHelpThreads();
    const double sigma = static_cast<double>(state.range(0));
    Preview next(sigma * 1.1);
    PixelBuffer16 destination;
    Receiver receiver;
    SetAlgorithmListener(&receiver);
    for (auto _ : state) {
        receiver.Reset();
        next.Start(&destination);
        receiver.WaitForCompletions(1);
    }
    SetAlgorithmListener(nullptr);
}
BENCHMARK(BM_PreviewOnIdleThread)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
