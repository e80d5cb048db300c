// SPDX-License-Identifier: MIT
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/jsonfile.h"
#include "behaviours/qkxreservednames.h"
#include "behaviours/statefile.h"
#include "behaviours/qkxwidgetdirectory.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Token = QKxEditText::Token;

const QLatin1String kEditFileName(statefile::EditValuesName);
constexpr int kFirstSaveMs = 50;
constexpr int kSavePeriodMs = 1000;

// Object names that take part in saving and restoring hold at least one character
// that is not white space.
bool isSavedName(const QString& name)
{
    for (const QChar c : name) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

// Calls fn(child, name) for every direct child widget whose object name holds a
// non-blank character: the widgets a container saves and restores, in child order.
template <typename Fn>
void forEachSavedChild(const QWidget* widget, Fn fn)
{
    for (QObject* child : widget->children()) {
        if (!child->isWidgetType())
            continue;
        QString name = child->objectName();
        if (isSavedName(name))
            fn(static_cast<QWidget*>(child), std::move(name));
    }
}

// The member of uiedit.json that holds a form's values: the form's object name, or
// the widget key of a form opened with values of its own, so that two instances of
// one file never share their values.
QString sectionName(const QWidget* form)
{
    if (!form->property(kxname::kx_prop_string_macros).toString().isEmpty()) {
        const QString key = form->property(kxname::kx_prop_string_widget_key).toString();
        if (!key.isEmpty())
            return key;
    }
    return form->objectName();
}

QJsonValue containerValue(const QWidget* widget)
{
    // Collect first and insert in key order: QJsonObject keeps its members sorted,
    // and appending in order keeps a form with thousands of children linear.
    std::vector<std::pair<QString, QJsonValue>> members;
    forEachSavedChild(widget, [&](QWidget* child, QString name) {
        QJsonValue value = QKxEditPersistence::SaveWidgetValue(child);
        if (!value.isNull())
            members.emplace_back(std::move(name), std::move(value));
    });
    if (members.empty())
        return QJsonValue();
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject object;
    // Of two children with one name the later one wins, as with plain insertion.
    for (const auto& member : members)
        object.insert(member.first, member.second);
    return object;
}


// The widget classes whose values are remembered, one row each: the JSON kind of the
// value, how it is read into a token (false: nothing to save) and how a remembered
// value is written back. The rows are tested in order, and a class must come before
// the classes it derives from (QTimeEdit and QDateEdit before QDateTimeEdit). A widget
// of none of these classes is a container: its named children are saved under it.
struct ValueAccessor
{
    const QMetaObject* meta;
    Token::Kind kind;
    bool (*read)(QWidget* widget, Token& token);
    void (*write)(QWidget* widget, const QJsonValue& value);
};

template <typename T>
T* as(QWidget* widget)
{
    return static_cast<T*>(widget);
}

// What a signer types (the password, the reason) belongs to one signature only.
bool signerField(const QWidget* widget)
{
    const QString name = widget->objectName();
    return name == QLatin1String(kxname::kx_sign_password) || name == QLatin1String(kxname::kx_sign_reason)
        || name == QLatin1String(kxname::kx_sign_id);
}

const ValueAccessor kValueAccessors[] = {
    { &QComboBox::staticMetaObject, Token::Number,
      // The station's language is no value of the form: each account's lives in
      // languages.json, and a switch must not rewrite this file.
      [](QWidget* w, Token& t) {
          t.number = as<QComboBox>(w)->currentIndex();
          return w->objectName() != QLatin1String(kxname::kx_global_combobox_language) && !signerField(w);
      },
      [](QWidget* w, const QJsonValue& v) {
          if (!signerField(w))
              as<QComboBox>(w)->setCurrentIndex(v.toInt());
      } },
    // A password field saves nothing, and its text stays out of memory too.
    { &QLineEdit::staticMetaObject, Token::Text,
      [](QWidget* w, Token& t) {
          if (as<QLineEdit>(w)->echoMode() != QLineEdit::Normal || signerField(w))
              return false;
          t.text = as<QLineEdit>(w)->text();
          return true;
      },
      [](QWidget* w, const QJsonValue& v) {
          if (as<QLineEdit>(w)->echoMode() == QLineEdit::Normal && !signerField(w))
              as<QLineEdit>(w)->setText(v.toString());
      } },
    { &QTextEdit::staticMetaObject, Token::Text,
      [](QWidget* w, Token& t) { t.text = as<QTextEdit>(w)->toPlainText(); return true; },
      [](QWidget* w, const QJsonValue& v) { as<QTextEdit>(w)->setText(v.toString()); } },
    { &QPlainTextEdit::staticMetaObject, Token::Text,
      [](QWidget* w, Token& t) { t.text = as<QPlainTextEdit>(w)->toPlainText(); return true; },
      [](QWidget* w, const QJsonValue& v) { as<QPlainTextEdit>(w)->setPlainText(v.toString()); } },
    // Spin boxes keep the value of their form.
    { &QSpinBox::staticMetaObject, Token::None, nullptr, nullptr },
    { &QTimeEdit::staticMetaObject, Token::NumberText,
      [](QWidget* w, Token& t) {
          const QTime time = as<QTimeEdit>(w)->time();
          t.number = time.isValid() ? time.msecsSinceStartOfDay() : 0;
          return true;
      },
      [](QWidget* w, const QJsonValue& v) {
          as<QTimeEdit>(w)->setTime(QTime::fromMSecsSinceStartOfDay(v.toString().toInt()));
      } },
    { &QDateEdit::staticMetaObject, Token::NumberText,
      [](QWidget* w, Token& t) { t.number = as<QDateEdit>(w)->date().toJulianDay(); return true; },
      [](QWidget* w, const QJsonValue& v) {
          as<QDateEdit>(w)->setDate(QDate::fromJulianDay(v.toString().toLongLong()));
      } },
    { &QDateTimeEdit::staticMetaObject, Token::NumberText,
      [](QWidget* w, Token& t) { t.number = as<QDateTimeEdit>(w)->dateTime().toMSecsSinceEpoch(); return true; },
      [](QWidget* w, const QJsonValue& v) {
          as<QDateTimeEdit>(w)->setDateTime(QDateTime::fromMSecsSinceEpoch(v.toString().toLongLong()));
      } },
};

// The row of the widget's class, or null for a container. QMetaObject::cast walks the
// same class chain as qobject_cast, without comparing names.
const ValueAccessor* accessorFor(QWidget* widget)
{
    for (const ValueAccessor& row : kValueAccessors) {
        if (row.meta->cast(widget))
            return &row;
    }
    return nullptr;
}

// The value token of a widget that has a row: None when there is nothing to save.
Token readValue(const ValueAccessor& row, QWidget* widget)
{
    Token token{ row.kind, 0, QString() };
    if (!row.read || !row.read(widget, token))
        token.kind = Token::None;
    return token;
}

void snapshotValue(QWidget* widget, std::vector<Token>& out)
{
    if (const ValueAccessor* row = accessorFor(widget)) {
        out.push_back(readValue(*row, widget));
        return;
    }
    out.push_back({Token::Open, 0, QString()});
    forEachSavedChild(widget, [&](QWidget* child, QString name) {
        out.push_back({Token::Name, 0, std::move(name)});
        snapshotValue(child, out);
    });
    out.push_back({Token::Close, 0, QString()});
}

} // namespace

