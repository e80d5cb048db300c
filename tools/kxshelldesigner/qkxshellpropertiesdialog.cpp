// SPDX-License-Identifier: MIT
#include "qkxshellpropertiesdialog.h"

#include "behaviours/qkxreservednames.h"
#include "qkxformschecker.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerDynamicPropertySheetExtension>
#include <QDesignerMetaDataBaseInterface>
#include <QDesignerPropertySheetExtension>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QUndoStack>
#include <QExtensionManager>
#include <QVBoxLayout>

#include <QtDesigner/private/qdesigner_propertycommand_p.h>
#include <QtDesigner/private/qdesigner_utils_p.h>

#include <limits>

namespace {

// ColumnCount equals the number of columns before it.
enum Column { SetColumn, NameColumn, ValueColumn, MeaningColumn, ColumnCount };

// QObject::inherits walks the meta-object chain, so a row listing a base class also applies to its
// subclasses.
bool actsOn(const QObject* object, const QKxReservedName& row)
{
    for (const QString& className : row.ClassList()) {
        if (object->inherits(className.toLatin1().constData()))
            return true;
    }
    return false;
}

QString rowName(const QKxReservedName& row)
{
    return QString::fromLatin1(row.name);
}

QStringList listValue(const QVariant& value)
{
    return value.toStringList();
}

} // namespace

QKxShellPropertiesDialog::QKxShellPropertiesDialog(QDesignerFormWindowInterface* formWindow, QObject* object,
                                                   QWidget* parent)
    : QDialog(parent)
    , m_formWindow(formWindow)
    , m_object(object)
{
    setWindowTitle(tr("Shell properties of %1").arg(object->objectName()));
    // An unsaved form has no directory: there are no form keys, and widget names come only from
    // the live form.
    const QString directory = UiDirectory();
    if (!directory.isEmpty()) {
        QKxFormsChecker checker(directory);
        m_formKeys = checker.FormKeys();
        m_widgetNames = checker.ObjectNames(QFileInfo(m_formWindow->fileName()).fileName());
    }
    // Adds objects of the live form that are not saved yet. The contains check keeps the list free
    // of duplicates.
    for (const QString& name : FormObjectNames(false)) {
        if (!m_widgetNames.contains(name))
            m_widgetNames.append(name);
    }
    m_widgetNames.sort();

    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    m_objectName = new QComboBox;
    // The first item is the current name. Item data always holds the bare name, which
    // SetObjectName and Apply compare against.
    m_objectName->addItem(object->objectName(), object->objectName());
    // Offers the reserved object names that apply to this object's class. The current name is
    // skipped so it does not appear twice.
    for (const QKxReservedName* row : ObjectNamesFor(object)) {
        if (rowName(*row) == object->objectName())
            continue;
        m_objectName->addItem(QStringLiteral("%1 - %2").arg(rowName(*row), QString::fromUtf8(row->comment)), rowName(*row));
    }
    // A current name that is itself reserved also shows its meaning.
    if (const QKxReservedName* current = QKxReservedNames::Find(object->objectName()))
        m_objectName->setItemText(0, QStringLiteral("%1 - %2").arg(object->objectName(), QString::fromUtf8(current->comment)));
    top->addRow(tr("Object name:"), m_objectName);
    layout->addLayout(top);

    m_table = new QTableWidget(0, ColumnCount);
    m_table->setHorizontalHeaderLabels({ tr("Set"), tr("Property"), tr("Value"), tr("Meaning") });
    m_table->verticalHeader()->hide();
    // Editing goes through the cell widgets, so the table needs no selection.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setSectionResizeMode(MeaningColumn, QHeaderView::Stretch);
    layout->addWidget(m_table);
    // Must run after m_formKeys and m_widgetNames are filled, because the combo boxes take their
    // items from them.
    BuildRows();
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();

    m_status = new QLabel;
    m_status->setWordWrap(true);
    if (directory.isEmpty())
        m_status->setText(tr("Save the form into its ui directory to pick forms it opens."));
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* check = buttons->addButton(tr("Check..."), QDialogButtonBox::ActionRole);
    // Forwards the click as the dialog's own signal.
    connect(check, &QPushButton::clicked, this, &QKxShellPropertiesDialog::sgCheckRequested);
    connect(buttons, &QDialogButtonBox::accepted, this, &QKxShellPropertiesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QKxShellPropertiesDialog::reject);
    layout->addWidget(buttons);
    resize(900, 480);
}

QVector<const QKxReservedName*> QKxShellPropertiesDialog::PropertiesFor(const QObject* object)
{
    QVector<const QKxReservedName*> rows;
    for (const QKxReservedName* row : QKxReservedNames::OfKind(QKxReservedName::Property)) {
        if (actsOn(object, *row))
            rows.append(row);
    }
    return rows;
}

