/*
 * Translates between the logger's image and the values the page edits, and maintains the product
 * list under its capacity limit. ShowParameters decodes the image into members and list
 * selections; StoreParameters goes the other way, taking interval and delays from the selections
 * rather than from the seconds read earlier. The product methods build entries from the entry
 * fields and keep the list's byte count in step with its contents. The page's lock state and the
 * limitsKnown flag are kept here too; the flag stops StoreParameters from encoding limits that
 * were never decoded.
 */
#include "config/ParameterState.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

// Rounds up to the next list entry, so 45 gives index 1 (60 s), and all above 600 gives index 4
// (1800 s). An interval that is not in the list is therefore changed by showing and then storing
// it.
int ParameterState::logIntervalIndex(int v) {
    if (v <= 30)
        return 0;
    if (v <= 60)
        return 1;
    if (v <= 300)
        return 2;
    if (v <= 600)
        return 3;
    return 4;
}

// Rounds up like logIntervalIndex: 1 to 300 gives index 1, and only zero or less counts as no
// delay. The steps must match the table in delaySecondsAt.
int ParameterState::delayIndex(int v) {
    if (v <= 0)
        return 0;
    if (v <= 300)
        return 1;
    if (v <= 600)
        return 2;
    if (v <= 1200)
        return 3;
    return 4;
}

// An index outside the list, such as -1 for no selection, gives 1800. The result is never zero,
// which StoreParameters relies on when it divides by it.
int ParameterState::logIntervalSecondsAt(int index) {
    static const int seconds[] = {30, 60, 300, 600, 1800};
    return index >= 0 && index <= 3 ? seconds[index] : seconds[4];
}

// Here too an index outside the list means 1800 s, not "no delay".
int ParameterState::delaySecondsAt(int index) {
    static const int seconds[] = {0, 300, 600, 1200, 1800};
    return index >= 0 && index <= 3 ? seconds[index] : seconds[4];
}

// Empties deliveryDateText but not deliveryDatePicker, and StoreParameters writes the date from
// the picker. Likewise serialNumber keeps its value while its text goes.
void ParameterState::ClearPageFields() {
    serialNumberText.clear();
    productNumber.clear();
    productName.clear();
    specificationModel.clear();
    batchNumber.clear();
    shipmentNumber.clear();
    unit.clear();
    quantityText.clear();
    quantity = 0;
    transportCompany.clear();
    transportNumber.clear();
    deliveryCompany.clear();
    receivingCompany.clear();
    deliveryDateText.clear();
    standardSampleValue = 0;
    sensorSampleValue = 0;
    ledFlashInterval = 0;
}

void ParameterState::ShowParameters(const LoggerImage& image, const ResistanceTable& calibrated, std::int64_t now) {
    const LoggerParameters p = decodeLoggerParameters(image);
    // The lock rule runs first; the caller applies it with its settings and connection state.
    startOffsetSeconds = static_cast<int>(p.startOffsetSeconds);
    standardSampleValue = p.standardSampleValue;
    sensorSampleValue = p.sensorSampleValue;
    // The interval is kept exactly as read, even when the selection below rounds it up. It must be
    // set before the alarm delay selection, which multiplies by it.
    logIntervalSeconds = p.logIntervalSeconds;
    logIntervalIndexSelected = logIntervalIndex(logIntervalSeconds);
    logCycleText = QString::number(logIntervalSeconds / 10);
    startDelaySeconds = p.startDelaySeconds;
    startDelayIndexSelected = delayIndex(startDelaySeconds);
    ShowLimits(image, calibrated);
    alarmDelayCount = p.alarmDelayCount;
    // The image holds the alarm delay as a count of log intervals, the list holds seconds: a count
    // of 10 at 60 s is 600 s, index 2.
    alarmDelayIndexSelected = delayIndex(alarmDelayCount * logIntervalSeconds);
    ledFlashInterval = p.ledFlashInterval;
    programmingTime = static_cast<std::int32_t>(p.programmingTime);
    serialNumber = p.serialNumber;
    serialNumberText = ::serialNumberText(p.serialNumber);
    ShowTransportInfo(image, now);
}

