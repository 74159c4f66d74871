#pragma once

#include <QLineEdit>

// An edit for whole numbers: a typed character reaches it only when it is a digit '0' to '9' or
// backspace; every other character is dropped. Text that arrives otherwise (a paste, a drop, an
// input method) keeps only its digits. Keys that type nothing (arrows, Delete, Home, End) and the
// standard shortcuts work as in any edit.
class CNumEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CNumEdit(QWidget* parent = nullptr);

    static bool isAllowedCharacter(QChar c);
    // The text with every character but the digits removed.
    static QString digitsOnly(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dropNonDigits();
};
