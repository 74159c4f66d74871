// Every text of every page fits the room the page gives it, with the fonts the install script installs:
// captions of buttons, radio buttons, labels and group boxes, column headings, the fields' contents and
// the cells the program itself formats (numbers, times, dates), also the widest ones a full history and a
// full log can show. The window is the real one, fed with a download from the simulated logger.

#include "device/SimulatedLogger.h"
#include "gui/app/COlvixDlg.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "gui/pages/history/CDlgStatistics.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/sysinfo/CDlgSysInfo.h"
#include "gui/pages/table/CDlgTable.h"
#include "gui/widgets/CxSkinButton.h"

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <cmath>

namespace {

// Why a widget's text does not fit, or nothing.
class FitCheck {
public:
    // One line for each misfit, gathered over all the pages, so that a single run shows them
    // together. An empty list means that everything measured fits.
    QStringList problems;

    // Walks all descendants of the page and hands each to the measure for its kind; the first cast
    // that matches decides. Of a table only the headings are measured here, so its cells have to
    // go through checkCell. The edit inside a date picker is a descendant too, so its present text
    // is measured like that of any line edit.
    void check(QWidget* page) {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // isVisibleTo asks whether the widget would show if the page did. A page that is not
            // on screen can therefore be checked as well, while widgets hidden within it are left
            // out.
            if (!w->isVisibleTo(page) || w->inherits("CxSkinButton"))
                continue;
            if (auto* radio = qobject_cast<QRadioButton*>(w))
                checkRadio(radio);
            else if (auto* button = qobject_cast<QPushButton*>(w))
                checkPushButton(button);
            else if (auto* label = qobject_cast<QLabel*>(w))
                checkLabel(label);
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                checkGroupBox(group);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                checkLine(edit, edit->text());
            else if (auto* header = qobject_cast<QHeaderView*>(w))
                checkHeader(header);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
                checkPlainText(plain);
        }
    }

    // `text` in the field of a line edit (also the edit inside a date picker).
    void checkLine(QLineEdit* edit, const QString& text) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        // initFrom does not set the frame width, and the style needs it to take the frame off the
        // field. An edit 130 pixels wide that loses 2 on each side has contents of 126, which
        // leaves 122 for the text.
        option.lineWidth =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect field = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        // QLineEdit keeps a margin of 2 pixels on each side inside its contents.
        need(edit, text, edit->fontMetrics().horizontalAdvance(text), field.width() - 4);
    }

    // A cell of a list: the text beside the check box when the cell has one.
    // A cell of a list, in the font of the cell in `row`: the text beside the check box when it has one.
    void checkCell(QTableWidget* list, int row, int column, const QString& text) {
        // The row supplies only the font and the flags; the text measured need not be the one in
        // the cell. A cell without an item is measured in the list's font and without a check box.
        const QTableWidgetItem* item = list->item(row, column);
        const QStyle* style = list->style();
        // Qt's item delegate keeps this margin on both sides of a text. With a focus margin of 2
        // it is 3, so a column of 100 pixels leaves 94; a check box 13 wide takes 13 + 6 more and
        // leaves 75.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        int room = list->columnWidth(column) - 2 * margin;
        if (item != nullptr && (item->flags() & Qt::ItemIsUserCheckable))
            room -= style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list) + 2 * margin;
        // Without a font of its own an item returns a default font, which may differ from the
        // list's, so the role is looked at first.
        const QFont font = item != nullptr && item->data(Qt::FontRole).isValid() ? item->font() : list->font();
        need(list, text, QFontMetrics(font).horizontalAdvance(text), room);
    }

