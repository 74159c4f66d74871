#include "config/ParameterState.h"

#include <QDateTime>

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

int ParameterState::logIntervalSecondsAt(int index) {
    static const int seconds[] = {30, 60, 300, 600, 1800};
    return index >= 0 && index <= 3 ? seconds[index] : seconds[4];
}

int ParameterState::delaySecondsAt(int index) {
    static const int seconds[] = {0, 300, 600, 1200, 1800};
    return index >= 0 && index <= 3 ? seconds[index] : seconds[4];
}

void ParameterState::ClearPageFields() {
    serialNumberText.clear();
    productNumber.clear();
    productName.clear();
    specificationModel.clear();
    batchNumber.clear();
    shipmentNumber.clear();
    unit.clear();
    quantityText.clear();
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
    logIntervalSeconds = p.logIntervalSeconds;
    logIntervalIndexSelected = logIntervalIndex(logIntervalSeconds);
    logCycleText = QString::number(logIntervalSeconds / 10);
    startDelaySeconds = p.startDelaySeconds;
    startDelayIndexSelected = delayIndex(startDelaySeconds);
    ShowLimits(image, calibrated);
    alarmDelayCount = p.alarmDelayCount;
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
    lowerLimit = limitCodeToDegrees(static_cast<std::uint16_t>(decodeField(image, Field::lowerLimitCode)), calibrated);
    upperLimit = limitCodeToDegrees(static_cast<std::uint16_t>(decodeField(image, Field::upperLimitCode)), calibrated);
}

bool ParameterState::ApplyWriteProtection(int checkWpEnable, bool deviceConnected, std::uint8_t writeProtectFlag) {
    if (checkWpEnable == 0)
        return locked; // the page stays as it is
    locked = !deviceConnected || writeProtectFlag != 0;
    return locked;
}
