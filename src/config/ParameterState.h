#pragma once

#include "logdata/ProductList.h"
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

    // The limits as whole degrees through the calibrated table. When that table is not usable (built from
    // damaged reference tables) the limits are not known: limitsKnown becomes false and both are NaN.
    void ShowLimits(const LoggerImage& image, const ResistanceTable& calibrated);

    // The lock rule: with "Check WP Enable" set, editing is locked unless a logger is connected and
    // does not report itself write-protected. Returns and stores whether the page is locked.
    bool ApplyWriteProtection(int checkWpEnable, bool deviceConnected, std::uint8_t writeProtectFlag);

    // The reverse of ShowParameters: the combo selections, the limits (through the calibrated table; not
    // when they are not known or the table is not usable, then the image keeps its codes),
    // the alarm delay in log intervals, the LED interval as it was read, `now` as the programming time,
    // the delivery date and the four transport texts go into the image's settings area, and the page
    // fields that mirror them are set too. The status block (serial number, calibration, start offset,
    // write protection) is never touched.
    void StoreParameters(LoggerImage& image, const ResistanceTable& calibrated, std::int64_t now);

    // The warning that stops a Write, checked in this order: no products, no Delivery Company, no
    // Receiving Company. Empty when the page may be written.
    QString writeCheckMessage() const;

    // Product entry fields <-> list entries.
    ProductInfo BuildProductEntry(std::uint8_t productId) const;
    // Puts the entry with this id into the entry fields; false (and nothing changes) when there is none.
    bool FillProductFields(std::uint8_t productId);

    // The outcome of the product buttons; the page turns each into its message.
    enum class ProductEdit {
        Added,
        Updated,
        Unchanged,
        ListFull,
        NameMissing,
        AddOverCapacity,
        NothingChecked,
        UpdateOverCapacity,
        QuantityTooLarge, // above kMaxQuantity: the entry keeps 16 bits of it
    };
    // "Add": a new entry from the entry fields with the smallest free id, appended at the end. Refused
    // (in this order) for a full list, an empty Product Name, a Quantity above kMaxQuantity and an
    // entry beyond the capacity.
    ProductEdit AddProduct();
    // "Delete": removes the entry with this id (0: none checked, nothing happens).
    void DeleteProduct(std::uint8_t checkedProductId);
    // "Update": replaces the entry with this id in place (0: none checked) from the entry fields;
    // refused for a Quantity above kMaxQuantity and beyond the capacity.
    ProductEdit UpdateProduct(std::uint8_t checkedProductId);

    // The Quantity text as a base-10 number: the leading digits, 0 when there are none, at most
    // the largest int32.
    static std::int32_t parseQuantity(const QString& text);
    // The first `limit` UTF-16 units of the text, never half a surrogate pair.
    static QString cutToLimit(const QString& text, int limit);
    // Edit limits in UTF-16 units: what the logger keeps of each text, so that what the page shows is
    // what is written. A Unit keeps 4 bytes in its entry, a Transport Number 20 bytes in its field.
    static constexpr int kUnitLimit = ProductLimits::kUnitChars;
    static constexpr int kBatchLimit = ProductLimits::kBatchChars;
    static constexpr int kTextLimit = ProductLimits::kTextChars;
    static constexpr int kTransportNumberLimit = Field::transportNumber.width / 2;
    // The largest Quantity an entry holds (16 bits).
    static constexpr std::int32_t kMaxQuantity = 65535;

    // Settings.
    int logIntervalSeconds = 30;
    int startDelaySeconds = 1800;
    int startOffsetSeconds = 0;
    double lowerLimit = 0.0;
    double upperLimit = 30.0;
    // False while the limits cannot be decoded or encoded (the reference tables cannot be trusted):
    // they are then shown as empty fields and never written.
    bool limitsKnown = true;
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
    std::int32_t quantity = 0; // parsed from quantityText after every change
    QString unit;
    std::int64_t validityDatePicker = 0; // "Period of validity", seconds since 1970
    ProductList products;
};
