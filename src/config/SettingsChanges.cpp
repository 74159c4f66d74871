/*
 * Lists what differs between two logger images as JSON objects with a field name, an old and a new
 * value. Each image is first flattened into name and text pairs, and the two lists are then
 * matched by name. The comparison is between displayed texts, not raw bytes, so a difference that
 * the formatting hides is not reported. Both images go through the same calibrated table, so
 * recalibration alone does not appear as a changed limit.
 */
#include "config/SettingsChanges.h"

#include "logdata/ProductList.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

QString timeText(std::uint32_t seconds) {
    if (seconds == 0)
        return QStringLiteral("none");
    // The local offset is looked up for that very moment, so daylight saving is respected. Passing
    // it explicitly makes the ISO text end in an offset such as +02:00, which Qt leaves out for
    // plain local time.
    const int offset = QDateTime::fromSecsSinceEpoch(seconds).offsetFromUtc();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offset).toString(Qt::ISODate);
}

// Without a usable table the raw code is shown, so a changed limit can still be noticed.
QString limitText(std::uint16_t code, const ResistanceTable& calibrated) {
    if (!calibrated.usable)
        return QStringLiteral("code %1").arg(code);
    return QStringLiteral(u"%1\u2103").arg(limitCodeToDegrees(code, calibrated));
}

using NamedValue = std::pair<QString, QString>; // name, value

// The names serve as keys in settingsChanges and must be unique within one list.
std::vector<NamedValue> settingsFields(const LoggerImage& image, const ResistanceTable& calibrated) {
    const LoggerParameters p = decodeLoggerParameters(image);
    const TransportInfo t = decodeTransportInfo(image);
    std::vector<NamedValue> fields = {
        {QStringLiteral("Start Delay"), QStringLiteral("%1 s").arg(p.startDelaySeconds)},
        {QStringLiteral("Log Interval"), QStringLiteral("%1 s").arg(p.logIntervalSeconds)},
        {QStringLiteral("Upper Limit"), limitText(p.upperLimitCode, calibrated)},
        {QStringLiteral("Lower Limit"), limitText(p.lowerLimitCode, calibrated)},
        {QStringLiteral("Alarm Delay"), QString::number(p.alarmDelayCount)},
        {QStringLiteral("LED Flash Interval"), QString::number(p.ledFlashInterval)},
        {QStringLiteral("Programming Time"), timeText(p.programmingTime)},
        {QStringLiteral("Delivery Date"), timeText(t.deliveryDate)},
        {QStringLiteral("Delivery Company"), t.deliveryCompany},
        {QStringLiteral("Receiving Company"), t.receivingCompany},
        {QStringLiteral("Transport Company"), t.transportCompany},
        {QStringLiteral("Transport Number"), t.transportNumber},
    };
    auto products = std::make_unique<ProductList>();
    products->DecodeProductList(image);
    int n = 0;
    for (const ProductInfo& product : products->entries()) {
        // Products are numbered by position, not by id. Removing the first of two turns the second
        // into "Product 1", so its values are compared with those of the removed one.
        const QString prefix = QStringLiteral("Product %1 ").arg(++n);
        fields.emplace_back(prefix + QStringLiteral("Number"), product.number);
        fields.emplace_back(prefix + QStringLiteral("Product Name"), product.productName);
        fields.emplace_back(prefix + QStringLiteral("Model"), product.specificationModel);
        fields.emplace_back(prefix + QStringLiteral("Batch Number"), product.batchNumber);
        fields.emplace_back(prefix + QStringLiteral("Shipment Number"), product.shipmentNumber);
        fields.emplace_back(prefix + QStringLiteral("Quantity"), QString::number(product.quantity));
        fields.emplace_back(prefix + QStringLiteral("Unit"), product.unit);
        fields.emplace_back(prefix + QStringLiteral("Period of validity"), timeText(product.validUntil));
    }
    return fields;
}

QJsonValue valueOf(const std::vector<NamedValue>& fields, const QString& name, bool* found) {
    for (const NamedValue& field : fields) {
        if (field.first == name) {
            *found = true;
            return field.second;
        }
    }
    *found = false;
    return QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonArray settingsChanges(const LoggerImage* before, const LoggerImage& after, const ResistanceTable& calibrated) {
    // Without an earlier image the old list is empty, and every field is reported with a null old
    // value.
    const std::vector<NamedValue> newFields = settingsFields(after, calibrated);
    const std::vector<NamedValue> oldFields = before ? settingsFields(*before, calibrated) : std::vector<NamedValue>();
    QJsonArray changes;
    const auto add = [&](const QString& name, const QJsonValue& oldValue, const QJsonValue& newValue) {
        changes.append(QJsonObject{{QStringLiteral("field"), name}, {QStringLiteral("old"), oldValue},
                                   {QStringLiteral("new"), newValue}});
    };
    for (const NamedValue& field : newFields) {
        bool known = false;
        const QJsonValue old = valueOf(oldFields, field.first, &known);
        // The test of `known` is needed besides the comparison: a null value converts to an empty
        // string and would equal a new field whose text is empty.
        if (!known || old.toString() != field.second)
            add(field.first, old, field.second);
    }
    // Products the write removes.
    for (const NamedValue& field : oldFields) {
        // The fixed settings occur in both lists, so only product fields can be missing here.
        // Going from two products to one gives eight entries, "Product 2 Number" to "Product 2
        // Period of validity", each with a null new value.
        bool known = false;
        valueOf(newFields, field.first, &known);
        if (!known)
            add(field.first, field.second, QJsonValue(QJsonValue::Null));
    }
    return changes;
}
