/*
 * Builds the logger's parameter page and keeps its controls in step with the ParameterState
 * m_state. UpdateData(true) reads the controls into the state, UpdateData(false) writes the state
 * to the controls, and change signals carry edits over in between. For products the page calls the
 * state, redraws the list and turns the result into a message. createControls() must run before
 * the other steps, since they use its pointers and the ids in m_controls. OnWrite() stores the
 * page in the host's image and posts a message to the main window; the outcome comes back later
 * through event().
 */
#include "gui/pages/parameters/CDlgParameters.h"

#include "config/ReferenceTableFile.h"
#include "gui/pages/parameters/CNumEdit.h"
#include "gui/pages/parameters/CUpDownCtrl.h"
#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/PageFont.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <tuple>

namespace {

constexpr int kPageWidth = 860;
constexpr int kPageHeight = 700;
// Range in whole degrees for both limit arrows. The limit edits are read-only, so it also bounds
// what a user can set.
constexpr int kLimitMinimum = -30;
constexpr int kLimitMaximum = 70;

// Decides how createControls() fits a text to the font: a Label grows to the left, a Title wraps
// and grows downwards, a Unit grows to the right.
enum class Role { Label, Title, Unit };

struct StaticDef {
    int id;
    const char16_t* text;
    QRect rect;
    Role role;
};

// The page's static texts at their places. Labels are right-aligned against their control.
const StaticDef kStatics[] = {
    {1119, u"Parameter setting", QRect(35, 90, 100, 16), Role::Title},
    {1103, u"Device S/N", QRect(120, 15, 120, 16), Role::Label},
    {1104, u"Start Delay", QRect(120, 45, 120, 16), Role::Label},
    {1105, u"Upper Limit Alarm", QRect(120, 75, 120, 16), Role::Label},
    {1128, u"\u2103", QRect(332, 75, 16, 16), Role::Unit},
    {1107, u"Log Interval", QRect(120, 105, 120, 16), Role::Label},
    {1110, u"Shutdown Mode", QRect(360, 15, 120, 16), Role::Label},
    {1109, u"Alarm Delay", QRect(360, 45, 120, 16), Role::Label},
    {1106, u"Lower Limit Alarm", QRect(360, 75, 120, 16), Role::Label},
    {1129, u"\u2103", QRect(572, 75, 16, 16), Role::Unit},
    {1108, u"Log Cycle", QRect(360, 105, 120, 16), Role::Label},
    {1130, u"day", QRect(572, 105, 20, 16), Role::Unit},
    {1111, u"Number", QRect(110, 145, 95, 16), Role::Label},
    {1112, u"*Product Name", QRect(110, 172, 95, 16), Role::Label},
    {1113, u"Specification Model", QRect(110, 199, 95, 16), Role::Label},
    {1114, u"Product Batch Number", QRect(80, 226, 125, 16), Role::Label},
    {1115, u"Shipment Number", QRect(110, 253, 95, 16), Role::Label},
    {1116, u"Quantity", QRect(110, 280, 95, 16), Role::Label},
    {1117, u"Unit", QRect(270, 280, 35, 16), Role::Label},
    {1118, u"Period of validity", QRect(375, 280, 100, 16), Role::Label},
    // Ends short of the product list at x = 140, which a 120-pixel title would run under.
    {1120, u"Product Information", QRect(25, 325, 112, 16), Role::Title},
    {1122, u"*Delivery Company", QRect(130, 510, 110, 16), Role::Label},
    {1123, u"*Receiving Company", QRect(130, 537, 110, 16), Role::Label},
    {1124, u"Transport Company", QRect(130, 564, 110, 16), Role::Label},
    {1125, u"Transport Number", QRect(130, 591, 110, 16), Role::Label},
    {1126, u"Date Of Delivery", QRect(130, 618, 110, 16), Role::Label},
    {1127, u"* For Required Projects", QRect(130, 645, 120, 16), Role::Label},
    {1121, u"Transport Information", QRect(25, 600, 120, 16), Role::Title},
};

// Which control each label names (for screen readers, which read the label as the control's name).
const struct {
    // Both numbers are ids in m_controls. nameControls() passes over a pair it cannot find, so a
    // mistyped id leaves a field without a name and gives no error.
    int label;
    int control;
} kLabelled[] = {
    {1103, 1022}, {1104, 1064}, {1105, 1006}, {1107, 1066}, {1110, 1037}, {1109, 1065}, {1106, 1005}, {1108, 1038},
    {1111, 1083}, {1112, 1078}, {1113, 1012}, {1114, 1015}, {1115, 1023}, {1116, 1014}, {1117, 1013}, {1118, 1036},
    {1120, 1073}, {1122, 1020}, {1123, 1021}, {1124, 1018}, {1125, 1019}, {1126, 1035},
};

// The state keeps the position in this list, not the text, so a new order would change what a
// stored index means.
const QStringList kDelayItems = {QStringLiteral("0min"), QStringLiteral("5min"), QStringLiteral("10min"),
                                 QStringLiteral("20min"), QStringLiteral("30min")};
const QStringList kIntervalItems = {QStringLiteral("30sec"), QStringLiteral("1min"), QStringLiteral("5min"),
                                    QStringLiteral("10min"), QStringLiteral("30min")};

struct ColumnDef {
    const char* heading;
    int width;
};

// The order must match texts[] in RefreshProductList(), which fills the cells by position. The
// widths are minimums.
const ColumnDef kProductColumns[] = {
    {"     Number", 100},
    {"Product Name", 150},
    {"Specification Model", 150},
    {"Product Batch Number", 100},
    {"Period of validity", 80},
    {"Unit", 80},
    {"Quantity", 80},
    {"Shipment Number", 120},
};

// The date pickers show the short date of the user's locale; the delivery date always with the
// four-digit year.
QString shortDateFormat(bool withCentury) {
    // With the century asked for, "dd.MM.yy" becomes "dd.MM.yyyy". A format that already has
    // "yyyy" is left alone, since replacing both of its pairs would give eight letters.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (withCentury && !format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

std::int64_t pickerSeconds(const QDateTimeEdit* picker) {
    return picker->dateTime().toSecsSinceEpoch();
}

void setPickerSeconds(QDateTimeEdit* picker, std::int64_t seconds) {
    picker->setDateTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime));
}

