// The parts of saving that both platforms share, through their SystemFile
// and InPlaceTarget: writing an image into a file, copying one file over
// another, and the in-place write with its failure handling.
#include <algorithm>
#include <memory>
#include <vector>

#include "project/files/file_system.h"

namespace vesmarel::file_system {

Expected<void> writeRaw(SystemFile& file, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kWriteChunk, bytes.size() - done);
        const long long written = file.writeSome(bytes.data() + done, piece);
        if (written < 0) return systemFailure();
        if (written == 0) return Failure{kNoSpace};
        done += static_cast<std::size_t>(written);
    }
    return {};
}

Expected<void> writeAll(SystemFile& file, std::span<const std::uint8_t> bytes) {
    if (auto injected = injectedFailure(ReplaceStage::Write)) return *injected;
    return writeRaw(file, bytes);
}

Expected<void> flush(SystemFile& file) {
    for (const ReplaceStage stage : {ReplaceStage::Flush, ReplaceStage::Sync}) {
        if (auto injected = injectedFailure(stage)) return *injected;
    }
    if (!file.flush()) return systemFailure();
    return {};
}

Expected<void> copyContents(SystemFile& from, SystemFile& to) {
    if (!from.rewind() || !to.rewind()) return systemFailure();
    std::vector<std::uint8_t> buffer(kWriteChunk);
    std::uint64_t total = 0;
    while (true) {
        const long long got = from.readSome(buffer.data(), buffer.size());
        if (got < 0) return systemFailure();
        if (got == 0) break;
        if (auto written = writeRaw(to, std::span(buffer).first(static_cast<std::size_t>(got))); !written)
            return written;
        total += static_cast<std::uint64_t>(got);
    }
    if (!to.truncate(total) || !to.flush()) return systemFailure();
    return {};
}

Expected<void> writeImageTo(SystemFile& file, const ImageWriter& writeImage, std::uint64_t* written) {
    const auto write = [&](std::span<const std::uint8_t> piece) {
        if (written) *written += piece.size();
        return writeAll(file, piece);
    };
    return streamImage(writeImage, write);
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

namespace {

// Copies the target's old bytes beside it, under the copy's durable name.
Expected<void> copyBeside(InPlaceTarget& target, SystemFile& file, SystemFile& copy) {
    if (auto injected = injectedFailure(ReplaceStage::Copy)) return *injected;
    if (auto copied = copyContents(file, copy); !copied) return copied;
    return target.copyNamed();
}

// Writes the new bytes over the old, cuts the file to their length and flushes it.
Expected<void> overwrite(SystemFile& file, const ImageWriter& writeImage) {
    if (!file.rewind()) return systemFailure();
    std::uint64_t written = 0;
    if (auto wrote = writeImageTo(file, writeImage, &written); !wrote) return wrote;
    if (!file.truncate(written)) return systemFailure();
    return flush(file);
}

// Puts the old bytes back from the copy.
Expected<void> restore(SystemFile& copy, SystemFile& file) {
    if (auto injected = injectedFailure(ReplaceStage::Restore)) return *injected;
    return copyContents(copy, file);
}

}  // namespace

Expected<void> writeInPlace(InPlaceTarget& target, const ImageWriter& writeImage) {
    if (auto injected = injectedFailure(ReplaceStage::Open)) return *injected;
    const Expected<SystemFile*> file = target.openHeld();
    if (!file) return file.failure();
    const Expected<SystemFile*> copy = target.createCopy();
    if (!copy) return copy.failure();
    if (auto copied = copyBeside(target, **file, **copy); !copied) {
        target.removeCopy();
        return copied;
    }

    // From here the copy may be the only whole old project: an interruption
    // waits until the file is whole again.
    const TargetHoldsInterruptions held(target);
    const Expected<void> saved = overwrite(**file, writeImage);
    if (saved) {
        target.removeCopy();
        return {};
    }
    if (restore(**copy, **file)) {
        target.removeCopy();
        return saved;
    }
    return Failure{saved.message() + "; the old file is whole in " + quotedName(target.copyShownPath())};
}

}  // namespace vesmarel::file_system
