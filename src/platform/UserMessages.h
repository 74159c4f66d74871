#pragma once

#include <QEvent>

// The program's user messages: custom event types with the message numbers, always posted with
// QCoreApplication::postEvent, never sent. 0x0500 serves three messages whose receivers differ
// (main window, indexing thread, skinned buttons).
namespace UserMessage {
constexpr int kBase = QEvent::User; // 1000; every message is kBase + its number
constexpr QEvent::Type UM_WRITE_PARAMETERS = static_cast<QEvent::Type>(kBase + 0x0500);
constexpr QEvent::Type UM_WRITE_RESULT = static_cast<QEvent::Type>(kBase + 0x0501);
constexpr QEvent::Type UM_SHOW_LOADED_LOG = static_cast<QEvent::Type>(kBase + 0x0502);
constexpr QEvent::Type UM_CLEAR_DEVICE = static_cast<QEvent::Type>(kBase + 0x0503);
constexpr QEvent::Type UM_RESCAN_LOGS = static_cast<QEvent::Type>(kBase + 0x0500);
constexpr QEvent::Type UM_LOG_INDEX_READY = static_cast<QEvent::Type>(kBase + 0x0600);
constexpr QEvent::Type UM_SKIN_UNCHECK = static_cast<QEvent::Type>(kBase + 0x0500);
// lParam of a failed UM_WRITE_RESULT: the logger took the settings but they read back different.
constexpr qintptr kWriteNotKept = 1;
} // namespace UserMessage

// A user message with its two parameters.
class UserMessageEvent : public QEvent {
public:
    explicit UserMessageEvent(QEvent::Type type, quintptr wParam = 0, qintptr lParam = 0)
        : QEvent(type), m_wParam(wParam), m_lParam(lParam) {}
    quintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }

private:
    quintptr m_wParam;
    qintptr m_lParam;
};