// Text for the product list, in a fixed form whatever the locale. The day is the local one: 0
// gives 1970-01-01 in UTC and 1969-12-31 to the west of it.
QString localDate(std::uint32_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// An empty programDirectory stands for the folder from programDir(). The tables are loaded before
// any control exists, because an error there decides whether the starting limits may be shown.
CDlgParameters::CDlgParameters(int checkWpEnable, QWidget* parent, const QString& programDirectory)
    : QWidget(parent), m_checkWpEnable(checkWpEnable), m_tables(std::make_unique<ReferenceTables>()) {
    setObjectName(QStringLiteral("CDlgParameters"));
    setFont(pageFont());
    resize(kPageWidth, kPageHeight);
    m_tableError = LoadReferenceTables(programDirectory.isEmpty() ? programDir() : programDirectory, *m_tables);
    // Without sound tables no limit can be shown or written, not even the page's starting values.
    if (!m_tableError.isEmpty()) {
        const ResistanceTable untrusted = [] {
            ResistanceTable table;
            table.usable = false;
            return table;
        }();
        m_state.ShowLimits(LoggerImage(), untrusted);
    }
    OnInitDialog();
}

CDlgParameters::~CDlgParameters() = default;

// applyLock() uses the control of each id without testing it, so an id listed here must be placed
// in createControls(). The alarm delay (1065) and the log interval (1066) are absent because they
// follow rules of their own there.
const QList<int>& CDlgParameters::lockableControls() {
    static const QList<int> ids = {1064, 1043, 1044, 1083, 1078, 1012, 1015, 1023, 1014, 1013, 1036,
                                   1073, 1020, 1021, 1018, 1019, 1035, 1028, 1024, 1080, 1081, 1090};
    return ids;
}

// Makes the controls, then sets ranges, starting values and list columns. The starting values go
// into m_state first; UpdateData(false) near the end brings them to the page, and applyLock() then
// settles what can be edited.
void CDlgParameters::OnInitDialog() {
    createControls();
    ClearPageFields();
    m_upperUpDown->setBuddy(m_upperLimit);
    m_upperUpDown->setRange(kLimitMinimum, kLimitMaximum);
    m_lowerUpDown->setBuddy(m_lowerLimit);
    m_lowerUpDown->setRange(kLimitMinimum, kLimitMaximum);
    m_state.logCycleText = QString::number(m_state.logIntervalSeconds / 10);
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    m_state.deliveryDatePicker = now;
    m_state.validityDatePicker = now;
    // addItems() on an empty box selects its first entry, and the connection made in
    // createControls() writes that 0 to the state. The wanted index must therefore be set
    // afterwards: 2 is "10min" here, and 4 is "30min" for the alarm delay.
    m_startDelay->addItems(kDelayItems);
    m_state.startDelayIndexSelected = 2;
    m_alarmDelay->addItems(kDelayItems);
    m_state.alarmDelayIndexSelected = 4;
    m_logInterval->addItems(kIntervalItems);
    m_state.logIntervalIndexSelected = 0;
    setUpProductList();
    if (m_checkWpEnable == 1)
        m_state.locked = true;
    UpdateData(false);
    applyLock();
}

void CDlgParameters::createControls() {
    // Files a widget under its id, both as object name and as key of m_controls. nameControls()
    // and applyLock() look there, so a control made without this step is out of their reach.
    const auto place = [this](QWidget* widget, int id, const QRect& rect) {
        widget->setObjectName(QString::number(id));
        widget->setGeometry(rect);
        m_controls.insert(id, widget);
    };
    for (const StaticDef& def : kStatics) {
        auto* label = new QLabel(QString::fromUtf16(def.text), this);
        QRect rect = def.rect;
        if (def.role == Role::Label) {
            // Right-aligned against its control; a face wider than the one the places were made for
            // makes the label grow to the left, never clip.
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The right edge stays where it is. A place at x = 120 with width 120 has right() =
            // 239; if the text needs 130 pixels, the left edge moves to 239 + 1 - 130 = 110.
            const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
            if (needed > rect.width())
                rect.setLeft(rect.right() + 1 - needed);
        } else if (def.role == Role::Title) {
            // Under its section icon: bold, on as many lines as its width needs.
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            // Measured after the bold font is set, because bold text can be wider. The height of
            // 1000 only gives room to wrap: a title that needs two lines of 16 pixels becomes 32
            // high.
            const QRect used =
                label->fontMetrics().boundingRect(QRect(0, 0, rect.width(), 1000), Qt::TextWordWrap, label->text());
            rect.setSize(QSize(used.width() + 2, std::max(rect.height(), used.height())));
        } else {
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            rect.setWidth(std::max(rect.width(), label->fontMetrics().horizontalAdvance(label->text()) + 2));
        }
        place(label, def.id, rect);
    }
    const auto edit = [&](int id, const QRect& rect) {
        auto* e = new QLineEdit(this);
        place(e, id, rect);
        return e;
    };
    const auto combo = [&](int id, const QRect& rect) {
        auto* c = new QComboBox(this);
        place(c, id, rect);
        return c;
    };
    const auto button = [&](int id, const char* text, const QRect& rect, void (CDlgParameters::*handler)()) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setAutoDefault(false);
        place(b, id, rect);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    const auto picker = [&](int id, const QRect& rect, bool withCentury) {
        auto* p = new QDateTimeEdit(this);
        p->setDisplayFormat(shortDateFormat(withCentury));
        p->setCalendarPopup(true);
        // Dates are kept as 32-bit seconds since 1970.
        p->setMinimumDateTime(QDateTime::fromSecsSinceEpoch(0));
        // The largest unsigned 32-bit value, 4294967295 seconds, falls in the year 2106.
        p->setMaximumDateTime(QDateTime::fromSecsSinceEpoch(0xFFFFFFFFLL));
        // Wide enough for the longest date of the format beside the drop-down button.
        const QString widest = p->locale().toString(QDate(2088, 12, 28), p->displayFormat());
        const int needed = p->fontMetrics().horizontalAdvance(widest) + 32;
        place(p, id, QRect(rect.topLeft(), QSize(std::max(rect.width(), needed), rect.height())));
        return p;
    };

    // Parameter setting.
    m_serial = edit(1022, QRect(245, 12, 85, 22));
    m_serial->setReadOnly(true);
    m_serial->setEnabled(false);
    m_startDelay = combo(1064, QRect(245, 42, 85, 22));
    m_upperLimit = edit(1006, QRect(245, 72, 66, 22));
    m_upperLimit->setReadOnly(true);
    m_upperUpDown = new CUpDownCtrl(this);
    place(m_upperUpDown, 1043, QRect(313, 72, 17, 22));
    m_logInterval = combo(1066, QRect(245, 102, 85, 22));
    m_shutdownMode = edit(1037, QRect(485, 12, 85, 22));
    m_shutdownMode->setEnabled(false);
    m_alarmDelay = combo(1065, QRect(485, 42, 85, 22));
    m_lowerLimit = edit(1005, QRect(485, 72, 66, 22));
    m_lowerLimit->setReadOnly(true);
    m_lowerUpDown = new CUpDownCtrl(this);
    place(m_lowerUpDown, 1044, QRect(553, 72, 17, 22));
    m_logCycle = edit(1038, QRect(485, 102, 85, 22));
    m_logCycle->setEnabled(false);
    connect(m_upperUpDown, &CUpDownCtrl::positionChanged, this, [this] { onLimitChanged(true); });
    connect(m_lowerUpDown, &CUpDownCtrl::positionChanged, this, [this] { onLimitChanged(false); });

    // Product information.
    m_number = edit(1083, QRect(210, 142, 260, 22));
    m_productName = edit(1078, QRect(210, 169, 260, 22));
    m_specificationModel = edit(1012, QRect(210, 196, 260, 22));
    m_batchNumber = edit(1015, QRect(210, 223, 260, 22));
    m_shipmentNumber = edit(1023, QRect(210, 250, 260, 22));
    m_quantity = new CNumEdit(this);
    place(m_quantity, 1014, QRect(210, 277, 50, 22));
    m_unit = edit(1013, QRect(310, 277, 60, 22));
    m_validity = picker(1036, QRect(480, 277, 100, 22), false);
    button(1080, "Add", QRect(485, 155, 75, 35), &CDlgParameters::AddProduct);
    button(1081, "Delete", QRect(485, 195, 75, 35), &CDlgParameters::DeleteProduct);
    button(1090, "Update", QRect(485, 235, 75, 35), &CDlgParameters::UpdateProduct);
    m_productList = new QTableWidget(this);
    place(m_productList, 1073, QRect(140, 305, 650, 180));

    // Transport information.
    m_deliveryCompany = edit(1020, QRect(245, 507, 260, 22));
    m_receivingCompany = edit(1021, QRect(245, 534, 260, 22));
    m_transportCompany = edit(1018, QRect(245, 561, 260, 22));
    m_transportNumber = edit(1019, QRect(245, 588, 260, 22));
    m_deliveryDate = picker(1035, QRect(245, 615, 260, 22), true);
    button(1024, "Write", QRect(280, 650, 80, 30), &CDlgParameters::OnWrite);
    button(1028, "Load", QRect(370, 650, 80, 30), &CDlgParameters::OnLoad);

    // The state follows the controls as they change, so that the pages and reports that read it see
    // what the page shows. Texts are cut after every change to what the logger keeps of them.
    const struct {
        // `field` is a pointer to a member, so one handler can serve all the rows. A new text
        // field needs a row here and a line in both halves of UpdateData().
        QLineEdit* edit;
        int limit;
        QString ParameterState::*field;
    } texts[] = {
        {m_unit, ParameterState::kUnitLimit, &ParameterState::unit},
        {m_batchNumber, ParameterState::kBatchLimit, &ParameterState::batchNumber},
        {m_number, ParameterState::kTextLimit, &ParameterState::productNumber},
        {m_productName, ParameterState::kTextLimit, &ParameterState::productName},
        {m_specificationModel, ParameterState::kTextLimit, &ParameterState::specificationModel},
        {m_shipmentNumber, ParameterState::kTextLimit, &ParameterState::shipmentNumber},
        {m_deliveryCompany, ParameterState::kTextLimit, &ParameterState::deliveryCompany},
        {m_receivingCompany, ParameterState::kTextLimit, &ParameterState::receivingCompany},
        {m_transportCompany, ParameterState::kTextLimit, &ParameterState::transportCompany},
        {m_transportNumber, ParameterState::kTransportNumberLimit, &ParameterState::transportNumber},
    };
    for (const auto& t : texts) {
        // Copied out of the row because the handler runs long after this local table is gone; the
        // lambda takes the copies by value.
        QLineEdit* e = t.edit;
        const int limit = t.limit;
        QString ParameterState::*field = t.field;
        connect(e, &QLineEdit::textChanged, this, [this, e, limit, field] {
            // The cut comes before the store. If it changes the text, setText() runs this handler
            // again, which stores the cut text; the outer run then reads and stores the same text
            // once more.
            limitText(e, limit);
            m_state.*field = e->text();
        });
    }
    connect(m_quantity, &QLineEdit::textChanged, this, [this] {
        // The edit may have dropped characters since the signal was sent: its text as it is now.
        m_state.quantityText = m_quantity->text();
        m_state.quantity = ParameterState::parseQuantity(m_state.quantityText);
    });
    const struct {
        QComboBox* combo;
        int ParameterState::*index;
    } combos[] = {
        {m_startDelay, &ParameterState::startDelayIndexSelected},
        {m_alarmDelay, &ParameterState::alarmDelayIndexSelected},
        {m_logInterval, &ParameterState::logIntervalIndexSelected},
    };
    for (const auto& c : combos) {
        // Copied for the same reason as in the text table. The index that arrives is -1 when no
        // entry is selected.
        int ParameterState::*index = c.index;
        connect(c.combo, &QComboBox::currentIndexChanged, this, [this, index](int i) { m_state.*index = i; });
    }
    connect(m_validity, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime& t) { m_state.validityDatePicker = t.toSecsSinceEpoch(); });
    connect(m_deliveryDate, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime& t) { m_state.deliveryDatePicker = t.toSecsSinceEpoch(); });
    nameControls();
}

