// config.ini: a fuzzed file, then one key written. Properties: a refused write changes nothing; a
// written key reads back as written (cut to 259 characters); every other key of the file reads as
// before; writing the same value again changes no byte.

#include "FuzzInput.h"
#include "platform/ProfileFile.h"

namespace {

const char* const kKeys[] = {"Check WP Enable", "Product Info", "Company Info", "Show infomation timeout", "A", "b"};
const char* const kSections[] = {"Olvix", "Other", "olvix"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t choice = in.take<std::uint8_t>();
    const QString section = QLatin1String(kSections[choice % 3]);
    const QString key = QLatin1String(kKeys[(choice / 3) % 6]);
    const QString value = in.text(300);
    const QByteArray content = in.rest();

    bool changed = false;
    QString reason;
    const std::optional<QByteArray> written = ProfileFile::withString(content, section, key, value, &changed, &reason);
    if (!written) {
        FUZZ_CHECK(!reason.isEmpty());
        return 0;
    }
    FUZZ_CHECK(changed || *written == content);

    const QString missing = QStringLiteral("\x01missing");
    // A text that survives UTF-8 reads back as it would from a file holding nothing else (blanks
    // around it trimmed, at most 259 characters).
    if (QString::fromUtf8(value.toUtf8()) == value) {
        const QString expected = ProfileFile::stringIn(QByteArray("[x]\nk=") + value.toUtf8(), QStringLiteral("x"),
                                                       QStringLiteral("k"), missing);
        FUZZ_CHECK(ProfileFile::stringIn(*written, section, key, missing) == expected);
    }

    for (const char* otherSection : kSections) {
        for (const char* otherKey : kKeys) {
            const QString s = QLatin1String(otherSection);
            const QString k = QLatin1String(otherKey);
            if (s.compare(section, Qt::CaseInsensitive) == 0 && k.compare(key, Qt::CaseInsensitive) == 0)
                continue;
            FUZZ_CHECK(ProfileFile::stringIn(*written, s, k, missing) == ProfileFile::stringIn(content, s, k, missing));
        }
    }

    bool again = true;
    const std::optional<QByteArray> twice = ProfileFile::withString(*written, section, key, value, &again, &reason);
    FUZZ_CHECK(twice && !again && *twice == *written);
    return 0;
}
