// Numbered resources of the program: string-table texts, menus, dialog
// templates, bitmaps and the icon.
#pragma once

// String table.
inline constexpr unsigned IDS_SELFTEST_PASSED = 3;
inline constexpr unsigned IDS_STATUS_PANEL = 6;
inline constexpr unsigned IDS_MAIN_PANEL = 7;
inline constexpr unsigned IDS_TIME_OUT = 8;
inline constexpr unsigned IDS_INSTRUMENT_REPORTS_ERROR = 9;
inline constexpr unsigned IDS_EXPECTED_IDN = 12;
inline constexpr unsigned IDS_DEVICE_NOT_CREATED = 14;
inline constexpr unsigned IDS_SELFTEST_FAILED = 15;
inline constexpr unsigned IDS_ROSC_OFF = 16;
inline constexpr unsigned IDS_ROSC_ON = 17;
inline constexpr unsigned IDS_FRAME_TITLE = 109;
inline constexpr unsigned IDS_NO_DRIVER_DLL = 1064;
inline constexpr unsigned IDS_NO_VISA_DLL = 1065;
inline constexpr unsigned IDS_DEFAULT_RM_FAILED = 1066;
inline constexpr unsigned IDS_INSTRUMENT_NOT_FOUND = 1067;
inline constexpr unsigned IDS_CANCEL_NON_LIVE = 1068;
inline constexpr unsigned IDS_INIT_FAILED = 1069;
inline constexpr unsigned IDS_APP_TITLE = 57344;

// Menus and dialog templates.
inline constexpr unsigned IDR_MAINFRAME_MENU = 102;
inline constexpr unsigned IDD_ABOUTBOX = 100;
inline constexpr unsigned IDD_MAIN_PANEL = 103;
inline constexpr unsigned IDD_STATUS_PANEL = 106;
inline constexpr unsigned IDD_SELECT_INSTRUMENT = 107;

// Images.
inline constexpr unsigned IDI_APP_ICON = 2;
inline constexpr unsigned IDB_MAKER_LOGO = 104;
inline constexpr unsigned IDB_STANDARD_LOGO = 105;