void CDlgParameters::nameControls() {
    // Each field is named by its label and linked to it. A required field ("*Product Name") is named
    // without the star and described as required, as the page's "* For Required Projects" says.
    for (const auto& pair : kLabelled) {
        // The result is null for an unknown id and also for a control that is not a label.
        auto* label = qobject_cast<QLabel*>(m_controls.value(pair.label));
        QWidget* control = m_controls.value(pair.control);
        if (label == nullptr || control == nullptr)
            continue;
        label->setBuddy(control);
        QString name = label->text();
        if (name.startsWith(QLatin1Char('*'))) {
            name.remove(0, 1);
            control->setAccessibleDescription(QStringLiteral("Required"));
        }
        control->setAccessibleName(name);
    }
    // The limits change with the arrow keys in their field; the arrows beside it take no Tab stop of
    // their own and carry the same name.
    for (auto [edit, upDown, label] :
         {std::tuple{m_upperLimit, m_upperUpDown, 1105}, std::tuple{m_lowerLimit, m_lowerUpDown, 1106}}) {
        // This label is used without a test, so 1105 and 1106 must remain ids of labels in
        // kStatics.
        const QString name = qobject_cast<QLabel*>(m_controls.value(label))->text();
        edit->setAccessibleDescription(QStringLiteral(u"\u2103; Up and Down change it"));
        edit->setToolTip(QStringLiteral("Up and Down change it"));
        upDown->setAccessibleName(name);
    }
    // The unit labels beside the fields are not in kLabelled, so a screen reader gets the unit
    // from the description.
    m_logCycle->setAccessibleDescription(QStringLiteral("day"));
}

