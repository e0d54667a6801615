// The program's image processor on the run's road, with one file held at
// a gate while a test acts.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/core/ImageProcessorRun.h"
#include "support/FakeRunProcessor.h"

// Where a file is held while a test acts: once its bytes are read, before
// it is processed (the processor looks for the file again), or once it is
// processed, before its result is written (a blank page has none).
enum class Hold { kBeforeProcessing, kBeforeSaving };

// The program's image processor, with one file held at a gate: a test acts
// while it is in progress.
class HeldImageProcessor final : public IRunProcessor {
public:
    HeldImageProcessor(std::shared_ptr<testdata::Gate> gate, std::wstring held, Hold when)
        : gate_(std::move(gate)), held_(std::move(held)), when_(when) {}
    WPARAM Key() const override { return run_.Key(); }
    void SetRun(std::int32_t runType, float lowClip, float highClip) override { run_.SetRun(runType, lowClip, highClip); }
    void SetInputPath(const std::wstring& path) override { run_.SetInputPath(path); }
    void SetOutputGuard(std::shared_ptr<const IOutputGuard> guard) override { run_.SetOutputGuard(std::move(guard)); }
    std::wstring InputPath() const override { return run_.InputPath(); }
    std::uint64_t EstimatePeakBytes(const std::wstring& path) override { return run_.EstimatePeakBytes(path); }
    bool ReadFileBytes(const std::wstring& path) override { return run_.ReadFileBytes(path); }
    bool ProcessFile(const std::wstring& path, std::int32_t quickSteps, const std::wstring& outputFolder,
                     const std::wstring& outputName, std::int32_t itemIndex) override {
        if (path == held_ && when_ == Hold::kBeforeProcessing) gate_->Wait();
        return run_.ProcessFile(path, quickSteps, outputFolder, outputName, itemIndex);
    }
    std::wstring FailReason() const override { return run_.FailReason(); }
    void SetStopFlag(const std::atomic<bool>* flag) override { run_.SetStopFlag(flag); }
    bool Stopped() const override { return run_.Stopped(); }
    bool IsBlankResult() const override { return run_.IsBlankResult(); }
    bool SaveResult() override {
        if (run_.InputPath() == held_ && when_ == Hold::kBeforeSaving) gate_->Wait();
        return run_.SaveResult();
    }
    std::wstring SaveFailReason() const override { return run_.SaveFailReason(); }
    std::wstring OutputFolder() const override { return run_.OutputFolder(); }
    std::wstring OutputName() const override { return run_.OutputName(); }

private:
    std::shared_ptr<testdata::Gate> gate_;
    std::wstring held_;
    Hold when_;
    CImageProcessorRun run_;
};