QKxEditPersistence::QKxEditPersistence(const QString& directory, QKxWidgetDirectory* container)
    : m_directory(directory)
    , m_container(container)
{
    if (!m_directory.endsWith(QLatin1Char('/')) && !m_directory.endsWith(QLatin1Char('\\')))
        m_directory += QLatin1Char('/');

    m_editFile = QKxJsonStateFile(EditFilePath());
    m_saved = m_editFile.Load();
    for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it)
        m_carried.insert(it.key(), QKxEditText::MemberText(it.key(), it.value()));

    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &QKxEditPersistence::OnSaveUiEdit, Qt::DirectConnection);
    m_saveTimer.start(kFirstSaveMs);

    if (m_container)
        connect(m_container, &QKxWidgetDirectory::sgnRestoreEdit, this, &QKxEditPersistence::OnRestoreEdit);
}

QKxEditPersistence::~QKxEditPersistence() = default;

QString QKxEditPersistence::EditFilePath() const
{
    return m_directory + kEditFileName;
}

void QKxEditPersistence::OnSaveUiEdit()
{
    if (m_container) {
        const QList<QWidget*> widgets = m_container->AllWidgets();
        std::vector<Token> snapshot;
        snapshot.reserve(m_snapshot.size());
        for (QWidget* widget : widgets) {
            QString name = sectionName(widget);
            if (name.isEmpty())
                continue;
            snapshot.push_back({Token::Name, 0, std::move(name)});
            snapshotValue(widget, snapshot);
        }

        if (!m_written || snapshot != m_snapshot) {
            // Forms not opened in this run keep what was saved for them before; a form
            // closed since the last save keeps the value that save wrote.
            const QKxEditText current(snapshot);
            QMap<QString, size_t> alive;
            for (size_t name : current.RootNames())
                alive.insert(snapshot[name].text, name); // a later widget of one name wins
            QMap<QString, size_t> closed;
            for (auto it = m_snapshotRoots.constBegin(); it != m_snapshotRoots.constEnd(); ++it) {
                if (!alive.contains(it.key()))
                    closed.insert(it.key(), it.value());
            }
            if (!closed.isEmpty()) {
                const QKxEditText last(m_snapshot);
                for (auto it = closed.constBegin(); it != closed.constEnd(); ++it) {
                    QByteArray member;
                    last.AppendMember(member, it.key(), it.value() + 1, 1);
                    m_carried.insert(it.key(), member);
                }
            }

            const QByteArray text = QKxEditText::Document(m_carried, alive, current, m_lastWritten.size());

            // The write is atomic but still replaces the file: only when the content
            // differs from what the last save put there.
            if (m_written && text == m_lastWritten) {
                m_snapshot = std::move(snapshot);
                m_snapshotRoots = std::move(alive);
            } else if (m_editFile.Save(text)) {
                m_lastWritten = text;
                m_written = true;
                m_restoreStale = true;
                m_snapshot = std::move(snapshot);
                m_snapshotRoots = std::move(alive);
            }
        }
    }
    m_saveTimer.start(kSavePeriodMs);
}

