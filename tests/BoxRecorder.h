#pragma once

// Message boxes in GUI tests: every box that is shown is recorded with its title, text and how long
// it stayed; the program's plain boxes (not the self-closing notices) are answered with OK shortly
// after they appear. Install it on the application: qApp->installEventFilter(&recorder).

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

// Records every message box that is shown, with how long it stayed.
class BoxRecorder : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        qint64 shownMs = -1;
        // The window the box was shown over (where the platform places it), when it had one.
        const QWindow* transientParent = nullptr;
    };
    QList<Box> boxes;
    // Closes boxes that do not close by themselves (the program's plain message boxes).
    bool answerPlainBoxes = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box == nullptr)
            return false;
        if (event->type() == QEvent::Show) {
            boxes.append({box->windowTitle(), box->text(), -1,
                          box->windowHandle() != nullptr ? box->windowHandle()->transientParent() : nullptr});
            m_timers.insert(box, QElapsedTimer());
            m_timers[box].start();
            if (answerPlainBoxes && !box->inherits("SelfClosingMessageBox"))
                QTimer::singleShot(50, box, [box] { box->accept(); });
        } else if (event->type() == QEvent::Hide && m_timers.contains(box)) {
            for (Box& b : boxes) {
                if (b.shownMs < 0 && b.title == box->windowTitle())
                    b.shownMs = m_timers[box].elapsed();
            }
            m_timers.remove(box);
        }
        return false;
    }

private:
    QHash<QObject*, QElapsedTimer> m_timers;
};