void CDlgParameters::setUpProductList() {
    QTableWidget* list = m_productList;
    list->setColumnCount(static_cast<int>(std::size(kProductColumns)));
    for (int c = 0; c < list->columnCount(); ++c) {
        auto* heading = new QTableWidgetItem(QString::fromLatin1(kProductColumns[c].heading));
        heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        list->setHorizontalHeaderItem(c, heading);
        // A column is as wide as its heading needs, at least its given width.
        const int headingWidth = list->horizontalHeader()->fontMetrics().horizontalAdvance(heading->text()) + 16;
        list->setColumnWidth(c, std::max(kProductColumns[c].width, headingWidth));
    }
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(20);
    list->horizontalHeader()->setHighlightSections(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab leave the list for the next and previous control; the arrow keys move in it.
    list->setTabKeyNavigation(false);
    list->setShowGrid(true);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    // Cells filled in by code send itemChanged as well; m_fillingList tells the handler to ignore
    // them.
    connect(list, &QTableWidget::itemChanged, this, &CDlgParameters::onProductItemChanged);
    connect(list, &QTableWidget::itemDoubleClicked, this, &CDlgParameters::onProductItemDoubleClicked);
}

// ---- state and controls ------------------------------------------------------------------------

void CDlgParameters::UpdateData(bool saveAndValidate) {
    ParameterState& s = m_state;
    // True copies the controls to the state and returns; false does the reverse in the lines after
    // this block. Serial number, shutdown mode and log cycle travel only from the state to the
    // page, as their fields are disabled.
    if (saveAndValidate) {
        s.startDelayIndexSelected = m_startDelay->currentIndex();
        s.alarmDelayIndexSelected = m_alarmDelay->currentIndex();
        s.logIntervalIndexSelected = m_logInterval->currentIndex();
        if (s.limitsKnown) {
            s.upperLimit = m_upperLimit->text().toDouble();
            s.lowerLimit = m_lowerLimit->text().toDouble();
        }
        s.productNumber = m_number->text();
        s.productName = m_productName->text();
        s.specificationModel = m_specificationModel->text();
        s.batchNumber = m_batchNumber->text();
        s.shipmentNumber = m_shipmentNumber->text();
        s.quantityText = m_quantity->text();
        s.quantity = ParameterState::parseQuantity(s.quantityText);
        s.unit = m_unit->text();
        s.validityDatePicker = pickerSeconds(m_validity);
        s.deliveryCompany = m_deliveryCompany->text();
        s.receivingCompany = m_receivingCompany->text();
        s.transportCompany = m_transportCompany->text();
        s.transportNumber = m_transportNumber->text();
        s.deliveryDatePicker = pickerSeconds(m_deliveryDate);
        return;
    }
    m_serial->setText(s.serialNumberText);
    m_startDelay->setCurrentIndex(s.startDelayIndexSelected);
    m_alarmDelay->setCurrentIndex(s.alarmDelayIndexSelected);
    m_logInterval->setCurrentIndex(s.logIntervalIndexSelected);
    // Limits are whole degrees in -30..70; the up-down controls write their edits. Limits that are not
    // known leave the edits empty.
    if (s.limitsKnown) {
        // The cast drops a fraction instead of rounding: 25.9 would be shown as 25.
        m_upperUpDown->setPos(static_cast<int>(s.upperLimit));
        m_lowerUpDown->setPos(static_cast<int>(s.lowerLimit));
    } else {
        m_upperLimit->clear();
        m_lowerLimit->clear();
    }
    // Set here as well as in applyLock(), because ShowLimits() can change limitsKnown and then
    // calls this function without applyLock().
    m_upperUpDown->setEnabled(!s.locked && s.limitsKnown);
    m_lowerUpDown->setEnabled(!s.locked && s.limitsKnown);
    m_shutdownMode->setText(s.shutdownModeText);
    m_logCycle->setText(s.logCycleText);
    // Setting a different text sends textChanged, so a text over its limit is cut both on the page
    // and in the state.
    m_number->setText(s.productNumber);
    m_productName->setText(s.productName);
    m_specificationModel->setText(s.specificationModel);
    m_batchNumber->setText(s.batchNumber);
    m_shipmentNumber->setText(s.shipmentNumber);
    m_quantity->setText(s.quantityText);
    m_unit->setText(s.unit);
    setPickerSeconds(m_validity, s.validityDatePicker);
    m_deliveryCompany->setText(s.deliveryCompany);
    m_receivingCompany->setText(s.receivingCompany);
    m_transportCompany->setText(s.transportCompany);
    m_transportNumber->setText(s.transportNumber);
    setPickerSeconds(m_deliveryDate, s.deliveryDatePicker);
}

// The limit counts UTF-16 units, as size() does. A text that fits is not touched, which keeps the
// cursor in place and also ends the nested call that setText() causes.
void CDlgParameters::limitText(QLineEdit* edit, int limit) {
    const QString text = edit->text();
    if (text.size() > limit) {
        const QString cut = ParameterState::cutToLimit(text, limit);
        edit->setText(cut); // comes back here with the cut text
        edit->setCursorPosition(static_cast<int>(cut.size()));
    }
}

void CDlgParameters::onLimitChanged(bool upper) {
    if (upper)
        UpdateData(true);
    else
        m_state.lowerLimit = m_lowerLimit->text().toDouble();
    // Sent once the new value is in the state, so that a receiver reading the state finds the new
    // limit.
    emit limitsChanged();
}

// The lock is settled first, from the flag in the image. The state is filled next and copied to
// the controls last.
void CDlgParameters::ShowParameters(const LoggerImage& image, const ResistanceTable& calibrated, bool deviceConnected) {
    ApplyWriteProtection(deviceConnected, static_cast<std::uint8_t>(decodeField(image, Field::writeProtectFlag)));
    m_state.ShowParameters(image, calibrated, QDateTime::currentSecsSinceEpoch());
    UpdateData(false);
    update();
}

void CDlgParameters::ShowLimits(const LoggerImage& image, const ResistanceTable& calibrated) {
    m_state.ShowLimits(image, calibrated);
    // Rewrites the whole page, not just the limits. Text typed in other fields is not lost by
    // this, because the change signals have already put it in the state.
    UpdateData(false);
}

void CDlgParameters::ClearPageFields() {
    m_state.ClearPageFields();
    UpdateData(false);
}

void CDlgParameters::ApplyWriteProtection(bool deviceConnected, std::uint8_t writeProtectFlag) {
    // The state decides on the lock from the page's own setting, the connection and the logger's
    // flag; applyLock() then carries the result over to the controls.
    m_state.ApplyWriteProtection(m_checkWpEnable, deviceConnected, writeProtectFlag);
    applyLock();
}

// The general list comes first and the exceptions after it. The order matters: the limit arrows
// (1043 and 1044) are in the list too, and would otherwise end up enabled while the limits are
// unknown.
void CDlgParameters::applyLock() {
    for (int id : lockableControls())
        m_controls.value(id)->setEnabled(!m_state.locked);
    // A limit that is not known cannot be moved.
    m_upperUpDown->setEnabled(!m_state.locked && m_state.limitsKnown);
    m_lowerUpDown->setEnabled(!m_state.locked && m_state.limitsKnown);
    // Stays disabled even when the page is unlocked. The alarm delay on the next line depends on
    // m_checkWpEnable alone, not on the lock.
    m_logInterval->setEnabled(false);
    m_alarmDelay->setEnabled(m_checkWpEnable == 0);
}

void CDlgParameters::ShowTransportInfo(const LoggerImage& image) {
    m_state.ShowTransportInfo(image, QDateTime::currentSecsSinceEpoch());
    UpdateData(false);
}

void CDlgParameters::DecodeProductList(const LoggerImage& image) {
    m_state.products.DecodeProductList(image);
    RefreshProductList();
}

// ---- product list ------------------------------------------------------------------------------

void CDlgParameters::RefreshProductList() {
    // Keeps onProductItemChanged() from taking the filling of the table for the user's clicks. It
    // has to be cleared at the end, or later check marks would be ignored.
    m_fillingList = true;
    // Removes the cells but keeps the headings. The new rows start unchecked, so a row checked
    // before a refresh must be checked again.
    m_productList->clearContents();
    const auto& entries = m_state.products.entries();
    m_productList->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const ProductInfo& p = entries[static_cast<std::size_t>(row)];
        const QString texts[] = {p.number,
                                 p.productName,
                                 p.specificationModel,
                                 p.batchNumber,
                                 localDate(p.validUntil),
                                 p.unit,
                                 QString::number(p.quantity),
                                 p.shipmentNumber};
        for (int c = 0; c < static_cast<int>(std::size(texts)); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c == 0) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
                // The id, not the row number, ties a row to its entry; firstCheckedProductId() and
                // onProductItemChanged() read it back from this cell.
                item->setData(Qt::UserRole, p.productId);
            }
            // The table owns the item from here on and deletes it when the cells are cleared.
            m_productList->setItem(row, c, item);
        }
    }
    m_productList->clearSelection();
    m_fillingList = false;
}