QVector<const QKxReservedName*> QKxShellPropertiesDialog::ObjectNamesFor(const QObject* object)
{
    QVector<const QKxReservedName*> rows;
    for (const QKxReservedName* row : QKxReservedNames::OfKind(QKxReservedName::Object)) {
        if (actsOn(object, *row))
            rows.append(row);
    }
    return rows;
}

// Rows the shell does not let the user set are still listed, but disabled.
bool QKxShellPropertiesDialog::Settable(const QKxReservedName& row)
{
    // The table marks what the shell writes at run time with "written:".
    return row.type != QKxReservedName::Image && !QString::fromUtf8(row.comment).startsWith(QLatin1String("written:"));
}

// Counts only dynamic, visible properties of Designer's sheet. Returns true when the property is
// present, and *value receives it if value is non-null.
bool QKxShellPropertiesDialog::CurrentValue(const QString& property, QVariant* value) const
{
    if (!m_object)
        return false;
    QExtensionManager* manager = m_formWindow->core()->extensionManager();
    auto* sheet = qt_extension<QDesignerPropertySheetExtension*>(manager, m_object);
    auto* dynamic = qt_extension<QDesignerDynamicPropertySheetExtension*>(manager, m_object);
    if (!sheet || !dynamic)
        return false;
    const int index = sheet->indexOf(property);
    if (index < 0 || !dynamic->isDynamicProperty(index) || !sheet->isVisible(index))
        return false;
    QVariant held = sheet->property(index);
    // Designer wraps string and string-list values. Unwrapping yields plain QString or QStringList
    // values, which compare directly with editor values.
    if (held.userType() == qMetaTypeId<qdesigner_internal::PropertySheetStringValue>())
        held = qvariant_cast<qdesigner_internal::PropertySheetStringValue>(held).value();
    else if (held.userType() == qMetaTypeId<qdesigner_internal::PropertySheetStringListValue>())
        held = qvariant_cast<qdesigner_internal::PropertySheetStringListValue>(held).value();
    if (value)
        *value = held;
    return true;
}

