// Standard output written straight to the system, keeping the reason of a
// failed write.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

namespace vesmarel::cli {

// Standard output, written straight to the system, remembering why a write
// failed so that the failure can be reported with its reason. What a failed
// write held is dropped.
class StandardOutputBuffer final : public std::streambuf {
public:
    StandardOutputBuffer();

    // The system's error code of the last failed write, or 0.
    unsigned long failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    bool writeAll(const char* data, std::size_t size);

    std::array<char, 1 << 16> buffer_{};
    unsigned long failure_ = 0;
};

// "cannot write standard output: REASON" for `out` that has failed: the
// system's reason where it writes through a StandardOutputBuffer.
std::string standardOutputFailure(const std::ostream& out);

}  // namespace vesmarel::cli
