/*
 * Builds dialogs from DialogTemplate data as Qt widgets, runs them as child windows or modally,
 * and moves values between controls and variables. Build attaches the dialog widget, sets font,
 * base units and colours, lets BuildControls create the controls and then calls OnInitDialog, so
 * the controls exist before the first data exchange. Create uses it for a child dialog; DoModal
 * uses it for a top-level one and waits in a local event loop until EndDialog stops it. Clicks
 * arrive in OnCommand, where OK stores the data before ending the dialog and Cancel ends it
 * without storing.
 */
#include "framework/Dialog.h"

#include "framework/Application.h"
#include "framework/Controls.h"
#include "framework/DrawingSurface.h"
#include "framework/Widgets.h"
#include "res/Images.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>

IMPLEMENT_RUNTIME_CLASS(CDialog, CWindow)

namespace {

CDialog::ModalHook g_modalHook;

QColor ToQColor(COLORREF color) {
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

// Gives null without a dialog and also when the control is not of the requested type, so callers
// need a single test.
template <class Widget>
Widget* ControlOf(const CDialog* dialog, unsigned id) {
    return dialog != nullptr ? qobject_cast<Widget*>(FindControl(dialog->GetWidget(), id))
                             : nullptr;
}

// A click goes to whichever window object the dialog widget has when it
// comes, so that a click during the widget's deferred deletion reaches nobody.
void NotifyOnClick(QAbstractButton* button, QWidget* dialogWidget, unsigned id) {
    QPointer<QWidget> dialog(dialogWidget);
    QObject::connect(button, &QAbstractButton::clicked, [dialog, id] {
        if (CWindow* window = CWindow::FromWidget(dialog.data())) {
            DispatchMessage([window, id] { window->OnCommand(id, CNotification::Clicked); });
        }
    });
}

// Faces with the metrics of the templates' font closely enough that every text
// of the program's templates fits its box: the first one installed is taken.
constexpr const char* kDialogFaces[] = {"Liberation Sans", "Arial", "DejaVu Sans Condensed"};
// The face's size for the templates' 8 points; other sizes in proportion.
constexpr int kDialogFacePixelsAt8Points = 10;
// The base units of the templates' 8-point font, for which they were laid out.
constexpr CSize kBaseUnitsAt8Points{6, 13};

// Uses the unit conversion with the point size as the value and 8 as the divisor: a 10 pixel face
// at 12 points becomes 120 / 8 = 15 pixels.
int ScaleFrom8Points(int value, int pointSize) {
    return DialogUnitsToPixels(pointSize, value, 8);
}

const QString& DialogFace() {
    // The search and its warning run once in the process, at the first call. The Qt application
    // must exist by then, because the font database needs it. An empty result stays too, and
    // DialogFont then leaves the family to Qt.
    static const QString face = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : kDialogFaces) {
            if (installed.contains(QString::fromLatin1(candidate))) {
                return QString::fromLatin1(candidate);
            }
        }
        std::fprintf(stderr, "vlm7203-sfp: no dialog face installed (Liberation Sans, Arial or "
                             "DejaVu Sans Condensed); dialog texts may not fit their boxes\n");
        return QString();
    }();
    return face;
}

} // namespace

CFont DialogFont(int pointSize) {
    QFont font;
    if (!DialogFace().isEmpty()) {
        font.setFamilies({DialogFace()});
    }
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels keeps the text in step with the pixel boxes of MapDialogRect whatever the
    // screen's resolution.
    font.setPixelSize(ScaleFrom8Points(kDialogFacePixelsAt8Points, pointSize));
    return CFont(font);
}

std::string DialogFaceName() {
    return DialogFace().toStdString();
}

// Scaled from fixed numbers and not measured from the font, so a dialog has the same size
// whichever face was found. At 10 points the result is 8 by 16: (60 + 4) / 8 and (130 + 4) / 8 in
// whole numbers.
CSize DialogBaseUnits(int pointSize) {
    return {ScaleFrom8Points(kBaseUnitsAt8Points.cx, pointSize),
            ScaleFrom8Points(kBaseUnitsAt8Points.cy, pointSize)};
}

