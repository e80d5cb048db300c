// SPDX-License-Identifier: MIT
#include "behaviours/qkxuictrl.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/jsonfile.h"
#include "behaviours/qkxwidgetdirectory.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegExp>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const auto& kLevelProperty = kxname::kx_prop_int_user_level;
const QLatin1String kLoginButtonName(kxname::kx_global_button_login);
const QLatin1String kLoginActionName(kxname::kx_global_action_login);
const QLatin1String kEditFileName("uiedit.json");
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

// Only dynamic properties carry the level; asking the meta-object first for every
// widget would walk all static property names of its class chain.
bool hasDynamicProperty(const QObject* object, const char* name)
{
    const QList<QByteArray> names = object->dynamicPropertyNames();
    for (const QByteArray& n : names) {
        if (n == name)
            return true;
    }
    return false;
}

// The level an object requires: true and the level when it carries a valid level
// property.
bool requiredLevel(const QObject* object, int* required)
{
    if (!hasDynamicProperty(object, kLevelProperty))
        return false;
    const QVariant value = object->property(kLevelProperty);
    if (!value.isValid())
        return false;
    *required = value.toInt();
    return true;
}

QJsonValue containerValue(const QWidget* widget)
{
    // Collect first and insert in key order: QJsonObject keeps its members sorted,
    // and appending in order keeps a form with thousands of children linear.
    std::vector<std::pair<QString, QJsonValue>> members;
    forEachSavedChild(widget, [&](QWidget* child, QString name) {
        QJsonValue value = QKxUiCtrl::SaveWidgetValue(child);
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


// Qt's setEnabled sends change events to the widget and all its children and updates
// accessibility even when nothing changes on screen; call it only when the explicit
// state it sets (WA_ForceDisabled) or the effective state (WA_Disabled) differs.
void applyEnabled(QWidget* widget, bool enabled)
{
    if (widget->testAttribute(Qt::WA_ForceDisabled) == !enabled
        && widget->testAttribute(Qt::WA_Disabled) == !enabled)
        return;
    widget->setEnabled(enabled);
}

} // namespace

// One step of a walk over the saved widgets in the order SaveWidgetValue takes them.
// A value's kind is the JSON form it takes, so that equal token lists always give equal
// JSON: None (nothing saved, null), Number (a JSON number), Text (a JSON string),
// NumberText (a number written as a JSON string).
struct QKxUiCtrl::SnapshotToken
{
    enum Kind : quint8 { Name, Open, Close, None, Number, Text, NumberText };
    Kind kind;
    qint64 number;
    QString text;
    bool operator==(const SnapshotToken& other) const
    {
        return kind == other.kind && number == other.number && text == other.text;
    }
    bool operator!=(const SnapshotToken& other) const { return !(*this == other); }
};

namespace {

using Token = QKxUiCtrl::SnapshotToken;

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

const ValueAccessor kValueAccessors[] = {
    { &QComboBox::staticMetaObject, Token::Number,
      [](QWidget* w, Token& t) { t.number = as<QComboBox>(w)->currentIndex(); return true; },
      [](QWidget* w, const QJsonValue& v) { as<QComboBox>(w)->setCurrentIndex(v.toInt()); } },
    // A password field saves nothing, and its text stays out of memory too.
    { &QLineEdit::staticMetaObject, Token::Text,
      [](QWidget* w, Token& t) {
          if (as<QLineEdit>(w)->echoMode() != QLineEdit::Normal)
              return false;
          t.text = as<QLineEdit>(w)->text();
          return true;
      },
      [](QWidget* w, const QJsonValue& v) {
          if (as<QLineEdit>(w)->echoMode() == QLineEdit::Normal)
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

// The JSON text of uiedit.json, written straight from the snapshot tokens. Building
// a QJsonObject of every widget and serialising it costs about eight times the walk
// that takes the snapshot; this writes the same bytes QJsonDocument::toJson would
// for that object (indented, members sorted by key, the same escapes).
class EditText
{
public:
    explicit EditText(const std::vector<Token>& tokens)
        : m_tokens(tokens)
        , m_close(tokens.size(), 0)
        , m_hasValue(tokens.size(), false)
    {
        // One pass: the matching Close of every Open, and whether a saved value lies
        // anywhere below it. A container is null exactly when none does, since a value
        // makes each container above it non-null in turn.
        std::vector<size_t> open;
        for (size_t i = 0; i < tokens.size(); ++i) {
            switch (tokens[i].kind) {
            case Token::Open:
                open.push_back(i);
                break;
            case Token::Close: {
                const size_t start = open.back();
                open.pop_back();
                m_close[start] = i;
                if (m_hasValue[start] && !open.empty())
                    m_hasValue[open.back()] = true;
                break;
            }
            case Token::Name:
            case Token::None:
                break;
            default:
                if (!open.empty())
                    m_hasValue[open.back()] = true;
                break;
            }
        }
    }

    // The token after the value that starts at i.
    size_t Next(size_t i) const { return m_tokens[i].kind == Token::Open ? m_close[i] + 1 : i + 1; }

    bool IsNull(size_t i) const
    {
        const Token::Kind kind = m_tokens[i].kind;
        return kind == Token::None || (kind == Token::Open && !m_hasValue[i]);
    }

    // One member line without its line break: indent, key, value (null when none).
    void AppendMember(QByteArray& out, const QString& name, size_t value, int level) const
    {
        out.append(4 * level, ' ');
        AppendString(out, name);
        out.append(": ", 2);
        if (IsNull(value))
            out.append("null", 4);
        else
            AppendValue(out, value, level);
    }

    static void AppendString(QByteArray& out, const QString& text)
    {
        static const char hex[] = "0123456789abcdef";
        out.append('"');
        const ushort* p = text.utf16();
        const ushort* const end = p + text.size();
        while (p != end) {
            const ushort u = *p++;
            if (u < 0x80) {
                if (u >= 0x20 && u != '"' && u != '\\') {
                    out.append(char(u));
                    continue;
                }
                out.append('\\');
                switch (u) {
                case '"': out.append('"'); break;
                case '\\': out.append('\\'); break;
                case '\b': out.append('b'); break;
                case '\f': out.append('f'); break;
                case '\n': out.append('n'); break;
                case '\r': out.append('r'); break;
                case '\t': out.append('t'); break;
                default:
                    out.append("u00", 3);
                    out.append(hex[u >> 4]);
                    out.append(hex[u & 0xf]);
                }
            } else if (u < 0x800) {
                out.append(char(0xc0 | (u >> 6)));
                out.append(char(0x80 | (u & 0x3f)));
            } else if (!QChar::isSurrogate(u)) {
                out.append(char(0xe0 | (u >> 12)));
                out.append(char(0x80 | ((u >> 6) & 0x3f)));
                out.append(char(0x80 | (u & 0x3f)));
            } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
                const uint code = QChar::surrogateToUcs4(u, *p++);
                out.append(char(0xf0 | (code >> 18)));
                out.append(char(0x80 | ((code >> 12) & 0x3f)));
                out.append(char(0x80 | ((code >> 6) & 0x3f)));
                out.append(char(0x80 | (code & 0x3f)));
            } else {
                // A lone surrogate has no UTF-8 form: an escape keeps it.
                out.append("\\u", 2);
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.append(hex[(u >> shift) & 0xf]);
            }
        }
        out.append('"');
    }

private:
    // A non-null value at i, written for a member on the given indent level.
    void AppendValue(QByteArray& out, size_t i, int level) const
    {
        const Token& token = m_tokens[i];
        switch (token.kind) {
        case Token::Number:
            out.append(QByteArray::number(token.number));
            return;
        case Token::Text:
            AppendString(out, token.text);
            return;
        case Token::NumberText:
            out.append('"');
            out.append(QByteArray::number(token.number));
            out.append('"');
            return;
        case Token::Open:
            AppendObject(out, i, level);
            return;
        case Token::Name:
        case Token::Close:
        case Token::None:
            return;
        }
    }

    void AppendObject(QByteArray& out, size_t open, int level) const
    {
        // The members with a value, sorted by key; of two children with one name the
        // later one wins, as with QJsonObject::insert.
        std::vector<size_t> names;
        for (size_t i = open + 1; m_tokens[i].kind != Token::Close; i = Next(i + 1)) {
            if (!IsNull(i + 1))
                names.push_back(i);
        }
        std::stable_sort(names.begin(), names.end(),
                         [this](size_t a, size_t b) { return m_tokens[a].text < m_tokens[b].text; });
        out.append("{\n", 2);
        bool first = true;
        for (size_t k = 0; k < names.size(); ++k) {
            if (k + 1 < names.size() && m_tokens[names[k + 1]].text == m_tokens[names[k]].text)
                continue;
            if (!first)
                out.append(",\n", 2);
            first = false;
            AppendMember(out, m_tokens[names[k]].text, names[k] + 1, level + 1);
        }
        out.append('\n');
        out.append(4 * level, ' ');
        out.append('}');
    }

    const std::vector<Token>& m_tokens;
    std::vector<size_t> m_close;
    std::vector<bool> m_hasValue;
};

// The top-level widgets of a snapshot: name token positions, in key order.
std::vector<size_t> rootNames(const std::vector<Token>& tokens, const EditText& text)
{
    std::vector<size_t> names;
    for (size_t i = 0; i < tokens.size(); i = text.Next(i + 1))
        names.push_back(i);
    return names;
}

// The whole file: the members carried from earlier and those of the forms alive now,
// merged by key (both maps are sorted); a form alive now hides what was carried.
QByteArray documentText(const QMap<QString, QByteArray>& carried, const QMap<QString, size_t>& alive,
                        const EditText& current, int sizeHint)
{
    QByteArray text;
    text.reserve(sizeHint + 1024);
    text.append("{\n", 2);
    auto kept = carried.constBegin();
    auto open = alive.constBegin();
    bool first = true;
    while (kept != carried.constEnd() || open != alive.constEnd()) {
        if (!first)
            text.append(",\n", 2);
        first = false;
        if (open == alive.constEnd() || (kept != carried.constEnd() && kept.key() < open.key())) {
            text.append(kept.value());
            ++kept;
        } else {
            if (kept != carried.constEnd() && kept.key() == open.key())
                ++kept;
            current.AppendMember(text, open.key(), open.value() + 1, 1);
            ++open;
        }
    }
    if (!first)
        text.append('\n');
    text.append("}\n", 2);
    return text;
}

// The member line a value read from the file keeps, as Qt writes it.
QByteArray memberText(const QString& name, const QJsonValue& value)
{
    QJsonObject single;
    single.insert(name, value);
    const QByteArray document = QJsonDocument(single).toJson();
    // "{\n" member "\n}\n"
    return document.mid(2, document.size() - 5);
}

} // namespace

QKxUiCtrl::QKxUiCtrl(const QString& uiDirectory, QKxWidgetDirectory* container)
    : m_uiDirectory(uiDirectory)
    , m_container(container)
    , m_level(kxname::logged_out_level)
    , m_filter(QKxFilter::current())
{
    if (!m_uiDirectory.endsWith(QLatin1Char('/')) && !m_uiDirectory.endsWith(QLatin1Char('\\')))
        m_uiDirectory += QLatin1Char('/');

    QString problem;
    m_saved = ReadJsonFile(EditFilePath(), nullptr, &problem);
    if (!problem.isEmpty())
        qWarning().noquote() << "Saved edit values" << QDir::toNativeSeparators(EditFilePath()) << "not used:" << problem;
    for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it)
        m_carried.insert(it.key(), memberText(it.key(), it.value()));

    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &QKxUiCtrl::OnSaveUiEdit, Qt::DirectConnection);
    m_saveTimer.start(kFirstSaveMs);

    if (m_container) {
        connect(m_container, &QKxWidgetDirectory::sgnRestoreEdit, this, &QKxUiCtrl::OnRestoreEdit);
        // The container emits this right after it made a form and installed the filter
        // on it, before anyone can show it: the form is gated before its first polish.
        connect(m_container, &QKxWidgetDirectory::sgnRestoreEdit, this, [this](QWidget* form) { GateForm(form); });
    }
    if (m_filter)
        m_filter->setLevelGate(this);
}

QKxUiCtrl::~QKxUiCtrl()
{
    if (m_filter && m_filter->levelGate() == this)
        m_filter->setLevelGate(nullptr);
}

QString QKxUiCtrl::EditFilePath() const
{
    return m_uiDirectory + kEditFileName;
}

void QKxUiCtrl::OnSaveUiEdit()
{
    if (m_container) {
        const QList<QWidget*> widgets = m_container->AllWidgets();
        std::vector<SnapshotToken> snapshot;
        snapshot.reserve(m_snapshot.size());
        for (QWidget* widget : widgets) {
            QString name = widget->objectName();
            if (name.isEmpty())
                continue;
            snapshot.push_back({SnapshotToken::Name, 0, std::move(name)});
            snapshotValue(widget, snapshot);
        }

        if (!m_written || snapshot != m_snapshot) {
            // Forms not opened in this run keep what was saved for them before; a form
            // closed since the last save keeps the value that save wrote.
            const EditText current(snapshot);
            QMap<QString, size_t> alive;
            for (size_t name : rootNames(snapshot, current))
                alive.insert(snapshot[name].text, name); // a later widget of one name wins
            QMap<QString, size_t> closed;
            for (auto it = m_snapshotRoots.constBegin(); it != m_snapshotRoots.constEnd(); ++it) {
                if (!alive.contains(it.key()))
                    closed.insert(it.key(), it.value());
            }
            if (!closed.isEmpty()) {
                const EditText last(m_snapshot);
                for (auto it = closed.constBegin(); it != closed.constEnd(); ++it) {
                    QByteArray member;
                    last.AppendMember(member, it.key(), it.value() + 1, 1);
                    m_carried.insert(it.key(), member);
                }
            }

            const QByteArray text = documentText(m_carried, alive, current, m_lastWritten.size());

            // The write is atomic but still replaces the file: only when the content
            // differs from what the last save put there.
            if (m_written && text == m_lastWritten) {
                m_snapshot = std::move(snapshot);
                m_snapshotRoots = std::move(alive);
            } else if (WriteTextFile(EditFilePath(), text)) {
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

void QKxUiCtrl::OnRestoreEdit(QWidget* widget)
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
    const QString name = widget->objectName();
    if (name.isEmpty())
        return;
    const auto it = m_saved.constFind(name);
    if (it != m_saved.constEnd())
        RestoreWidgetValue(widget, it.value());
}

QJsonValue QKxUiCtrl::SaveWidgetValue(QWidget* widget)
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

void QKxUiCtrl::RestoreWidgetValue(QWidget* widget, const QJsonValue& value)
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

void QKxUiCtrl::UpdateWidgetsStateByLevel(int level)
{
    m_level = level;
    if (!m_container)
        return;
    for (auto it = m_gated.begin(); it != m_gated.end();) {
        QObject* object = it->object.data();
        if (!object) {
            it = m_gated.erase(it);
            continue;
        }
        const bool enabled = LevelAllows(level, it->required);
        if (it->isWidget)
            applyEnabled(static_cast<QWidget*>(object), enabled);
        else
            static_cast<QAction*>(object)->setEnabled(enabled);
        ++it;
    }
    // The login captions name the other action: they switch when somebody logs in or
    // out, not when a second account follows the first at another level.
    const bool loggedIn = level != kxname::logged_out_level;
    if (loggedIn == m_loggedIn)
        return;
    m_loggedIn = loggedIn;
    for (auto it = m_loginButtons.begin(); it != m_loginButtons.end();) {
        if (QAbstractButton* button = it->data()) {
            QKxFilter::SwapCaption(button);
            ++it;
        } else {
            it = m_loginButtons.erase(it);
        }
    }
    // A login action usually sits in a menu and a tool bar at once; it is held once and
    // its caption switches once per change.
    for (auto it = m_loginActions.begin(); it != m_loginActions.end();) {
        if (QAction* action = it->data()) {
            QKxFilter::SwapCaption(action);
            ++it;
        } else {
            it = m_loginActions.erase(it);
        }
    }
}

// A new form: every widget and action of it that carries a level gets the current one,
// and its login captions are switched if somebody is logged in already.
void QKxUiCtrl::GateForm(QWidget* form)
{
    if (!form)
        return;
    DropDeleted();
    // Without the shell's filter on the form, the controller watches the objects itself.
    TrackTree(form, !m_filter);
}

void QKxUiCtrl::DropDeleted()
{
    for (auto it = m_gated.begin(); it != m_gated.end();)
        it = it->object ? std::next(it) : m_gated.erase(it);
    for (auto it = m_loginButtons.begin(); it != m_loginButtons.end();)
        it = *it ? std::next(it) : m_loginButtons.erase(it);
    for (auto it = m_loginActions.begin(); it != m_loginActions.end();)
        it = *it ? std::next(it) : m_loginActions.erase(it);
}

void QKxUiCtrl::TrackTree(QWidget* root, bool watch)
{
    TrackWidget(root, watch);
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        TrackWidget(widget, watch);
}

void QKxUiCtrl::TrackWidget(QWidget* widget, bool watch)
{
    if (watch)
        widget->installEventFilter(this);
    TrackLevel(widget, true);
    if (widget->objectName() == kLoginButtonName) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            AddLoginButton(button);
    }
    const QList<QAction*> actions = widget->actions();
    for (QAction* action : actions)
        TrackAction(action, widget, watch);
}

void QKxUiCtrl::TrackAction(QAction* action, const QWidget* holder, bool watch)
{
    if (watch)
        action->installEventFilter(this);
    if (!holder->objectName().isEmpty() && action->objectName() == kLoginActionName)
        AddLoginAction(action);
    TrackLevel(action, false);
}

// A login button or action met for the first time shows the other action from then on:
// while somebody is logged in that is the logout caption.
void QKxUiCtrl::AddLoginButton(QAbstractButton* button)
{
    if (m_loginButtons.contains(button) && m_loginButtons.value(button))
        return;
    m_loginButtons.insert(button, button);
    if (m_loggedIn)
        QKxFilter::SwapCaption(button);
}

void QKxUiCtrl::AddLoginAction(QAction* action)
{
    if (m_loginActions.contains(action) && m_loginActions.value(action))
        return;
    m_loginActions.insert(action, action);
    if (m_loggedIn)
        QKxFilter::SwapCaption(action);
}

// Enters, updates or drops the object's entry by its level property, and gates it.
void QKxUiCtrl::TrackLevel(QObject* object, bool isWidget)
{
    int required = 0;
    if (!requiredLevel(object, &required)) {
        // Without the property the object is left as it is, as a change of level does.
        m_gated.remove(object);
        return;
    }
    m_gated.insert(object, GatedObject{object, required, isWidget});
    const bool enabled = LevelAllows(m_level, required);
    if (isWidget)
        applyEnabled(static_cast<QWidget*>(object), enabled);
    else
        static_cast<QAction*>(object)->setEnabled(enabled);
}

// Whether the object belongs to one of the container's forms: a widget under a keyed
// widget, or an action shown by such a widget.
bool QKxUiCtrl::InForms(QObject* object) const
{
    if (!m_container || !object)
        return false;
    if (!object->isWidgetType()) {
        auto* action = qobject_cast<QAction*>(object);
        if (!action)
            return false;
        const QList<QWidget*> holders = action->associatedWidgets();
        for (QWidget* holder : holders) {
            if (InForms(holder))
                return true;
        }
        return false;
    }
    QWidget* outermost = QKxFilter::OutermostWidget(object);
    const QList<QWidget*> forms = m_container->AllWidgets();
    return forms.contains(outermost);
}

bool QKxUiCtrl::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DynamicPropertyChange:
        if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() != kLevelProperty)
            break;
        if (watched->isWidgetType()) {
            if (InForms(watched))
                TrackLevel(watched, true);
        } else if (qobject_cast<QAction*>(watched)) {
            if (InForms(watched))
                TrackLevel(watched, false);
        }
        break;
    case QEvent::ChildAdded: {
        // A widget made with a parent announces itself from its constructor, before its
        // class or properties are set; watching it shows what is set afterwards. A
        // widget moved in with its children brings what they already carry.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType() && InForms(watched))
            TrackTree(static_cast<QWidget*>(child), true);
        break;
    }
    case QEvent::ActionAdded:
        if (watched->isWidgetType() && InForms(watched))
            TrackAction(static_cast<QActionEvent*>(event)->action(), static_cast<QWidget*>(watched), true);
        break;
    case QEvent::Polish:
        // A widget added at run time gets its object name after it announced itself:
        // a login button is known by its first polish, before it is ever shown.
        if (watched->isWidgetType() && watched->objectName() == kLoginButtonName) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched))
                AddLoginButton(button);
        }
        break;
    default:
        break;
    }
    return false;
}
