#pragma once

// The numeric identifiers of the window's commands and of the dialogs' controls. The widgets
// carry them as object names, so tests and tools find a control by the number the operator's
// design gives it.

namespace kp {

// Menu 129 of the main window, and its system menu's About entry.
enum CommandId : int {
    kCmdLoadSettings = 32771,
    kCmdSaveSettings = 57603,
    kCmdLoadLegacy = 32784,
    kCmdExit = 57665,
    kCmdNormalVersion = 32792,
    kCmdMachine1 = 32787,
    kCmdMachine2 = 32788,
    kCmdMachine3 = 32789,
    kCmdMachine4 = 32790,
    kCmdMachine5 = 32793,
    kCmdFpcTest = 32795,
    kCmdClearGreenMarks = 32794,
    kCmdAbout = 16,
    kAboutMenuText = 101, // string resource of the system menu's About entry
};

// Controls of the main window (dialog 102).
enum MainWindowControl : int {
    kGridControlId = 1000, // the frame the result grid takes over; a click on it is command 1000
};

// Controls shared by every dialog.
enum DialogButton : int {
    kIdOk = 1,
    kIdCancel = 2,
};

// Controls of the two About boxes (dialogs 100 and 134).
enum AboutControl : int {
    kAboutSerialNumber = 1024,
    kAboutDeviceId = 1025,
    kAboutFirmwareVersion = 1026,
    kAboutFirmwareDate = 1027,
    kAboutAuthor = 1028,
    kAboutLcdLogo = 1031,
    kAboutOfflineDisplay = 1034,
    kAboutVariant = 1035,
    kAboutPicture = 1038,
    kAboutProgramVersion = 1039,
    kAboutVersionInfo = 1042,
};

// Controls of the baseline dialog (dialog 132).
enum BaselineControl : int {
    kBaselineReadings = 1004,
    kBaselineRead = 1005,
    kBaselineLoad = 1006,
    kBaselineSave = 1007,
    kBaselineAverages = 1008,
    kBaselineAverage = 1009,
    kBaselineByPercent = 1010,
    kBaselinePercent = 1011,
    kBaselineByValue = 1012,
    kBaselineUpperOffset = 1013,
    kBaselineLowerOffset = 1014,
    kBaselineRangeMin = 1015,
    kBaselineRangeMax = 1016,
    kBaselineSetLimits = 1017,
    kBaselineGrid = 1018, // the frame the one-cell grid takes over
    kBaselineAllOn = 1037,
    kBaselineAllOff = 1038,
};

} // namespace kp