int DialogUnitsToPixels(int units, int baseUnit, int divisor) {
    // Multiply, then divide rounding half away from zero.
    const long long product = static_cast<long long>(units) * baseUnit;
    // Integer division cuts toward zero, so half the divisor is added with the sign of the
    // product. 7 units at base 6 over 4 give 42, then 44 / 4 = 11; -7 units give -11. The divisor
    // must be positive.
    const long long rounded =
        product >= 0 ? (product + divisor / 2) / divisor : (product - divisor / 2) / divisor;
    return static_cast<int>(rounded);
}

void ExchangeControl(CDataExchange* pDX, unsigned id, CWindow& control) {
    // An exchange runs each time data is loaded or saved, but the control object is to be bound
    // once, so one that already has its window is left alone.
    if (!control.IsWindow()) {
        control.SubclassDlgItem(id, pDX->m_pDlgWnd);
    }
}

// The direction comes from m_bSaveAndValidate: true reads the edit into the value, false writes
// the value into the edit. Without such an edit the value stays unchanged.
void ExchangeText(CDataExchange* pDX, unsigned id, std::string& value) {
    auto* edit = ControlOf<QLineEdit>(pDX->m_pDlgWnd, id);
    if (edit == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = edit->text().toStdString();
    } else {
        edit->setText(QString::fromStdString(value));
    }
}

// Saving takes the shown text. Loading prefers a list entry that begins with the value, so a value
// "Com" can select "Common", and the next save then stores "Common".
void ExchangeComboText(CDataExchange* pDX, unsigned id, std::string& value) {
    auto* combo = ControlOf<QComboBox>(pDX->m_pDlgWnd, id);
    if (combo == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = combo->currentText().toStdString();
        return;
    }
    const QString text = QString::fromStdString(value);
    const int entry = FindComboPrefix(combo, text);
    if (entry >= 0) {
        // Without a matching entry an editable box shows the value as typed text, while a plain
        // list keeps its present selection.
        combo->setCurrentIndex(entry);
    } else if (combo->isEditable()) {
        combo->setEditText(text);
    }
}

namespace {

// An unknown id yields a placeholder with id 0, which Build refuses. A constructor can thus take
// any number, and the failure shows up as false from Create or IDCANCEL from DoModal. The
// placeholder is static so that the reference stays valid.
const DialogTemplate& TemplateById(unsigned id) {
    static const DialogTemplate kMissing{0, DialogKind::Child, nullptr, 0, 0, 0, 0, "", 8, false,
                                         {}};
    const DialogTemplate* found = FindDialogTemplate(id);
    return found != nullptr ? *found : kMissing;
}

} // namespace

CDialog::CDialog(const DialogTemplate& dialogTemplate) : m_template(dialogTemplate) {}

CDialog::CDialog(unsigned templateId) : m_template(TemplateById(templateId)) {}

CDialog::~CDialog() {
    DestroyWindow();
}

void CDialog::SetModalHook(ModalHook hook) {
    g_modalHook = std::move(hook);
}

// Horizontal units are quarters and vertical units eighths of the base unit: at 8 points, 40 by 14
// units give 60 by 23 pixels. Edges are converted, not sizes, so neighbouring boxes still meet,
// though equal widths may differ by a pixel: units 0 to 1 cover 2 pixels, 1 to 2 only 1.
CRect CDialog::MapDialogRect(const CRect& units) const {
    return {DialogUnitsToPixels(units.left, m_baseUnits.cx, 4),
            DialogUnitsToPixels(units.top, m_baseUnits.cy, 8),
            DialogUnitsToPixels(units.right, m_baseUnits.cx, 4),
            DialogUnitsToPixels(units.bottom, m_baseUnits.cy, 8)};
}

