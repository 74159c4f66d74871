#pragma once

#include "logdata/LoggerImage.h"
#include "logdata/TemperatureSample.h"

#include <QDateTime>
#include <QWidget>

#include <vector>

class CLineColorList;
class QDateTimeEdit;
class QLineEdit;
class QRadioButton;

// The data table page (860 x 700): the readings of the current log, 35 rows per page, with a running
// number, the time of the reading and its temperature; readings outside the alarm limits in red. The
// user pages through the list, jumps to a typed page, narrows the list to a time or temperature range
// (Query) or goes back to all readings (Cancel).
//
// The main window feeds the page; after a log becomes current (step 4 of the refresh) it calls
//   SetLog(samples, parameters); FillTablePage();
// The page position survives a new log.
class CDlgTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowsPerPage = 35;

    // The pickers start at `createdAt` (the program start).
    explicit CDlgTable(QWidget* parent = nullptr, const QDateTime& createdAt = QDateTime::currentDateTime());
    ~CDlgTable() override;

    // A new current log: a copy of all its readings becomes the row list; `parameters` give their times.
    // The page start stays where it was, moved back only to the last page when the new log is shorter.
    void SetLog(const std::vector<TemperatureSample>& samples, const LoggerParameters& parameters);

    // Rebuilds the visible rows from the row list and the page start.
    void FillTablePage();

    CLineColorList* list() const { return m_list; }
    // The three column headings, as the workbook report takes them.
    QStringList columnHeadings() const;

    int pageStart() const { return m_pageStart; }
    int pageNumber() const { return m_pageNumber; }
    int queryKind() const { return m_queryKind; } // 1 time range, 2 temperature range
    double minimumTemperature() const { return m_minimumTemperature; }
    double maximumTemperature() const { return m_maximumTemperature; }
    const std::vector<TemperatureSample>& rowList() const { return m_rowList; }

    // The page's buttons.
    void homePage();
    void previousPage();
    void nextPage();
    void lastPage();
    void goToPage();
    void runQuery();
    void cancelQuery();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Reads page number, maximum and minimum from their fields, in this order, stopping at the first that
    // does not parse with the standard message; that field and the later ones keep their values.
    bool readFields();
    // Writes page number, maximum and minimum back into their fields.
    void writeFields();
    void showPage(int pageStart);
    int lastPageStart() const;

    CLineColorList* m_list = nullptr;
    int m_pageStart = 0;
    int m_pageNumber = 1;
    int m_queryKind = 1;
    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    double m_minimumTemperature = -30.0;
    double m_maximumTemperature = 70.0;
    std::vector<TemperatureSample> m_rowList;

    std::vector<TemperatureSample> m_allSamples;
    LoggerParameters m_parameters;
    QLineEdit* m_pageEdit = nullptr;
    QLineEdit* m_maximumEdit = nullptr;
    QLineEdit* m_minimumEdit = nullptr;
    QRadioButton* m_timeRadio = nullptr;
    QRadioButton* m_temperatureRadio = nullptr;
};
