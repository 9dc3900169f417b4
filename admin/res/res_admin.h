// The console's resources: the frame's menu, toolbar, accelerators and
// prompts (128), the welcome form, About and the small dialogs of the shell,
// by the ids the windows know them by.
#pragma once

#include "platform/ui/resources.h"

namespace veltrane::admin {

// Commands of the frame.
inline constexpr int kIdSetBaseDirectory = 32773;
inline constexpr int kIdSaveAndApply = 32774;
inline constexpr int kIdPageSelectionBar = 32775;
inline constexpr int kIdPageEditFrame = 32776;
inline constexpr int kIdAddQuickRef = 32778;
inline constexpr int kIdEditQuickRefs = 32779;

inline constexpr int kIdrMainFrame = 128;
inline constexpr int kIdsAppTitle = 0xE000;

// Dialogs.
inline constexpr int kIddAbout = 100;
inline constexpr int kIddWelcome = 130;
inline constexpr int kIddSetBaseDir = 153;
inline constexpr int kIddBaseDirNotFound = 234;
inline constexpr int kIddSelectDirectory = 239;
inline constexpr int kIddCreateFolder = 249;
inline constexpr int kIddConfigDirNotFound = 290;
inline constexpr int kIddQuickRefName = 303;
inline constexpr int kIddEditQuickRefs = 307;

// Controls.
inline constexpr int kIdcSheetFrame = 1001;
inline constexpr int kIdcCreateChoice = 1008;
inline constexpr int kIdcChangeChoice = 1009;
inline constexpr int kIdcBrowse = 1088;
inline constexpr int kIdcBasePath = 1089;
inline constexpr int kIdcStartingPath = 1090;
inline constexpr int kIdcMoveDown = 1122;
inline constexpr int kIdcFolderLabel = 1197;
inline constexpr int kIdcExplanation = 1362;
inline constexpr int kIdcDirectoryTree = 1371;
inline constexpr int kIdcSelectedPath = 1372;
inline constexpr int kIdcNewFolder = 1373;
inline constexpr int kIdcNewFolderName = 1374;
inline constexpr int kIdcMoveUp = 1430;
inline constexpr int kIdcQuickRefName = 1445;
inline constexpr int kIdcQuickRefGrid = 1451;
inline constexpr int kIdcQuickRefRemove = 1060;

const ui::Resources& AdminResources();

}  // namespace veltrane::admin
