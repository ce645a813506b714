// Dialog and menu templates: plain data, read by the framework to build windows.
// Rectangles of dialogs and their controls are in dialog units.
#pragma once

#include <vector>

// The id of a control that nobody addresses, such as a label.
inline constexpr unsigned kStaticControlId = 0xFFFF;

enum class ControlKind {
    StaticLeft,     // static text, left-aligned (wraps like the platform's)
    StaticCentered, // static text, centred
    BlackFrame,     // static control with a black frame, drawn by its control class
    GroupBox,
    PushButton,
    DefaultPushButton,
    OwnerDrawButton, // push button whose face its control class draws
    AutoRadioButton,
    Edit,
    DropDownList,  // combo box, list only
    DropDownCombo, // combo box with an edit field
    Icon,          // static control showing an icon; its text is the icon's resource number
};

// Style bits of a control.
namespace ControlStyle {
inline constexpr unsigned Visible = 1u << 0;
inline constexpr unsigned Group = 1u << 1; // starts a group (radio buttons)
inline constexpr unsigned TabStop = 1u << 2;
inline constexpr unsigned VerticalScroll = 1u << 3;
inline constexpr unsigned Border = 1u << 4;
inline constexpr unsigned AutoHorizontalScroll = 1u << 5;
inline constexpr unsigned Disabled = 1u << 6;
} // namespace ControlStyle

struct DialogItemTemplate {
    unsigned id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    unsigned style;
};

enum class DialogKind {
    Child, // a visible child without caption or border
    Popup, // a pop-up with caption and modal frame
};

struct DialogTemplate {
    unsigned id;
    DialogKind kind;
    const char* caption;
    int x, y, cx, cy;
    const char* fontName;
    int pointSize;
    bool systemMenu;
    std::vector<DialogItemTemplate> items;
};

struct MenuItemTemplate {
    const char* text; // null for a separator
    unsigned id;
};

struct MenuPopupTemplate {
    const char* text;
    std::vector<MenuItemTemplate> items;
};

struct MenuTemplate {
    unsigned id;
    std::vector<MenuPopupTemplate> popups;
};

// The program's templates by resource id; null for an id that has none.
const DialogTemplate* FindDialogTemplate(unsigned id);
const MenuTemplate* FindMenuTemplate(unsigned id);