private:
    // A text exactly as wide as its room passes. Room can be negative, in a column narrower than
    // its margins for instance, and then even an empty text is a problem.
    void need(QWidget* w, const QString& text, int width, int room) {
        if (width > room)
            problems << QStringLiteral("%1 \"%2\": %3 px in %4 px").arg(name(w), text).arg(width).arg(room);
    }

    // Widgets without an object name go by their class. The nearest ancestor whose name starts
    // with CDlg is put in front, so an unnamed label on a page named CDlgTable reads
    // "CDlgTable/QLabel".
    static QString name(QWidget* w) {
        QString path = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        for (QWidget* p = w->parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget()) {
            if (p->objectName().startsWith(QLatin1String("CDlg"))) {
                path.prepend(p->objectName() + QLatin1Char('/'));
                break;
            }
        }
        return path;
    }

    void checkPushButton(QPushButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        need(button, button->text(), button->fontMetrics().horizontalAdvance(button->text()),
             contents.width() - margin / 2);
        // need() compares widths only, so the height of the caption, taken as one line, is checked
        // here.
        if (button->fontMetrics().height() > contents.height())
            problems << QStringLiteral("%1: text taller than the button").arg(name(button));
    }

    void checkRadio(QRadioButton* radio) {
        // Beside the indicator of a radio button without a caption there may be no room left at
        // all, which need() could report although nothing is drawn there.
        if (radio->text().isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        const QRect contents = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        need(radio, radio->text(), radio->fontMetrics().horizontalAdvance(radio->text()), contents.width());
    }

    void checkLabel(QLabel* label) {
        // The label was found as a descendant of the page, so it has a parent and the pointer is
        // not null.
        if (label->text().isEmpty() || label->parentWidget()->inherits("QTableView"))
            return;
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            // The text is flowed into the width of the label, so too much of it shows up as
            // height. The width is exceeded only where a piece that cannot be broken, such as one
            // long word, is wider than the label.
            const QRect needed =
                label->fontMetrics().boundingRect(room, Qt::TextWordWrap | label->alignment(), label->text());
            need(label, label->text(), needed.width(), room.width());
            if (needed.height() > room.height())
                problems << QStringLiteral("%1 \"%2\": %3 px high in %4 px")
                                .arg(name(label), label->text())
                                .arg(needed.height())
                                .arg(room.height());
            return;
        }
        // Without word wrap only the line breaks in the text count, and the widest line decides,
        // so each is measured by itself.
        const QStringList lines = label->text().split(QRegularExpression(QStringLiteral("\r?\n")));
        for (const QString& line : lines)
            need(label, line, label->fontMetrics().horizontalAdvance(line), room.width());
        // The last line needs no leading below it. Three lines of height 15 with a leading of 2
        // make 51, and a label 49 high is enough for them.
        if (lines.size() * label->fontMetrics().lineSpacing() > room.height() + label->fontMetrics().leading())
            problems << QStringLiteral("%1: %2 lines taller than the label").arg(name(label)).arg(lines.size());
    }

    void checkGroupBox(QGroupBox* group) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // A style may size the title's rectangle by the text, which would then fit whatever its
        // length. The distance to the right edge of the box limits it: a title of 110 pixels
        // starting at 8 in a box of 100 has room for 92.
        need(group, group->title(), group->fontMetrics().horizontalAdvance(group->title()),
             std::min(title.width(), group->width() - title.left()));
    }

    void checkHeader(QHeaderView* header) {
        // The sections of a vertical header are sized by height, which says nothing about the
        // width of a caption.
        if (header->orientation() != Qt::Horizontal)
            return;
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; i < header->count(); ++i) {
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            need(header, text, header->fontMetrics().horizontalAdvance(text), header->sectionSize(i) - 2 * margin);
        }
    }

    void checkPlainText(QPlainTextEdit* edit) {
        const int room = edit->viewport()->width();
        const int width = static_cast<int>(std::ceil(edit->document()->idealWidth()));
        // Only the first line is quoted, so that a long text does not flood the report.
        need(edit, edit->toPlainText().section(QLatin1Char('\n'), 0, 0) + QStringLiteral("..."), width, room);
        const int height = static_cast<int>(std::ceil(edit->document()->size().height()));
        if (height > edit->viewport()->height())
            problems << QStringLiteral("%1: %2 px of text in %3 px")
                            .arg(name(edit))
                            .arg(height)
                            .arg(edit->viewport()->height());
    }
};

} // namespace

