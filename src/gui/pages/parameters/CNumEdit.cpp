/*
 * Keeps the edit to digits at two points: keyPressEvent drops a typed character before the edit
 * sees it, and dropNonDigits, run on every textChanged, strips what came in another way.
 */
#include "gui/pages/parameters/CNumEdit.h"

#include <QKeyEvent>

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &CNumEdit::dropNonDigits);
}

bool CNumEdit::isAllowedCharacter(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QChar(8);
}

QString CNumEdit::digitsOnly(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

void CNumEdit::keyPressEvent(QKeyEvent* event) {
    static const QKeySequence::StandardKey kShortcuts[] = {QKeySequence::Paste, QKeySequence::Copy,
                                                           QKeySequence::Cut,   QKeySequence::SelectAll,
                                                           QKeySequence::Undo,  QKeySequence::Redo};
    const QString text = event->text();
    // The empty test must come first, because at(0) needs a character. Delete is named separately
    // since its key event can carry a control character as text.
    bool passes = text.isEmpty() || event->key() == Qt::Key_Delete || isAllowedCharacter(text.at(0));
    for (const QKeySequence::StandardKey key : kShortcuts)
        passes = passes || event->matches(key);
    if (!passes) {
        event->accept(); // the character is dropped
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CNumEdit::dropNonDigits() {
    const QString current = text();
    const QString digits = digitsOnly(current);
    if (digits == current)
        return;
    // Keep the caret behind the same digits it stood behind.
    const int caret = static_cast<int>(digitsOnly(current.left(cursorPosition())).size());
    // setText emits textChanged again; the nested call finds only digits and returns. It also
    // moves the caret to the end, so the caret is set afterwards: "1a2" with caret 3 becomes "12"
    // with caret 2.
    setText(digits);
    setCursorPosition(caret);
}
