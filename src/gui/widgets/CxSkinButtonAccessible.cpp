/*
 * Answers Qt's accessibility queries for a skinned button by reading the live widget on each call,
 * so no copy of its state can go stale here. Once the factory is installed, Qt calls it with a
 * class name and an object and gets an interface bound to that button. Queries then flow from the
 * interface to the button, and Press flows back into the button's own activate(). What is not
 * special to the button is left to QAccessibleWidget.
 */
#include "gui/widgets/CxSkinButtonAccessible.h"

#include "gui/widgets/CxSkinButton.h"

#include <QKeySequence>

namespace {

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass of CxSkinButton is served too. Null lets Qt go on to another factory.
QAccessibleInterface* skinButtonInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("CxSkinButton")) {
        if (auto* button = qobject_cast<CxSkinButton*>(object))
            return new CxSkinButtonAccessible(button);
    }
    return nullptr;
}

} // namespace

CxSkinButtonAccessible::CxSkinButtonAccessible(CxSkinButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

void CxSkinButtonAccessible::installFactory() {
    // The initialiser of a function-local static runs once, so later calls skip the installation.
    static const bool installed = [] {
        QAccessible::installFactory(skinButtonInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

CxSkinButton* CxSkinButtonAccessible::button() const {
    // The constructor takes nothing but a CxSkinButton, which is what makes the unchecked cast
    // valid.
    return static_cast<CxSkinButton*>(widget());
}

QAccessible::Role CxSkinButtonAccessible::role() const {
    switch (button()->buttonKind()) {
    case CxSkinButton::RadioButton:
        return QAccessible::RadioButton;
    case CxSkinButton::CheckBox:
        return QAccessible::CheckBox;
    case CxSkinButton::PushButton:
        break;
    }
    return QAccessible::Button;
}

QAccessible::State CxSkinButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const CxSkinButton* b = button();
    // A push button gets neither flag, so it is not presented as something unchecked.
    if (b->buttonKind() != CxSkinButton::PushButton) {
        state.checkable = true;
        state.checked = b->getCheck();
    }
    if (b->isDown())
        state.pressed = true;
    return state;
}

QString CxSkinButtonAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        const CxSkinButton* b = button();
        if (!b->accessibleName().isEmpty())
            return b->accessibleName();
        if (!b->text().isEmpty())
            return b->text();
        return b->toolTip();
    }
    return QAccessibleWidget::text(t);
}

QStringList CxSkinButtonAccessible::actionNames() const {
    QStringList names;
    // Matches activate(), which does nothing on a disabled button.
    if (widget()->isEnabled())
        names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void CxSkinButtonAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        // The click goes out after activate() returns, so its effects may still be pending when
        // this returns.
        button()->activate();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList CxSkinButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == pressAction() && !button()->shortcut().isEmpty())
        return {button()->shortcut().toString()};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