// Returns 0 when no row is checked, so 0 cannot also serve as the id of a listed product. The id
// is read from column 0, where RefreshProductList() put it.
std::uint8_t CDlgParameters::firstCheckedProductId() const {
    for (int row = 0; row < m_productList->rowCount(); ++row) {
        const QTableWidgetItem* item = m_productList->item(row, 0);
        if (item != nullptr && item->checkState() == Qt::Checked)
            return static_cast<std::uint8_t>(item->data(Qt::UserRole).toUInt());
    }
    return 0;
}

void CDlgParameters::FillProductFields(std::uint8_t productId) {
    if (m_state.FillProductFields(productId))
        UpdateData(false);
}

void CDlgParameters::onProductItemChanged(QTableWidgetItem* item) {
    // The check box sits in column 0, so a change in another column means nothing here.
    if (m_fillingList || item->column() != 0)
        return;
    const int row = item->row();
    if (item->checkState() != Qt::Checked) {
        // Unchecking also removes the highlight, but only when it lies on this same row.
        if (m_productList->selectionModel()->isRowSelected(row, QModelIndex()))
            m_productList->clearSelection();
        return;
    }
    // One checked row at a time; checking a row loads its entry and selects it.
    m_fillingList = true;
    for (int other = 0; other < m_productList->rowCount(); ++other) {
        QTableWidgetItem* otherItem = m_productList->item(other, 0);
        if (other != row && otherItem != nullptr)
            otherItem->setCheckState(Qt::Unchecked);
    }
    m_fillingList = false;
    // Reads the page in first, because FillProductFields() may write the whole state back to the
    // controls.
    UpdateData(true);
    FillProductFields(static_cast<std::uint8_t>(item->data(Qt::UserRole).toUInt()));
    m_productList->selectRow(row);
}

