// The report that a browser opens: one self-contained HTML page (inline SVG
// and CSS, no script, nothing fetched) with a summary table and, per room,
// the room before and after side by side, what changed outlined and
// numbered as in light's listing. Rooms where nothing changed are folded
// away.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/pipeline/light_run.h"
#include "project/format/loader.h"

namespace vesmarel::cli {

// One room of a report.
struct ReportRoom {
    RoomChanges changes;               // of two compared files: staticsLit is not known
    bool outsideLightChanged = false;  // compared files: the ambient colour or a uniform light differs
    std::size_t otherDifferences = 0;  // compared files: differences the colours do not show

    bool changedAnything() const {
        return !changes.changed.empty() || changes.received || outsideLightChanged || otherDifferences > 0;
    }
};

struct Report {
    std::string title;               // UTF-8
    std::vector<std::string> facts;  // lines under the title, UTF-8
    std::string beforeLabel, afterLabel;
    bool lighting = true;  // a lighting run, rather than two files compared
    std::vector<ReportRoom> rooms;
};

// The rooms of a report, before and after, asked for one at a time.
class ReportSides {
public:
    virtual ~ReportSides() = default;
    // The room before and after; null where it does not exist. Valid until
    // the next call.
    virtual std::pair<const Room*, const Room*> sides(const ReportRoom& room) = 0;
};

// What a lighting run changed in `project`, now lit: each room's before is
// the lit room with the old colours and the outside light it had.
class LitSides final : public ReportSides {
public:
    explicit LitSides(const Project& project) : project_(project) {}
    std::pair<const Room*, const Room*> sides(const ReportRoom& room) override;

private:
    const Project& project_;
    Room before_;
};

// Two files compared room slot by room slot.
class ComparedSides final : public ReportSides {
public:
    ComparedSides(const Project& before, const Project& after) : before_(before), after_(after) {}
    std::pair<const Room*, const Room*> sides(const ReportRoom& room) override;

private:
    const Project& before_;
    const Project& after_;
};

// The report of a lighting run from light's report of it; empty slots are
// left out.
Report lightingReport(std::string title, std::vector<std::string> facts, const LightReport& lit);

// The report of two files: every slot in use on either side.
Report comparisonReport(std::string title, const LoadedProject& before, const LoadedProject& after);

std::string reportHtml(const Report& report, ReportSides& sides);

}  // namespace vesmarel::cli