void ParameterState::ShowTransportInfo(const LoggerImage& image, std::int64_t now) {
    const TransportInfo t = decodeTransportInfo(image);
    deliveryDatePicker = t.deliveryDate != 0 ? static_cast<std::int64_t>(t.deliveryDate) : now;
    deliveryDateText =
        QDateTime::fromSecsSinceEpoch(deliveryDatePicker, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd"));
    transportCompany = t.transportCompany;
    transportNumber = t.transportNumber;
    deliveryCompany = t.deliveryCompany;
    receivingCompany = t.receivingCompany;
}

void ParameterState::ShowLimits(const LoggerImage& image, const ResistanceTable& calibrated) {
    // Recomputed on every call, so limits become known again once a usable table is passed in.
    limitsKnown = calibrated.usable;
    if (!limitsKnown) {
        // A table built from damaged reference tables gives limits that look right and are not.
        lowerLimit = std::numeric_limits<double>::quiet_NaN();
        upperLimit = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    lowerLimit = limitCodeToDegrees(static_cast<std::uint16_t>(decodeField(image, Field::lowerLimitCode)), calibrated);
    upperLimit = limitCodeToDegrees(static_cast<std::uint16_t>(decodeField(image, Field::upperLimitCode)), calibrated);
}

bool ParameterState::ApplyWriteProtection(int checkWpEnable, bool deviceConnected, std::uint8_t writeProtectFlag) {
    if (checkWpEnable == 0)
        return locked; // the page stays as it is
    // With the check enabled, a missing connection locks the page whatever the flag says; with a
    // connection, any nonzero flag locks it.
    locked = !deviceConnected || writeProtectFlag != 0;
    return locked;
}

void ParameterState::StoreParameters(LoggerImage& image, const ResistanceTable& calibrated, std::int64_t now) {
    // The interval comes first because the alarm delay below is divided by it. The division drops
    // the remainder: 600 s at a 60 s interval gives 10, but 300 s at a 600 s interval gives 0.
    logIntervalSeconds = logIntervalSecondsAt(logIntervalIndexSelected);
    logCycleText = QString::number(logIntervalSeconds / 10);
    encodeField(image, Field::logIntervalSeconds, static_cast<std::uint32_t>(logIntervalSeconds));
    startDelaySeconds = delaySecondsAt(startDelayIndexSelected);
    encodeField(image, Field::startDelaySeconds, static_cast<std::uint32_t>(startDelaySeconds));
    // Limits that are not known, or a table that cannot be trusted, leave the logger's codes as they are.
    if (limitsKnown && calibrated.usable) {
        encodeField(image, Field::lowerLimitCode, degreesToLimitCode(lowerLimit, calibrated));
        encodeField(image, Field::upperLimitCode, degreesToLimitCode(upperLimit, calibrated));
    }
    // Whole log intervals in one byte: at most 1800 / 30 = 60.
    alarmDelayCount = (delaySecondsAt(alarmDelayIndexSelected) / logIntervalSeconds) & 0xFF;
    encodeField(image, Field::alarmDelayCount, static_cast<std::uint32_t>(alarmDelayCount));
    encodeField(image, Field::ledFlashInterval, ledFlashInterval);
    // The image field takes the time as unsigned 32 bits; programmingTime holds the same bits as a
    // signed number.
    const auto programmed = static_cast<std::uint32_t>(now);
    programmingTime = static_cast<std::int32_t>(programmed);
    encodeField(image, Field::programmingTime, programmed);

    const auto delivery = static_cast<std::uint32_t>(deliveryDatePicker);
    encodeField(image, Field::deliveryDate, delivery);
    // Made from the 32-bit value just encoded rather than from the picker, so the page shows the
    // date the image holds.
    deliveryDateText = QDateTime::fromSecsSinceEpoch(delivery, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd"));
    encodeTextField(image, Field::transportCompany, transportCompany);
    encodeTextField(image, Field::transportNumber, transportNumber);
    encodeTextField(image, Field::deliveryCompany, deliveryCompany);
    encodeTextField(image, Field::receivingCompany, receivingCompany);
}

QString ParameterState::writeCheckMessage() const {
    if (products.entries().empty())
        return QStringLiteral("Please Add Product Information");
    if (deliveryCompany.isEmpty())
        return QStringLiteral("Please input Delivery Company");
    if (receivingCompany.isEmpty())
        return QStringLiteral("Please input Receiving Company");
    return QString();
}

// Does not check the quantity or the entry's size; AddProduct and UpdateProduct do so around the
// call.
ProductInfo ParameterState::BuildProductEntry(std::uint8_t productId) const {
    ProductInfo p;
    p.productId = productId;
    p.unit = cutToLimit(unit, kUnitLimit);
    p.quantity = quantity;
    p.validUntil = static_cast<std::uint32_t>(validityDatePicker);
    // Cuts first and measures afterwards, so the length byte matches the stored text. It counts
    // bytes at two per UTF-16 unit: "ABC" gives 6.
    const auto text = [](std::uint8_t& length, QString& field, const QString& value, int limit) {
        field = cutToLimit(value, limit);
        length = static_cast<std::uint8_t>(2 * field.size());
    };
    text(p.numberLength, p.number, productNumber, kTextLimit);
    text(p.productNameLength, p.productName, productName, kTextLimit);
    text(p.specificationModelLength, p.specificationModel, specificationModel, kTextLimit);
    text(p.shipmentNumberLength, p.shipmentNumber, shipmentNumber, kTextLimit);
    text(p.batchNumberLength, p.batchNumber, batchNumber, kBatchLimit);
    return p;
}

bool ParameterState::FillProductFields(std::uint8_t productId) {
    const ProductInfo* p = products.find(productId);
    if (p == nullptr)
        return false;
    unit = p->unit;
    // The number and its text are set together because the text is what the page shows and the
    // number is what BuildProductEntry uses.
    quantity = p->quantity;
    quantityText = QString::number(p->quantity);
    validityDatePicker = p->validUntil;
    productName = p->productName;
    specificationModel = p->specificationModel;
    productNumber = p->number;
    shipmentNumber = p->shipmentNumber;
    batchNumber = p->batchNumber;
    return true;
}

ParameterState::ProductEdit ParameterState::AddProduct() {
    if (products.entries().size() >= static_cast<std::size_t>(ProductLimits::kMaxEntries))
        return ProductEdit::ListFull;
    if (productName.isEmpty())
        return ProductEdit::NameMissing;
    if (quantity > kMaxQuantity)
        return ProductEdit::QuantityTooLarge;
    // The entry is built before the capacity test because its size depends on its texts. The list
    // and its byte count change only after every check has passed; a total exactly equal to the
    // capacity still fits.
    const ProductInfo entry = BuildProductEntry(products.nextProductId());
    const int total = products.productBytesUsed() + productEntrySize(entry);
    if (total > ProductLimits::kCapacity)
        return ProductEdit::AddOverCapacity;
    products.setProductBytesUsed(total);
    products.entries().push_back(entry);
    return ProductEdit::Added;
}

void ParameterState::DeleteProduct(std::uint8_t checkedProductId) {
    const int index = checkedProductId != 0 ? products.indexOf(checkedProductId) : -1;
    if (index < 0)
        return;
    auto& entries = products.entries();
    // The size has to be read before the erase, while the index still refers to this entry.
    products.setProductBytesUsed(products.productBytesUsed() - productEntrySize(entries[std::size_t(index)]));
    entries.erase(entries.begin() + index);
}

ParameterState::ProductEdit ParameterState::UpdateProduct(std::uint8_t checkedProductId) {
    if (checkedProductId == 0)
        return ProductEdit::NothingChecked;
    if (quantity > kMaxQuantity)
        return ProductEdit::QuantityTooLarge;
    // An id that is no longer in the list is reported as Unchanged and alters nothing.
    const int index = products.indexOf(checkedProductId);
    if (index < 0)
        return ProductEdit::Unchanged;
    ProductInfo& old = products.entries()[std::size_t(index)];
    const ProductInfo entry = BuildProductEntry(checkedProductId);
    // The old entry's bytes are released before the new ones count: with 500 used, replacing a
    // 60-byte entry by one of 80 gives 520. `old` is a reference into the list, so this must
    // precede the assignment below.
    const int total = products.productBytesUsed() - productEntrySize(old) + productEntrySize(entry);
    if (total > ProductLimits::kCapacity)
        return ProductEdit::UpdateOverCapacity;
    old = entry;
    products.setProductBytesUsed(total);
    return ProductEdit::Updated;
}

std::int32_t ParameterState::parseQuantity(const QString& text) {
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Clamping at each digit keeps the 64-bit product from overflowing however long the text
        // is. "12kg" gives 12, "-5" gives 0, and "99999999999" gives 2147483647, which AddProduct
        // and UpdateProduct then refuse as too large.
        value = std::min<std::int64_t>(value * 10 + (c.unicode() - '0'), std::numeric_limits<std::int32_t>::max());
    }
    return static_cast<std::int32_t>(value);
}

QString ParameterState::cutToLimit(const QString& text, int limit) {
    if (text.size() <= limit)
        return text;
    int cut = limit;
    // A high surrogate in the last kept position has its partner just beyond the cut, so it is
    // dropped as well: with limit 4 and a pair at units 3 and 4, three units remain.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}