// Returns false for a missing template, and also when the window no longer exists after
// OnInitDialog. Callers must not use the widget after a false result.
bool CDialog::Build(QWidget* parentWidget, bool topLevel) {
    if (m_template.id == 0) {
        return false;
    }
    auto* widget = new CDialogWidget(parentWidget);
    if (topLevel) {
        // CustomizeWindowHint switches off Qt's default title bar buttons, so the close button
        // appears only when the template has a system menu.
        Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (m_template.systemMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        widget->setWindowFlags(flags);
        widget->setWindowTitle(
            QString::fromUtf8(m_template.caption != nullptr ? m_template.caption : ""));
    }
    // Has to come before the controls are made, since BuildControls and the exchange functions
    // reach the widget through GetWidget.
    Attach(widget, true);

    m_font = std::make_unique<CFont>(DialogFont(m_template.pointSize));
    widget->setFont(m_font->Font());
    // Must be set before the first MapDialogRect below, which scales by it, as do the control
    // boxes in BuildControls.
    m_baseUnits = DialogBaseUnits(m_template.pointSize);

    if (CApplication* app = CApplication::Get()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, ToQColor(app->DialogBackgroundColor()));
        palette.setColor(QPalette::WindowText, ToQColor(app->DialogTextColor()));
        widget->setPalette(palette);
        // Qt fills a child widget's background with its Window colour only when this is on.
        widget->setAutoFillBackground(true);
    }

    const CRect box = MapDialogRect(
        {m_template.x, m_template.y, m_template.x + m_template.cx, m_template.y + m_template.cy});
    if (topLevel) {
        // A top-level dialog gets only its size here, and DoModal places it later; a child takes
        // its position from the template as well.
        widget->setFixedSize(box.Width(), box.Height());
    } else {
        widget->setGeometry(box.left, box.top, box.Width(), box.Height());
    }
    BuildControls();

    bool setFocus = true;
    DispatchMessage([&] { setFocus = OnInitDialog(); });
    // True from OnInitDialog asks for the default focus, which goes to the first child found that
    // accepts Tab. False leaves the focus where OnInitDialog put it. The window is tested again
    // because OnInitDialog may have destroyed it.
    if (setFocus && IsWindow()) {
        for (QWidget* child : GetWidget()->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                child->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return IsWindow();
}

// The switch creates the widget for each template item, and the shared part after it sets id,
// position, focus policy and state. The dialog widget is the Qt parent of the controls and deletes
// them with itself. Items are taken in template order, which decides how radio buttons are
// grouped.
void CDialog::BuildControls() {
    QWidget* parent = GetWidget();
    QButtonGroup* radioGroup = nullptr;
    for (const DialogItemTemplate& item : m_template.items) {
        const QString text = QString::fromUtf8(item.text != nullptr ? item.text : "");
        const bool tabStop = (item.style & ControlStyle::TabStop) != 0;
        QWidget* control = nullptr;
        switch (item.kind) {
        case ControlKind::StaticLeft:
        case ControlKind::StaticCentered: {
            auto* label = new QLabel(text, parent);
            label->setAlignment(
                (item.kind == ControlKind::StaticCentered ? Qt::AlignHCenter : Qt::AlignLeft) |
                Qt::AlignTop);
            label->setWordWrap(true);
            control = label;
            break;
        }
        case ControlKind::BlackFrame:
            control = new CStaticWidget(parent, true);
            break;
        case ControlKind::Icon: {
            auto* label = new QLabel(parent);
            // The text names the icon resource by number, as in the platform's templates.
            const unsigned icon = static_cast<unsigned>(text.toUInt());
            label->setPixmap(QPixmap(QString::fromStdString(IconResourcePath(icon))));
            control = label;
            break;
        }
        case ControlKind::GroupBox:
            control = new QGroupBox(text, parent);
            break;
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, parent);
            // Auto-default would let a button act as the default one just by having the focus;
            // here the template alone decides.
            button->setAutoDefault(false);
            button->setDefault(item.kind == ControlKind::DefaultPushButton);
            NotifyOnClick(button, parent, item.id);
            control = button;
            break;
        }
        case ControlKind::OwnerDrawButton: {
            // No click connection is made for this kind: its Clicked and DoubleClicked come from
            // CButton::NotifyParent.
            auto* button = new CButtonWidget(parent, item.id);
            button->setWindowTitle(text);
            control = button;
            break;
        }
        case ControlKind::AutoRadioButton: {
            auto* radio = new QRadioButton(text, parent);
            // A radio button joins the group of those before it unless it carries the Group style
            // or no group is open. With Group on the first of three, all three exclude one
            // another, and a fourth with Group starts a new set.
            if ((item.style & ControlStyle::Group) != 0 || radioGroup == nullptr) {
                radioGroup = new QButtonGroup(parent);
            }
            radioGroup->addButton(radio);
            NotifyOnClick(radio, parent, item.id);
            control = radio;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(parent);
            edit->setFrame((item.style & ControlStyle::Border) != 0);
            control = edit;
            break;
        }
        case ControlKind::DropDownList:
        case ControlKind::DropDownCombo: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(item.kind == ControlKind::DropDownCombo);
            // Qt would otherwise add typed text to the list when Enter is pressed in the edit
            // field.
            combo->setInsertPolicy(QComboBox::NoInsert);
            control = combo;
            break;
        }
        }
        // Another kind of control with the Group style closes the current radio group, so the next
        // radio button opens a new one even without that style. Controls without it may stand
        // between radio buttons of one group.
        if (item.kind != ControlKind::AutoRadioButton && (item.style & ControlStyle::Group) != 0) {
            radioGroup = nullptr;
        }
        SetControlId(control, item.id);
        CRect box = MapDialogRect({item.x, item.y, item.x + item.cx, item.y + item.cy});
        if (auto* icon = qobject_cast<QLabel*>(control);
            item.kind == ControlKind::Icon && item.cx == 0 && item.cy == 0 && icon != nullptr) {
            // A template that places an icon without a size gives it the icon's own.
            const QSize size = icon->pixmap().size();
            box.right = box.left + size.width();
            box.bottom = box.top + size.height();
        }
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // A combo box's template height includes its list.
            const int fieldHeight = combo->sizeHint().height();
            const int itemHeight = std::max(1, QFontMetrics(parent->font()).height());
            // What is left of the template height below the field becomes the number of visible
            // rows: 100 pixels with a field of 20 and rows of 16 give 5. At least one row remains
            // when the template height is no more than the field.
            combo->setMaxVisibleItems(std::max(1, (box.Height() - fieldHeight) / itemHeight));
            box.bottom = box.top + fieldHeight;
        }
        control->setGeometry(box.left, box.top, box.Width(), box.Height());
        if (item.kind == ControlKind::OwnerDrawButton) {
            // Tab focus alone does not cover clicks; CButton::OnLButtonDown sets the focus itself,
            // so that the focus drawing comes before the pressed one.
            control->setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
        } else if (item.kind == ControlKind::StaticLeft ||
                   item.kind == ControlKind::StaticCentered ||
                   item.kind == ControlKind::BlackFrame || item.kind == ControlKind::GroupBox ||
                   item.kind == ControlKind::Icon) {
            control->setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
        } else if (!tabStop) {
            // Without a tab stop the control is skipped by Tab but can still be clicked into. With
            // one it keeps the policy Qt gave it.
            control->setFocusPolicy(Qt::ClickFocus);
        }
        control->setEnabled((item.style & ControlStyle::Disabled) == 0);
        // The dialog is not shown yet, so controls made visible here appear together with it,
        // after OnInitDialog has filled them.
        control->setVisible((item.style & ControlStyle::Visible) != 0);
    }
}