void QKxEditPersistence::OnRestoreEdit(QWidget* widget)
{
    if (!widget)
        return;
    // A form reopened in this run gets what the last save wrote for it, not what was
    // on disk at start: the next save would otherwise write the old values back.
    if (m_restoreStale) {
        m_saved = QJsonDocument::fromJson(m_lastWritten).object();
        m_restoreStale = false;
    }
    if (m_saved.isEmpty())
        return;
    const QString name = sectionName(widget);
    if (name.isEmpty())
        return;
    const auto it = m_saved.constFind(name);
    if (it != m_saved.constEnd())
        RestoreWidgetValue(widget, it.value());
}

QJsonValue QKxEditPersistence::SaveWidgetValue(QWidget* widget)
{
    if (!widget)
        return QJsonValue();
    const ValueAccessor* row = accessorFor(widget);
    if (!row)
        return containerValue(widget);
    const Token token = readValue(*row, widget);
    switch (token.kind) {
    case Token::Number: return QJsonValue(static_cast<double>(token.number));
    case Token::Text: return token.text;
    case Token::NumberText: return QString::number(token.number);
    default: return QJsonValue();
    }
}

void QKxEditPersistence::RestoreWidgetValue(QWidget* widget, const QJsonValue& value)
{
    if (!widget)
        return;
    if (const ValueAccessor* row = accessorFor(widget)) {
        if (row->write)
            row->write(widget, value);
        return;
    }
    const QJsonObject members = value.toObject();
    if (members.isEmpty())
        return;
    forEachSavedChild(widget, [&](QWidget* child, const QString& name) {
        const auto it = members.constFind(name);
        if (it != members.constEnd())
            RestoreWidgetValue(child, it.value());
    });
}

