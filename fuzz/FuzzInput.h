#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Takes typed values off the front of a fuzzer's input; past its end every value is zero.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    std::size_t left() const { return m_size - m_at; }

    template <typename T> T take() {
        T value{};
        const std::size_t n = sizeof(T) < left() ? sizeof(T) : left();
        std::memcpy(&value, m_data + m_at, n);
        m_at += n;
        return value;
    }

    QByteArray bytes(std::size_t count) {
        const std::size_t n = count < left() ? count : left();
        QByteArray out(reinterpret_cast<const char*>(m_data + m_at), static_cast<qsizetype>(n));
        m_at += n;
        return out;
    }

    QByteArray rest() { return bytes(left()); }

    // A text of up to `maxLength` UTF-16 code units, lone surrogates included.
    QString text(std::size_t maxLength) {
        const std::size_t length = take<std::uint8_t>() % (maxLength + 1);
        QString out;
        for (std::size_t i = 0; i < length && !empty(); ++i)
            out.append(QChar(take<std::uint16_t>()));
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A property that does not hold: say which, and stop as a crash would, so the input is kept.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