class TestPageTexts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the tests if it fails, so nothing is measured with the
    // wrong fonts. The process id keeps the instance names of two simultaneous runs apart.
    void initTestCase() {
        qputenv("OLVIX_INSTANCE_NAME",
                QByteArray("olvix-texts-") + QByteArray::number(QCoreApplication::applicationPid()));
        qputenv("OLVIX_VIRTUAL_HID", "1");
        // The faces the pages ask for are installed (scripts/install-deps.sh): a page that fits only with a
        // narrower stand-in would be clipped on a user's machine.
        for (const char* family :
             {"Liberation Sans", "Liberation Serif", "Nimbus Sans", "Nimbus Sans Narrow", "WenQuanYi Zen Hei"}) {
            QFont font(QString::fromLatin1(family));
            // QFont::family would only repeat the name asked for; QFontInfo tells which font was
            // really matched.
            QVERIFY2(QFontInfo(font).family().startsWith(QLatin1String(family)), family);
        }
    }

    void everyPageFits() {
        // Declared before the logger and the window, so it is destroyed after them and the folder
        // lasts as long as they do.
        QTemporaryDir dir;
        const QString virtualDir = dir.filePath(QStringLiteral("virtual"));
        qputenv("OLVIX_VIRTUAL_HID_DIR", virtualDir.toLocal8Bit());
        qputenv("NIMBREL_ROOT", dir.filePath(QStringLiteral("root")).toLocal8Bit());
        SimulatedLogger logger(virtualDir, 5);
        QVERIFY(logger.plug());
        COlvixDlg window({dir.filePath(QStringLiteral("config.ini")), QString()});
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.startupDownloadResult(), 0u);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        FitCheck fit;
        for (int id : {1000, 1001, 1002, 1003, 1004}) {
            window.button(id)->setCheck(true);
            window.showPage(id);
            // Layout and resize events still waiting are delivered first, so the sizes measured
            // are the ones the page ends up with.
            QCoreApplication::processEvents();
            fit.check(window.visiblePage());
        }
        auto* history = window.statisticsPage()->findChild<QTableWidget*>(QStringLiteral("historyList"));
        // The rows may arrive after the page was measured in the loop above, so the test waits for
        // them and measures the page again.
        QTRY_VERIFY(history->rowCount() > 0 && history->isEnabled());
        fit.check(window.statisticsPage());

        // The widest cells the program writes: numbers of a long history and a full log, times, dates.
        for (int column : {1, 2, 3, 5}) {
            QVERIFY(history->item(0, column) != nullptr);
            fit.checkCell(history, 0, column, history->item(0, column)->text());
        }
        // From here on texts are measured that the cells do not hold at present; row 0 lends only
        // its font and its check box.
        fit.checkCell(history, 0, 0, QStringLiteral("10000"));
        fit.checkCell(history, 0, 2, QStringLiteral("2088-08-28_08:08:08"));
        fit.checkCell(history, 0, 5, QStringLiteral("2088-08-28"));
        auto* table = window.tablePage()->findChild<QTableWidget*>(QStringLiteral("rowList"));
        fit.checkCell(table, 0, 0, QStringLiteral("8772"));
        fit.checkCell(table, 0, 1, QStringLiteral("2088-08-28 08:08:08"));
        fit.checkCell(table, 0, 2, QStringLiteral("-28.8"));
        for (const char* name : {"startTime", "endTime"}) {
            // Both names have to exist on the page, because the picker is used without a null
            // check.
            auto* picker = window.tablePage()->findChild<QDateTimeEdit*>(QLatin1String(name));
            fit.checkLine(picker->findChild<QLineEdit*>(), QStringLiteral("2088-08-28 08:08:08"));
        }
        for (QDateTimeEdit* picker : window.statisticsPage()->findChildren<QDateTimeEdit*>())
            fit.checkLine(picker->findChild<QLineEdit*>(), QStringLiteral("2088-08-28 08:08:08"));
        fit.checkLine(window.tablePage()->findChild<QLineEdit*>(QStringLiteral("pageNumber")), QStringLiteral("251"));
        fit.checkLine(window.statisticsPage()->findChild<QLineEdit*>(QStringLiteral("currentPageEdit")),
                      QStringLiteral("400"));
        fit.checkLine(window.statisticsPage()->findChild<QLineEdit*>(QStringLiteral("pageCountEdit")),
                      QStringLiteral("400"));
        // The history page was measured twice, so the same misfit can be listed twice.
        fit.problems.removeDuplicates();
        QVERIFY2(fit.problems.isEmpty(), qPrintable(fit.problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestPageTexts)
#include "TestPageTexts.moc"