// A double click on any cell of the row will do. Checking the cell in column 0 sends itemChanged,
// so the loading and selecting happen in onProductItemChanged().
void CDlgParameters::onProductItemDoubleClicked(QTableWidgetItem* item) {
    QTableWidgetItem* first = m_productList->item(item->row(), 0);
    if (first != nullptr)
        first->setCheckState(Qt::Checked);
}

void CDlgParameters::AddProduct() {
    // The state works from its own fields, so the page is read in first. A refusal returns before
    // RefreshProductList(), which leaves the list and its check mark as they were.
    UpdateData(true);
    QWidget* owner = window();
    switch (m_state.AddProduct()) {
    case ParameterState::ProductEdit::ListFull:
        ProgramMessageBox::warning(owner,
                                   QStringLiteral("Product Information Upper Limit is 10, reach the upper limit!"));
        return;
    case ParameterState::ProductEdit::NameMissing:
        ProgramMessageBox::warning(owner, QStringLiteral("Please Add Product Information"));
        return;
    case ParameterState::ProductEdit::QuantityTooLarge:
        ProgramMessageBox::error(owner, QStringLiteral("Add Failed - Quantity Upper Limit is 65535"));
        return;
    case ParameterState::ProductEdit::AddOverCapacity:
        ProgramMessageBox::error(owner, QStringLiteral("Add Failed - Overrun the capacity"));
        return;
    default:
        break;
    }
    RefreshProductList();
    ProgramMessageBox::info(owner, QStringLiteral("Add Success"));
}