bool CDialog::Create(CWindow* parent) {
    QWidget* parentWidget = ClientWidget(parent);
    if (parentWidget == nullptr || !Build(parentWidget, false)) {
        return false;
    }
    GetWidget()->show();
    return true;
}

// Builds the dialog, shows it and returns once EndDialog has been called. The result starts as
// IDCANCEL, so a failed build or a loop that stops without EndDialog reports a cancel. The loop
// and the ended flag are locals reached through members, which are therefore reset on both ways
// out.
int CDialog::DoModal(CWindow* owner) {
    QWidget* ownerWidget = owner != nullptr ? owner->GetWidget() : nullptr;
    m_modalResult = IDCANCEL;
    QEventLoop loop;
    m_pModalLoop = &loop;
    bool ended = false;
    m_pEnded = &ended;
    if (!Build(ownerWidget, true)) {
        m_pModalLoop = nullptr;
        m_pEnded = nullptr;
        return IDCANCEL;
    }
    QWidget* widget = GetWidget();
    // Placed from the template in the owner's client area.
    CPoint origin = MapDialogRect({m_template.x, m_template.y, 0, 0}).TopLeft();
    // Without an owner the template position is used directly as a screen position.
    if (owner != nullptr) {
        owner->ClientToScreen(origin);
    }
    widget->move(origin.x, origin.y);
    widget->setWindowModality(Qt::ApplicationModal);
    // EndDialog may already have been called from OnInitDialog. Quitting a loop that has not
    // started has no effect, so exec would then wait for an end that has already passed; the flag
    // skips showing the dialog at all.
    if (!ended) {
        const CModalState modal;
        widget->show();
        if (g_modalHook) {
            // The timer fires only once the loop below runs, so the hook meets a shown dialog and
            // can end it with EndDialog. With the widget as context, the call is dropped if the
            // widget is deleted first.
            QTimer::singleShot(0, widget,
                               [this] { DispatchMessage([this] { g_modalHook(*this); }); });
        }
        loop.exec();
    }
    // Cleared before the window is destroyed, so an EndDialog called during that does not reach
    // the locals.
    m_pModalLoop = nullptr;
    m_pEnded = nullptr;
    DestroyWindow();
    return m_modalResult;
}

