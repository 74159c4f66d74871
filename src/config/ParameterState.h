#pragma once

#include "config/ProductList.h"
#include "logdata/LoggerImage.h"
#include "logdata/ResistanceTable.h"

#include <QString>

#include <cstdint>

// The parameter page's working copy of the current logger's settings: the values the chart, the
// table, the reports and the file naming read. Filled from the image after every download or full
// load; the page's widgets show it.
class ParameterState {
public:
    // Index <-> seconds of the three drop-down lists.
    static int logIntervalIndex(int seconds);
    static int delayIndex(int seconds); // start delay and alarm delay
    static int logIntervalSecondsAt(int index);
    static int delaySecondsAt(int index);

    // Empties the text fields and the calibration values; numbers, lists and dates stay.
    void ClearPageFields();

    // Fills the state from the image: the lock rule, times, calibration values, combo selections, the
    // limits (through the calibrated table as it is now), serial, delivery date and transport texts.
    // `now` stands in for a delivery date of 0.
    void ShowParameters(const LoggerImage& image, const ResistanceTable& calibrated, std::int64_t now);

    // The delivery date (`now` for 0) and the four transport texts: all a template load takes.
    void ShowTransportInfo(const LoggerImage& image, std::int64_t now);

    // The limits as whole degrees through the calibrated table.
    void ShowLimits(const LoggerImage& image, const ResistanceTable& calibrated);

    // The lock rule: with "Check WP Enable" set, editing is locked unless a logger is connected and
    // does not report itself write-protected. Returns and stores whether the page is locked.
    bool ApplyWriteProtection(int checkWpEnable, bool deviceConnected, std::uint8_t writeProtectFlag);

    // Settings.
    int logIntervalSeconds = 30;
    int startDelaySeconds = 1800;
    int startOffsetSeconds = 0;
    double lowerLimit = 0.0;
    double upperLimit = 30.0;
    int alarmDelayCount = 0;
    std::uint8_t ledFlashInterval = 0;
    std::int32_t programmingTime = 0;
    QString deliveryDateText;
    QString serialNumberText;
    std::uint32_t serialNumber = 0;
    QString transportCompany;
    QString transportNumber;
    QString deliveryCompany;
    QString receivingCompany;
    int standardSampleValue = 0;
    int sensorSampleValue = 0;
    QString shutdownModeText = QStringLiteral("Manual");
    QString logCycleText = QStringLiteral("3");

    // The controls' values.
    int logIntervalIndexSelected = 0;
    int startDelayIndexSelected = 2;
    int alarmDelayIndexSelected = 4;
    std::int64_t deliveryDatePicker = 0; // seconds since 1970
    bool locked = false;

    // The product entry fields and the product list.
    QString productNumber;
    QString productName;
    QString specificationModel;
    QString batchNumber;
    QString shipmentNumber;
    QString quantityText;
    QString unit;
    ProductList products;
};
