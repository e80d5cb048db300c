// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QCheckBox;
class QComboBox;
class QDesignerFormWindowInterface;
class QLabel;
class QTableWidget;
struct QKxReservedName;

// "Shell properties...": the reserved dynamic properties and object names of the shell's
// table that apply to one object of a form, with each row's meaning. What is changed is
// written as one undo step through Designer's own commands, with the type the shell reads
// (a number for kx_prop_int_*, a string list for kx_prop_stringlist_*, ...). A value that
// names a form or a widget is picked from what exists; nothing is written that kxforms
// check would report as an error.
class QKxShellPropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    QKxShellPropertiesDialog(QDesignerFormWindowInterface* formWindow, QObject* object, QWidget* parent = nullptr);

    // The table's properties and reserved object names that act on the object's class.
    static QVector<const QKxReservedName*> PropertiesFor(const QObject* object);
    static QVector<const QKxReservedName*> ObjectNamesFor(const QObject* object);
    // A property the shell writes itself, or one a form cannot hold: shown, not set.
    static bool Settable(const QKxReservedName& row);

    // The values a property naming a form or a widget may take.
    QStringList Choices(const QString& property) const;
    // Fill in the dialog as a designer would; false when the object has no such row or
    // the value is not one the row offers.
    bool SetValue(const QString& property, const QVariant& value);
    bool Unset(const QString& property);
    bool SetObjectName(const QString& name);
    // Writes what differs from the object; false (and nothing written) when a value is
    // not acceptable, with the reason.
    bool Apply(QString* error = nullptr);

signals:
    void sgCheckRequested();

public slots:
    void accept() override;

private:
    struct Row
    {
        const QKxReservedName* name = nullptr;
        QCheckBox* set = nullptr;
        QWidget* editor = nullptr;
    };

    void BuildRows();
    Row* FindRow(const QString& property);
    QVariant EditorValue(const Row& row) const;
    bool SetEditorValue(Row& row, const QVariant& value);
    QString Validate(const Row& row, const QVariant& value) const;
    // The value Designer's property sheet holds for a dynamic property of the object
    // (the form's truth: Designer keeps them there, not on the object); false when the
    // object has none of that name.
    bool CurrentValue(const QString& property, QVariant* value) const;
    QString UiDirectory() const;
    QStringList FormObjectNames(bool excludeSelf) const;

    QDesignerFormWindowInterface* m_formWindow;
    QPointer<QObject> m_object;
    QComboBox* m_objectName = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_status = nullptr;
    QVector<Row> m_rows;
    QStringList m_formKeys;
    QStringList m_widgetNames;
};