QString QKxShellPropertiesDialog::UiDirectory() const
{
    const QString file = m_formWindow->fileName();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

// The names of the form's own widgets and actions (not Designer's helpers).
QStringList QKxShellPropertiesDialog::FormObjectNames(bool excludeSelf) const
{
    QStringList names;
    // A form without a main container gives no names.
    QWidget* root = m_formWindow->mainContainer();
    if (!root)
        return names;
    QDesignerMetaDataBaseInterface* metaData = m_formWindow->core()->metaDataBase();
    QList<QObject*> objects = root->findChildren<QObject*>();
    // Prepended so that the form's top widget counts too.
    objects.prepend(root);
    for (QObject* object : objects) {
        if (excludeSelf && object == m_object)
            continue;
        if (!qobject_cast<QWidget*>(object) && !qobject_cast<QAction*>(object))
            continue;
        // Objects without a metadata item are Designer's internal helpers. Nameless objects are
        // skipped as well.
        if (!metaData->item(object) || object->objectName().isEmpty())
            continue;
        names.append(object->objectName());
    }
    return names;
}

void QKxShellPropertiesDialog::BuildRows()
{
    for (const QKxReservedName* name : PropertiesFor(m_object)) {
        Row row;
        row.name = name;
        const int index = m_table->rowCount();
        m_table->insertRow(index);
        row.set = new QCheckBox;
        row.set->setToolTip(tr("set on this object"));
        m_table->setCellWidget(index, SetColumn, row.set);
        m_table->setItem(index, NameColumn, new QTableWidgetItem(rowName(*name)));
        auto* meaning = new QTableWidgetItem(QString::fromUtf8(name->comment));
        meaning->setToolTip(meaning->text());
        m_table->setItem(index, MeaningColumn, meaning);

        switch (name->type) {
        case QKxReservedName::Bool: {
            auto* box = new QCheckBox(tr("true"));
            row.editor = box;
            break;
        }
        case QKxReservedName::Int: {
            auto* spin = new QSpinBox;
            // Allows the full int range, so any stored value can be shown.
            spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            row.editor = spin;
            break;
        }
        case QKxReservedName::Float: {
            auto* spin = new QDoubleSpinBox;
            spin->setRange(-1e9, 1e9);
            spin->setDecimals(3);
            // 1.0 is what the editor shows until a current value replaces it.
            spin->setValue(1.0);
            row.editor = spin;
            break;
        }
        case QKxReservedName::StringList: {
            auto* edit = new QPlainTextEdit;
            edit->setPlaceholderText(tr("one entry per line"));
            edit->setMaximumHeight(80);
            row.editor = edit;
            break;
        }
        case QKxReservedName::String:
            // A row without a target takes free text. A Form target offers form keys; every other
            // target offers widget names.
            if (name->target == QKxReservedName::NoTarget) {
                row.editor = new QLineEdit;
            } else {
                auto* combo = new QComboBox;
                combo->addItems(name->target == QKxReservedName::Form ? m_formKeys : m_widgetNames);
                row.editor = combo;
            }
            break;
        default:
            // Covers the remaining types, such as Image, with a label that cannot be edited.
            row.editor = new QLabel(tr("(set by the shell at run time)"));
            break;
        }
        m_table->setCellWidget(index, ValueColumn, row.editor);
        QVariant current;
        // The Set box reflects whether the form already has the property, and the editor is
        // enabled only while it is checked.
        const bool has = CurrentValue(rowName(*name), &current);
        if (has)
            SetEditorValue(row, current);
        row.set->setChecked(has);
        row.editor->setEnabled(has);
        connect(row.set, &QCheckBox::toggled, row.editor, &QWidget::setEnabled);
        // Applied after the toggle connection, so an unsettable row stays disabled even when the
        // form has a value for it.
        if (!Settable(*name)) {
            row.set->setEnabled(false);
            row.editor->setEnabled(false);
        }
        m_rows.append(row);
    }
}

// Returns null when the property is not a row for this object.
QKxShellPropertiesDialog::Row* QKxShellPropertiesDialog::FindRow(const QString& property)
{
    for (Row& row : m_rows) {
        if (rowName(*row.name) == property)
            return &row;
    }
    return nullptr;
}

// The kind of editor decides the value's type. A label yields an invalid QVariant.
QVariant QKxShellPropertiesDialog::EditorValue(const Row& row) const
{
    if (auto* box = qobject_cast<QCheckBox*>(row.editor))
        return box->isChecked();
    if (auto* spin = qobject_cast<QSpinBox*>(row.editor))
        return spin->value();
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(row.editor))
        return spin->value();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(row.editor)) {
        // "a\nb\n" gives ["a","b"], while "a\n\nb" keeps its inner empty entry: ["a","","b"].
        QStringList entries = edit->toPlainText().split(QLatin1Char('\n'));
        // A trailing newline is no entry of its own.
        while (!entries.isEmpty() && entries.last().isEmpty())
            entries.removeLast();
        return entries;
    }
    if (auto* line = qobject_cast<QLineEdit*>(row.editor))
        return line->text();
    if (auto* combo = qobject_cast<QComboBox*>(row.editor))
        return combo->currentText();
    return QVariant();
}

