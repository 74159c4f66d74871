/*
 * Turns an audit record into its line of JSON and back. The chain hashes the exact bytes that
 * toLine returns, so a change to its field order, spacing or escaping changes the hash the next
 * record carries as prev. parse is stricter than plain JSON reading and ends by checking the time
 * through when(), which accepts the form auditTimeText writes.
 */
#include "audit/AuditRecord.h"

#include "logdata/DownloadFingerprint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cstdlib>

namespace {

// QJsonDocument holds an array or an object, not a bare string, so the text goes into an array of
// one and the brackets are cut off again. The escaping turns a line end in the text into \n, which
// keeps a record on one line.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool takeString(const QJsonObject& object, const char* key, QString& value) {
    const QJsonValue item = object.value(QLatin1String(key));
    if (!item.isString())
        return false;
    value = item.toString();
    return true;
}

} // namespace

QByteArray AuditRecord::toLine() const {
    // Put together by hand because QJsonObject sorts its keys and would lose this order.
    QByteArray line = "{\"time\":" + jsonString(time);
    line += ",\"user\":" + jsonString(user);
    line += ",\"host\":" + jsonString(host);
    line += ",\"program\":" + jsonString(program);
    line += ",\"version\":" + jsonString(version);
    line += ",\"action\":" + jsonString(action);
    line += ",\"facts\":" + QJsonDocument(facts).toJson(QJsonDocument::Compact);
    line += ",\"prev\":" + jsonString(prev) + '}';
    return line;
}

bool AuditRecord::parse(const QByteArray& line) {
    QJsonParseError problem{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &problem);
    if (problem.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (!takeString(object, "time", time) || !takeString(object, "user", user) || !takeString(object, "host", host) ||
        !takeString(object, "program", program) || !takeString(object, "version", version) ||
        !takeString(object, "action", action) || !takeString(object, "prev", prev) ||
        !object.value(QLatin1String("facts")).isObject())
        return false;
    // The kind was checked above, since toObject would quietly turn anything else into an empty
    // object.
    facts = object.value(QLatin1String("facts")).toObject();
    return isSha256Hex(prev) && !action.isEmpty() && when().isValid();
}

QDateTime AuditRecord::when() const {
    // Qt's ISO parser also takes times without an offset and reads them as local time; the pattern
    // insists on milliseconds and a numeric offset. fromString then rejects impossible values such
    // as month 13.
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    if (!pattern.match(time).hasMatch())
        return QDateTime();
    return QDateTime::fromString(time, Qt::ISODateWithMs);
}

QString auditTimeText(const QDateTime& localTime) {
    const int offset = localTime.offsetFromUtc();
    // The sign is written separately: -1800 seconds gives 30 minutes and "-00:30", where a signed
    // hour of 0 would lose the minus.
    const int minutes = std::abs(offset) / 60;
    return localTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