void CDlgParameters::DeleteProduct() {
    // With no row checked, the id passed on is 0. The list is rebuilt in either case and no
    // message follows.
    m_state.DeleteProduct(firstCheckedProductId());
    RefreshProductList();
}

void CDlgParameters::UpdateProduct() {
    UpdateData(true);
    QWidget* owner = window();
    // Must be read before RefreshProductList(), which unchecks the rows.
    const std::uint8_t checked = firstCheckedProductId();
    const ParameterState::ProductEdit result = m_state.UpdateProduct(checked);
    if (result == ParameterState::ProductEdit::NothingChecked) {
        ProgramMessageBox::warning(owner, QStringLiteral("Please select Product Information first"));
        return;
    }
    // Runs for refused updates too, and before the message, so that the list behind the message
    // box is up to date.
    RefreshProductList();
    if (result == ParameterState::ProductEdit::UpdateOverCapacity)
        ProgramMessageBox::error(owner, QStringLiteral("Update FAILED - Overrun Capacity!"));
    else if (result == ParameterState::ProductEdit::QuantityTooLarge)
        ProgramMessageBox::error(owner, QStringLiteral("Update FAILED - Quantity Upper Limit is 65535!"));
    else if (result == ParameterState::ProductEdit::Updated)
        ProgramMessageBox::info(owner, QStringLiteral("Update success"));
}

// ---- Write and Load ----------------------------------------------------------------------------