// Returns false only for a label editor.
bool QKxShellPropertiesDialog::SetEditorValue(Row& row, const QVariant& value)
{
    if (auto* box = qobject_cast<QCheckBox*>(row.editor)) {
        box->setChecked(value.toBool());
    } else if (auto* spin = qobject_cast<QSpinBox*>(row.editor)) {
        spin->setValue(value.toInt());
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(row.editor)) {
        spin->setValue(value.toDouble());
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(row.editor)) {
        edit->setPlainText(listValue(value).join(QLatin1Char('\n')));
    } else if (auto* line = qobject_cast<QLineEdit*>(row.editor)) {
        line->setText(value.toString());
    } else if (auto* combo = qobject_cast<QComboBox*>(row.editor)) {
        // A value the form has already keeps its place, even one that is no longer
        // offered: it is only written again when changed.
        const QString text = value.toString();
        // For example, a stored "OldForm" that is missing from the keys is appended and selected.
        int index = combo->findText(text);
        if (index < 0) {
            combo->addItem(text);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(index);
    } else {
        return false;
    }
    return true;
}

// Gives the allowed values of a targeted property, or an empty list for anything else.
QStringList QKxShellPropertiesDialog::Choices(const QString& property) const
{
    const QKxReservedName* row = QKxReservedNames::Find(property);
    if (!row || row->kind != QKxReservedName::Property)
        return QStringList();
    if (row->target == QKxReservedName::Form)
        return m_formKeys;
    if (row->target == QKxReservedName::Widget)
        return m_widgetNames;
    return QStringList();
}

// Unlike SetEditorValue, a targeted value must already be one of the choices. Otherwise nothing
// changes and the call returns false.
bool QKxShellPropertiesDialog::SetValue(const QString& property, const QVariant& value)
{
    Row* row = FindRow(property);
    if (!row || !Settable(*row->name))
        return false;
    if (row->name->target != QKxReservedName::NoTarget && !Choices(property).contains(value.toString()))
        return false;
    if (!SetEditorValue(*row, value))
        return false;
    row->set->setChecked(true);
    return true;
}

bool QKxShellPropertiesDialog::Unset(const QString& property)
{
    Row* row = FindRow(property);
    if (!row || !Settable(*row->name))
        return false;
    row->set->setChecked(false);
    return true;
}

// Matches the item data (the bare name), not the displayed "name - meaning" text.
bool QKxShellPropertiesDialog::SetObjectName(const QString& name)
{
    const int index = m_objectName->findData(name);
    if (index < 0)
        return false;
    m_objectName->setCurrentIndex(index);
    return true;
}

// Returns an empty string when the value is acceptable. Rows without a target always pass.
QString QKxShellPropertiesDialog::Validate(const Row& row, const QVariant& value) const
{
    const QString name = rowName(*row.name);
    const QString text = value.toString();
    if (row.name->target == QKxReservedName::Form && !m_formKeys.contains(text))
        return tr("'%1' must name a form of the ui directory: '%2' opens none").arg(name, text);
    if (row.name->target == QKxReservedName::Widget && !m_widgetNames.contains(text))
        return tr("'%1' must name a widget of a form: no form has '%2'").arg(name, text);
    return QString();
}

// Collects and validates every change first, then pushes them all as one undo macro. A validation
// failure returns before any command is pushed.
bool QKxShellPropertiesDialog::Apply(QString* error)
{
    if (!m_object)
        return false;
    struct Change
    {
        QString name;
        bool remove = false;
        bool add = false;
        QVariant value;
    };
    QVector<Change> changes;
    for (const Row& row : qAsConst(m_rows)) {
        if (!Settable(*row.name))
            continue;
        const QString name = rowName(*row.name);
        QVariant current;
        const bool has = CurrentValue(name, &current);
        Change change;
        change.name = name;
        // An unchecked row whose property is absent needs no change.
        if (!row.set->isChecked()) {
            if (!has)
                continue;
            change.remove = true;
        } else {
            change.value = EditorValue(row);
            if (has) {
                // Compares lists as lists and everything else as text, and the types must match
                // too. A stored string "1" on an Int row is therefore rewritten as the int 1.
                const bool same = row.name->type == QKxReservedName::StringList
                    ? listValue(current) == change.value.toStringList()
                    : current.toString() == change.value.toString();
                if (same && current.userType() == change.value.userType())
                    continue;
            }
            // Stops at the first invalid row, putting its message in *error.
            const QString problem = Validate(row, change.value);
            if (!problem.isEmpty()) {
                if (error)
                    *error = problem;
                return false;
            }
            // Changing an existing value is a removal followed by an addition.
            change.remove = has;
            change.add = true;
        }
        changes.append(change);
    }

    const QString newName = m_objectName->currentData().toString();
    const bool rename = newName != m_object->objectName();
    // FormObjectNames(true) leaves out this object, so keeping the current name is never refused.
    if (rename && FormObjectNames(true).contains(newName)) {
        if (error)
            *error = tr("another object of the form is named '%1' already").arg(newName);
        return false;
    }
    // Nothing changed, so no empty macro is pushed.
    if (changes.isEmpty() && !rename)
        return true;

    QUndoStack* history = m_formWindow->commandHistory();
    // The macro is titled with the name the object had before any rename, and it undoes as a
    // single step.
    history->beginMacro(tr("Shell properties of %1").arg(m_object->objectName()));
    const QList<QObject*> selection{ m_object.data() };
    for (const Change& change : qAsConst(changes)) {
        if (change.remove) {
            auto* command = new qdesigner_internal::RemoveDynamicPropertyCommand(m_formWindow);
            // A command whose init fails is deleted rather than pushed.
            if (command->init(selection, m_object, change.name))
                history->push(command);
            else
                delete command;
        }
        if (change.add) {
            auto* command = new qdesigner_internal::AddDynamicPropertyCommand(m_formWindow);
            if (command->init(selection, m_object, change.name, change.value))
                history->push(command);
            else
                delete command;
        }
    }
    // The rename is pushed after the property changes, within the same macro.
    if (rename) {
        auto* command = new qdesigner_internal::SetPropertyCommand(m_formWindow);
        if (command->init(m_object, QStringLiteral("objectName"), newName))
            history->push(command);
        else
            delete command;
    }
    history->endMacro();
    return true;
}

void QKxShellPropertiesDialog::accept()
{
    QString error;
    // On failure the message goes to the status label and a warning box, and the dialog stays
    // open.
    if (!Apply(&error)) {
        m_status->setText(error);
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    QDialog::accept();
}
