/*
 * Keeps the bulk table and trailer of the project loaded last as process-wide state, and wraps
 * loading and saving so callers need not pass them. A load decodes into a local LoadedProject and,
 * only on success, moves its project and both blocks into place. A save writes with whatever
 * blocks are held.
 */
#include "lighting/process_wide.h"

#include <utility>

#include "project/file_io.h"
#include "project/saver.h"

namespace vesmarel {

std::unique_ptr<BulkTable> bulkTable;
std::unique_ptr<Trailer> trailer;
OutsideLight outsideLightTemplate;

namespace {

// Makes a loaded project the current one; moving allocates nothing.
int madeCurrent(int result, LoadedProject& loaded, Project& project) {
    // A nonzero result is passed back at once, so `project` and both blocks keep what they held
    // before.
    if (result != 0) return result;
    project = std::move(loaded.project);
    bulkTable = std::move(loaded.bulkTable);
    trailer = std::move(loaded.trailer);
    return 0;
}

}  // namespace

int loadProject(const char* path, Project& project, LoadReport* report) {
    LoadedProject loaded;
    return madeCurrent(loadProject(path, loaded, report), loaded, project);
}

int loadProjectBytes(std::span<const std::uint8_t> bytes, std::string_view name, Project& project, LoadReport* report) {
    LoadedProject loaded;
    return madeCurrent(loadProjectBytes(bytes, name, loaded, report), loaded, project);
}

int saveProject(const char* path, const Project& project, std::string* error, const RoomGate& gate) {
    if (bulkTable && trailer) return saveProject(path, project, *bulkTable, *trailer, error, gate);
    // With either block null nothing is written: the message names the path, and `error` is left
    // alone when null.
    if (error) *error = "cannot save " + quotedName(path) + ": no project has been loaded";
    return -1;
}

}  // namespace vesmarel