void CDlgParameters::OnWrite() {
    // Reads the page, runs the checks, stores into the image and then posts the order to write.
    // Storing starts only after the checks have passed, so a refused write does not reach
    // StoreParameters().
    UpdateData(true);
    QWidget* owner = window();
    // Limits through an untrusted table would be written as wrong codes: the logger is left as it is.
    const bool tableUsable = m_host.calibrated == nullptr || m_host.calibrated->usable;
    // A missing table does not count as unusable here; the pointer test further down catches it.
    // The reason shown is the load error if there is one, else the table's own text, else a
    // general sentence.
    if (!m_tableError.isEmpty() || !m_state.limitsKnown || !tableUsable) {
        const QString unfit = m_host.calibrated != nullptr ? m_host.calibrated->unfit : QString();
        const QString reason = !m_tableError.isEmpty() ? m_tableError
                               : !unfit.isEmpty()      ? unfit
                                                       : QStringLiteral("the reference tables cannot be trusted");
        ProgramMessageBox::error(owner, QStringLiteral("Write FAILED - the alarm limits cannot be converted, the "
                                                       "logger was not changed:\n") +
                                            reason);
        return;
    }
    // An empty text means that the state has no objection to writing.
    const QString warning = m_state.writeCheckMessage();
    if (!warning.isEmpty()) {
        ProgramMessageBox::warning(owner, warning);
        return;
    }
    // A list taken from a damaged file may not fit the block with its end mark; writing it would leave
    // the logger with a cut entry and no end.
    if (m_state.products.productBytesUsed() > ProductLimits::kCapacity) {
        ProgramMessageBox::error(owner, QStringLiteral("Write FAILED - Overrun Capacity!"));
        return;
    }
    // The steps below use all three: the image to fill, the table for the limits and the window
    // that gets the message. Testing them together keeps a write from being stored with nobody to
    // pass it to.
    if (m_host.image == nullptr || m_host.calibrated == nullptr || m_host.mainWindow == nullptr) {
        ProgramMessageBox::error(owner, QStringLiteral("Write FAILED"));
        return;
    }
    // Settings and products go into the same image. The list is encoded before its block is
    // copied, and both must be in place before the message is posted.
    m_state.StoreParameters(*m_host.image, *m_host.calibrated, QDateTime::currentSecsSinceEpoch());
    m_state.products.EncodeProductList();
    m_state.products.copyToProductBlock(*m_host.image);
    UpdateData(false);
    // postEvent() takes over the event, so it must come from new and must not be deleted here. The
    // call returns at once; the result arrives later in event() as UM_WRITE_RESULT.
    QCoreApplication::postEvent(m_host.mainWindow, new UserMessageEvent(UserMessage::UM_WRITE_PARAMETERS));
}

// Replaces the last four characters, so "trip.BIN" becomes "trip.bin". For a name shorter than
// that, std::max keeps the count at 0: left() with a negative count would return the whole text.
QString CDlgParameters::templatePathFor(const QString& chosenPath) {
    return chosenPath.left(std::max<qsizetype>(0, chosenPath.size() - 4)) + QStringLiteral(".bin");
}

void CDlgParameters::OnLoad() {
    // The data root and its Data folder; a folder that cannot be made leaves the dialog elsewhere.
    ensureDataFolder();
    QFileDialog dialog(window(), QStringLiteral("Open"), dataFolder(), QStringLiteral("BIN(*.bin)"));
    dialog.setObjectName(QStringLiteral("loadDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("bin"));
    dialog.resize(760, 460); // room for the long download names and their dates
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = templatePathFor(dialog.selectedFiles().constFirst());
    // The loader gets the path without its ending: "D:/data/trip.bin" is passed as "D:/data/trip".
    // A loader that is not set is reported like a file that cannot be read.
    if (!m_host.loadTemplateFile || !m_host.loadTemplateFile(path.left(path.size() - 4))) {
        ProgramMessageBox::error(window(),
                                 QStringLiteral("Load FAILED - cannot read ") + QDir::toNativeSeparators(path));
        return;
    }
    // The loader is given just a path, so the page is filled again here from m_state.
    UpdateData(false);
    update();
}

// ---- events ------------------------------------------------------------------------------------

bool CDlgParameters::event(QEvent* event) {
    // The type is compared before the cast, since other events have no wParam() or lParam() to
    // read.
    if (event->type() == UserMessage::UM_WRITE_RESULT) {
        const auto* result = static_cast<UserMessageEvent*>(event);
        // Any value but 0 means success. lParam() is looked at only after a failure, to tell
        // settings that the logger did not keep from other failures.
        if (result->wParam() != 0)
            ProgramMessageBox::info(window(), QStringLiteral("Write Success"));
        else if (result->lParam() == UserMessage::kWriteNotKept)
            ProgramMessageBox::error(window(), QStringLiteral("Write FAILED - the logger did not keep the settings: "
                                                              "read back, it holds what the page now shows."));
        else
            ProgramMessageBox::error(window(), QStringLiteral("Write FAILED"));
        return true;
    }
    // Other events, such as painting and focus, must go on to QWidget; paintEvent() below is
    // reached this way too.
    return QWidget::event(event);
}

void CDlgParameters::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // When paint() returns false the page gets a plain colour, so it does not depend on the
    // background being there.
    if (!m_background.paint(painter, rect()))
        painter.fillRect(rect(), QColor(240, 243, 247));
}
