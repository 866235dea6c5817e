/*
 * Fills an OPENFILENAMEA record at its shortest accepted size and passes it to the common open or
 * save dialog, turning the call's result into 1 or 0.
 */
#include "ui/file_choosers.h"

#include <commdlg.h>

#include <cstddef>

namespace {

// The record's first form (OPENFILENAME_SIZE_VERSION_400A), which ends with
// lpTemplateName, without the fields that later systems added.
constexpr DWORD kRecordSize = 76;
// Ties the size to where lpTemplateName ends, so a layout change fails the build instead of
// passing a wrong size.
static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == kRecordSize);

OPENFILENAMEA chooserRecord(HWND owner, char* path, const char* filter, const char* title, DWORD flags) {
    OPENFILENAMEA record{};
    record.lStructSize = kRecordSize;
    record.hwndOwner = owner;
    record.lpstrFilter = filter;
    // Index 1 selects the first pair in filter.
    record.nFilterIndex = 1;
    record.lpstrFile = path;
    record.nMaxFile = kPathBufferSize;
    record.lpstrInitialDir = "";  // the system picks the folder
    record.lpstrTitle = title;
    record.Flags = flags;
    return record;
}

}  // namespace

int ChooseOpenFile(HWND owner, char* path, const char* filter, const char* title) {
    OPENFILENAMEA record = chooserRecord(owner, path, filter, title, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    // Only a return of exactly 1 counts as a confirmed name; zero, from Cancel or an error, gives
    // 0.
    return ::GetOpenFileNameA(&record) == 1 ? 1 : 0;
}

int ChooseSaveFile(HWND owner, char* path, const char* filter, const char* title, const char* defaultExtension) {
    OPENFILENAMEA record = chooserRecord(owner, path, filter, title, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    record.lpstrDefExt = defaultExtension;
    return ::GetSaveFileNameA(&record) == 1 ? 1 : 0;
}
