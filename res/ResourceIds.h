// Numbered resources of the program: string-table texts, menus and their
// commands, dialog templates and their controls, bitmaps and the icon.
#pragma once

// String table.
inline constexpr unsigned IDS_SELFTEST_PASSED = 3;
// This text is both the name of CStatObj and the title shown in the status panel, so a new wording
// changes both, and FindPanel matches names exactly.
inline constexpr unsigned IDS_STATUS_PANEL = 6;
// Becomes the name of CPan1Obj, the key by which FindPanel finds it.
inline constexpr unsigned IDS_MAIN_PANEL = 7;
inline constexpr unsigned IDS_TIME_OUT = 8;
inline constexpr unsigned IDS_INSTRUMENT_REPORTS_ERROR = 9;
inline constexpr unsigned IDS_EXPECTED_IDN = 12;
inline constexpr unsigned IDS_DEVICE_NOT_CREATED = 14;
inline constexpr unsigned IDS_SELFTEST_FAILED = 15;
inline constexpr unsigned IDS_ROSC_OFF = 16;
inline constexpr unsigned IDS_ROSC_ON = 17;
inline constexpr unsigned IDS_FRAME_TITLE = 109;
// 1064 to 1067 are also control ids of the main panel. Strings and controls are looked up
// separately, so a number has to be unique only within its own kind.
inline constexpr unsigned IDS_NO_DRIVER_DLL = 1064;
inline constexpr unsigned IDS_NO_VISA_DLL = 1065;
inline constexpr unsigned IDS_DEFAULT_RM_FAILED = 1066;
inline constexpr unsigned IDS_INSTRUMENT_NOT_FOUND = 1067;
inline constexpr unsigned IDS_CANCEL_NON_LIVE = 1068;
inline constexpr unsigned IDS_INIT_FAILED = 1069;
inline constexpr unsigned IDS_ENTRY_TOO_LONG = 1070;
inline constexpr unsigned IDS_APP_TITLE = 57344;

// Menus and dialog templates.
inline constexpr unsigned IDR_MAINFRAME_MENU = 102;
inline constexpr unsigned IDD_ABOUTBOX = 100;
inline constexpr unsigned IDD_MAIN_PANEL = 103;
// Distinct from IDS_STATUS_PANEL (6, the text) and ID_STATUS_PANEL (32778, the menu command): all
// are plain unsigned values, so the compiler accepts one in place of another.
inline constexpr unsigned IDD_STATUS_PANEL = 106;
inline constexpr unsigned IDD_SELECT_INSTRUMENT = 107;

// Menu commands of menu 102.
inline constexpr unsigned ID_SELF_TEST = 32771;
inline constexpr unsigned ID_SYNC = 32772;
inline constexpr unsigned ID_AUTO_UPDATE = 32773;
inline constexpr unsigned ID_RESET = 32774;
inline constexpr unsigned ID_HELP_CONTENTS = 32775;
inline constexpr unsigned ID_APP_ABOUT = 32776;
inline constexpr unsigned ID_MAIN_PANEL = 32777;
inline constexpr unsigned ID_STATUS_PANEL = 32778;
inline constexpr unsigned ID_APP_EXIT = 32779;

// The push buttons that end a dialog.
inline constexpr unsigned IDC_OK = 1;
// 1 and 2 are the values of IDOK and IDCANCEL in Windows. The About box has only OK; Select
// Instrument has both.
inline constexpr unsigned IDC_CANCEL = 2;

// Controls of the main panel, template 103.
inline constexpr unsigned IDC_HEADER_PANEL = 1000;
inline constexpr unsigned IDC_STANDARD_LOGO = 1001;
inline constexpr unsigned IDC_MAKER_LOGO = 1002;
inline constexpr unsigned IDC_ACTIVE_LAMP = 1004;
inline constexpr unsigned IDC_SLOT_PANEL = 1006;
inline constexpr unsigned IDC_SLOT_LABEL = 1007;
inline constexpr unsigned IDC_SLOT_READOUT = 1010;
inline constexpr unsigned IDC_ADDRESS_READOUT = 1011;
inline constexpr unsigned IDC_PANEL_AREA = 1012;
inline constexpr unsigned IDC_POWER_DISPLAY = 1013;
inline constexpr unsigned IDC_UNIT_DISPLAY = 1014;
inline constexpr unsigned IDC_CALIBRATE = 1044;
inline constexpr unsigned IDC_SINGLE = 1047;
// One of two radio buttons, with IDC_SINGLE; their order and group flag in the template make them
// exclude each other.
inline constexpr unsigned IDC_DATA_TABLE = 1048;
inline constexpr unsigned IDC_FREQUENCY_EDIT = 1064;
inline constexpr unsigned IDC_FACTOR_EDIT = 1065;
inline constexpr unsigned IDC_TABLE_COMBO = 1066;
inline constexpr unsigned IDC_ROSC_SWITCH = 1067;

// Controls of the status panel, template 106.
inline constexpr unsigned IDC_WAITING_FOR_TRIGGER = 0;
// The zero above is a real id: the status dialog attaches a readout by it, so code must not take 0
// to mean no control.
inline constexpr unsigned IDC_READ_ERROR_QUEUE = 1015;
inline constexpr unsigned IDC_ERROR_NUMBER = 1016;
inline constexpr unsigned IDC_ERROR_MESSAGE = 1017;
// OnInitDialog also compares against this id to give the title readout its text.
inline constexpr unsigned IDC_STATUS_TITLE = 1018;
inline constexpr unsigned IDC_READ_STATUS = 1020;
inline constexpr unsigned IDC_CLEAR_STATUS = 1021;
inline constexpr unsigned IDC_STATUS_BYTE = 1022;
inline constexpr unsigned IDC_OPC_QUERY = 1023;
inline constexpr unsigned IDC_STATUS_GROUP = 1024;
inline constexpr unsigned IDC_ERROR_GROUP = 1026;
inline constexpr unsigned IDC_BITS_GROUP = 1027;
inline constexpr unsigned IDC_TRIGGER_EVENT = 1029;
inline constexpr unsigned IDC_CAL_BIT = 1030;
inline constexpr unsigned IDC_PARAM_BIT = 1031;
inline constexpr unsigned IDC_PWR_BIT = 1037;

// Controls of the Select Instrument dialog, template 107.
inline constexpr unsigned IDC_INSTRUMENT_LIST = 1042;

// Images.
inline constexpr unsigned IDI_APP_ICON = 2;
// The number is part of the file name: BitmapResourcePath turns 104 into a path ending in 104.png,
// so renumbering means renaming the image.
inline constexpr unsigned IDB_MAKER_LOGO = 104;
inline constexpr unsigned IDB_STANDARD_LOGO = 105;
