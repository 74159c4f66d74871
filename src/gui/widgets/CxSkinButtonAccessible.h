#pragma once

#include <QAccessibleWidget>

class CxSkinButton;

// What screen readers see of a skinned button: a push button, check box or radio button after its
// kind, with the button's own checked state (the button keeps it apart from Qt's checkable state), its
// name (the accessible name, else the caption, else the tooltip), and one action, Press, that does what
// the button's key does: the check changes, then the click goes out. Press names the button's key.
class CxSkinButtonAccessible : public QAccessibleWidget {
public:
    explicit CxSkinButtonAccessible(CxSkinButton* button);

    // Makes every CxSkinButton answer with this interface; done once, by the first button made.
    static void installFactory();

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    CxSkinButton* button() const;
};