// Records the result and stops the loop but leaves the window standing; DoModal destroys it after
// the loop returns, so a handler can still read the controls after this call. With no modal run in
// progress only the result is stored.
void CDialog::EndDialog(int result) {
    m_modalResult = result;
    if (m_pEnded != nullptr) {
        *m_pEnded = true;
    }
    if (m_pModalLoop != nullptr) {
        m_pModalLoop->quit();
    }
}

bool CDialog::OnInitDialog() {
    // The first exchange loads the variables into the controls, and any ExchangeControl calls in
    // it bind the control objects.
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    if (UpdateData(true)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Empty by default. A dialog with data lists its Exchange calls in an override, and the same list
// serves loading and saving because each call looks at the direction.
void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return true;
}

bool CDialog::OnCommand(unsigned id, CNotification code) {
    // The base class comes first, so a command it handles, even for IDOK or IDCANCEL, keeps the
    // default action below from running.
    if (CWindow::OnCommand(id, code)) {
        return true;
    }
    if (code == CNotification::Clicked && id == static_cast<unsigned>(IDOK)) {
        OnOK();
        return true;
    }
    if (code == CNotification::Clicked && id == static_cast<unsigned>(IDCANCEL)) {
        OnCancel();
        return true;
    }
    return false;
}

// Goes through the whole id range and skips ids without a radio button. A checkId outside the
// range leaves each button in it unchecked. No command is sent, since setChecked does not emit
// clicked.
void CDialog::CheckRadioButton(unsigned firstId, unsigned lastId, unsigned checkId) {
    for (unsigned id = firstId; id <= lastId; ++id) {
        auto* radio = ControlOf<QRadioButton>(this, id);
        if (radio == nullptr) {
            continue;
        }
        // An exclusive group keeps one button checked; let go while setting.
        QButtonGroup* group = radio->group();
        const bool exclusive = group != nullptr && group->exclusive();
        if (exclusive) {
            group->setExclusive(false);
        }
        // In an exclusive group Qt refuses to uncheck the checked button. Moving the mark from the
        // second button to the first leaves both checked for one step, until the second has its
        // turn.
        radio->setChecked(id == checkId);
        if (exclusive) {
            group->setExclusive(true);
        }
    }
}

// Gives the lowest checked id in the range. Since 0 means that none is checked, 0 cannot serve as
// the id of a radio button here.
unsigned CDialog::GetCheckedRadioButton(unsigned firstId, unsigned lastId) const {
    for (unsigned id = firstId; id <= lastId; ++id) {
        const auto* radio = ControlOf<QRadioButton>(this, id);
        if (radio != nullptr && radio->isChecked()) {
            return id;
        }
    }
    return 0;
}
