// The parts of saving that both platforms share, through their SystemFile
// and InPlaceTarget: writing an image into a file, copying one file over
// another, and the in-place write with its failure handling.
#include <algorithm>
#include <memory>
#include <vector>

#include "project/files/file_system.h"

namespace vesmarel::file_system {

bool writeRaw(SystemFile& file, std::span<const std::uint8_t> bytes, Failure& failure) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kWriteChunk, bytes.size() - done);
        const long long written = file.writeSome(bytes.data() + done, piece);
        if (written < 0) return failure.system();
        if (written == 0) return failure.with(kNoSpace);
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool writeAll(SystemFile& file, std::span<const std::uint8_t> bytes, Failure& failure) {
    return !failure.injected(ReplaceStage::Write) && writeRaw(file, bytes, failure);
}

bool flush(SystemFile& file, Failure& failure) {
    if (failure.injected(ReplaceStage::Flush) || failure.injected(ReplaceStage::Sync)) return false;
    return file.flush() || failure.system();
}

bool copyContents(SystemFile& from, SystemFile& to, Failure& failure) {
    if (!from.rewind() || !to.rewind()) return failure.system();
    std::vector<std::uint8_t> buffer(kWriteChunk);
    std::uint64_t total = 0;
    while (true) {
        const long long got = from.readSome(buffer.data(), buffer.size());
        if (got < 0) return failure.system();
        if (got == 0) break;
        if (!writeRaw(to, std::span(buffer).first(static_cast<std::size_t>(got)), failure)) return false;
        total += static_cast<std::uint64_t>(got);
    }
    return (to.truncate(total) && to.flush()) || failure.system();
}

bool streamImageOrFail(const ImageWriter& writeImage, const WriteAll& write, Failure& failure) {
    const ImageEnd end = streamImage(writeImage, write);
    if (const char* reason = imageEndReason(end)) return failure.with(reason);
    return end == ImageEnd::Written;
}

bool writeImageTo(SystemFile& file, const ImageWriter& writeImage, Failure& failure, std::uint64_t* written) {
    const auto write = [&](std::span<const std::uint8_t> piece) {
        if (written) *written += piece.size();
        return writeAll(file, piece, failure);
    };
    return streamImageOrFail(writeImage, write, failure);
}

namespace {

// Has the target hold interruptions back while it lives.
class TargetHoldsInterruptions {
public:
    explicit TargetHoldsInterruptions(InPlaceTarget& target) : target_(target) { target_.interruptionsHeld(); }
    ~TargetHoldsInterruptions() { target_.interruptionsReleased(); }
    TargetHoldsInterruptions(const TargetHoldsInterruptions&) = delete;
    TargetHoldsInterruptions& operator=(const TargetHoldsInterruptions&) = delete;

private:
    InPlaceTarget& target_;
};

}  // namespace

bool writeInPlace(InPlaceTarget& target, const ImageWriter& writeImage, Failure& failure) {
    if (failure.injected(ReplaceStage::Open)) return false;
    SystemFile* file = target.openHeld(failure);
    if (!file) return false;
    SystemFile* copy = target.createCopy(failure);
    if (!copy) return false;
    Failure copyFailure;
    if (copyFailure.injected(ReplaceStage::Copy) || !copyContents(*file, *copy, copyFailure) ||
        !target.copyNamed(copyFailure)) {
        target.removeCopy();
        return failure.with(copyFailure.reason());
    }

    // From here the copy may be the only whole old project: an interruption
    // waits until the file is whole again.
    const TargetHoldsInterruptions held(target);
    std::uint64_t written = 0;
    const bool saved = file->rewind() && writeImageTo(*file, writeImage, failure, &written) &&
                       (file->truncate(written) || failure.system()) && flush(*file, failure);
    if (saved) {
        target.removeCopy();
        return true;
    }
    if (failure.reason().empty()) failure.system();
    const std::string reason = failure.reason();
    Failure restoreFailure;
    if (!restoreFailure.injected(ReplaceStage::Restore) && copyContents(*copy, *file, restoreFailure)) {
        target.removeCopy();
        return failure.with(reason);
    }
    return failure.with(reason + "; the old file is whole in " + quotedName(target.copyShownPath()));
}

}  // namespace vesmarel::file_system
