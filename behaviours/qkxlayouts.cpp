// SPDX-License-Identifier: MIT
#include "behaviours/qkxlayouts.h"

#include "behaviours/jsonfile.h"
#include "behaviours/qkxreservednames.h"
#include "behaviours/qkxlevelgate.h"
#include "behaviours/qkxwidgetdirectory.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>

#include <algorithm>

namespace {

const QLatin1String kFileName("layout.json");
// The top-level members of layout.json: kLast maps each form key to that form's last state,
// kAccounts maps an account name to such a map of its own, and kNamed maps a layout name to a map
// from form key to form state.
const QLatin1String kLast("last");
const QLatin1String kAccounts("accounts");
const QLatin1String kNamed("named");

// The members of one form's state as CaptureForm writes it: geometry as [x, y, width, height], the
// monitor's name, a window-state word, and for a main window its encoded state with the dock and
// tool bar names it was taken with, then splitter and header states keyed by object name.
const QLatin1String kGeometry("geometry");
const QLatin1String kScreen("screen");
const QLatin1String kState("state");
const QLatin1String kWindow("window");
const QLatin1String kDocks("docks");
const QLatin1String kToolBars("tool_bars");
const QLatin1String kSplitters("splitters");
const QLatin1String kHeaders("headers");
const QLatin1String kCount("count");
const QLatin1String kData("data");
const QLatin1String kHorizontal("horizontal");
const QLatin1String kVertical("vertical");
const QLatin1String kNormal("normal");
const QLatin1String kMaximized("maximized");
const QLatin1String kFullScreen("full_screen");

// Object names looked up with findChildren on every form: the action that saves a named layout,
// the menu that lists them, and the action that returns to the designed arrangement.
const QLatin1String kSaveAction(kxname::kx_global_action_save_layout);
const QLatin1String kLayoutsMenu(kxname::kx_global_menu_layouts);
const QLatin1String kResetAction(kxname::kx_global_action_reset_layout);

// Run-time marks on objects; not names a form designer writes.
const char kArrangedMark[] = "_kx_layout_arranged";
// kDocksMark is set on a main window whose saved state was restored, kHookedMark keeps an action
// or menu from being connected twice, the two kept marks hold a dock's features and a tool bar's
// movability while locked, and kDeleteMenu names the delete submenu so FillMenu can find it again.
const char kDocksMark[] = "_kx_layout_docks";
const char kHookedMark[] = "_kx_layout_hooked";
const char kKeptFeatures[] = "_kx_layout_features";
const char kKeptMovable[] = "_kx_layout_movable";
const char kDeleteMenu[] = "_kx_layout_delete_menu";

// The version given to QMainWindow::saveState; a change of the format bumps it.
constexpr int kWindowStateVersion = 1;
// How long after the first show a window manager has framed the window.
constexpr int kFrameSettleMs = 300;
// Window sizes beyond this are not a monitor's.
constexpr int kMaxExtent = 1 << 16;

// uniquelyNamed filters on this, so splitters and views with a blank name or a "qt_" prefix are
// never saved or restored.
bool isSavedName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// The children of form of type T that carry a name no other of them has.
template <typename T>
QHash<QString, T*> uniquelyNamed(const QWidget* form)
{
    QHash<QString, T*> named;
    QSet<QString> twice;
    const QList<T*> children = form->findChildren<T*>();
    for (T* child : children) {
        const QString name = child->objectName();
        if (!isSavedName(name))
            continue;
        // A name met a second time is noted and, after the loop, removed, so an ambiguous name
        // drops out entirely: two splitters named "main" and one named "side" leave only "side".
        if (named.contains(name))
            twice.insert(name);
        named.insert(name, child);
    }
    for (const QString& name : twice)
        named.remove(name);
    return named;
}

// saveState output travels in JSON as base64 text; decode reverses it, and a value that is not a
// string decodes to empty bytes.
QString encode(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray decode(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

QJsonArray rectArray(const QRect& rect)
{
    return QJsonArray{ rect.x(), rect.y(), rect.width(), rect.height() };
}

// A rectangle of four integers of sensible size, or an invalid one.
QRect arrayRect(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (array.size() != 4)
        return QRect();
    int v[4];
    for (int i = 0; i < 4; ++i) {
        // A missing or non-numeric entry defaults to twice kMaxExtent and so fails the range test;
        // [10, 20, 800.5, 600] fails because 800.5 is not whole, and [0, 0, 0, 600] fails the
        // width check below.
        const double d = array.at(i).toDouble(kMaxExtent * 2.0);
        if (!(d > -kMaxExtent && d < kMaxExtent) || d != static_cast<int>(d))
            return QRect();
        v[i] = static_cast<int>(d);
    }
    if (v[2] <= 0 || v[3] <= 0)
        return QRect();
    return QRect(v[0], v[1], v[2], v[3]);
}

QStringList sortedNames(const QStringList& names)
{
    QStringList sorted = names;
    // Sorted so that ApplyForm's comparison with the saved names does not depend on the order
    // findChildren returns.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The names of the docks and tool bars a main window's saved state speaks of.
QStringList dockNames(const QMainWindow* window)
{
    QStringList names;
    // An unnamed dock adds an empty string, which still counts in the comparison.
    for (const QDockWidget* dock : window->findChildren<QDockWidget*>())
        names.append(dock->objectName());
    return sortedNames(names);
}

QStringList toolBarNames(const QMainWindow* window)
{
    QStringList names;
    for (const QToolBar* bar : window->findChildren<QToolBar*>())
        names.append(bar->objectName());
    return sortedNames(names);
}

QStringList stringList(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& entry : value.toArray())
        list.append(entry.toString());
    return list;
}

QJsonObject headerState(const QHeaderView* header)
{
    // The section count is saved so restoreHeader applies a state only to a header with the same
    // number of sections: saved count 5 and a view that now has 6 columns restores nothing.
    return QJsonObject{ { kCount, header->count() }, { kData, encode(header->saveState()) } };
}

void restoreHeader(QHeaderView* header, const QJsonValue& value)
{
    const QJsonObject state = value.toObject();
    // The default of -1 never equals a real count, so a state without one is ignored, as is a null
    // header.
    if (!header || state.isEmpty() || state.value(kCount).toInt(-1) != header->count())
        return;
    header->restoreState(decode(state.value(kData)));
}

// An exact match on QScreen::name; an empty name or one no present monitor has gives null, and
// callers then choose a monitor by overlap.
QScreen* screenNamed(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// Keeps a window with its frame fully on a monitor that is there; a maximised or
// full-screen one is moved in its normal state and then given its state again.
void keepOnScreens(QWidget* window)
{
    // Works on the frame geometry, title bar included, and moves the client geometry by the same
    // offset and shrinks it by the same amount the frame was trimmed: a frame at x 1500, 1000
    // wide, on a monitor whose available area spans 0 to 1920 is fitted to x 920, so the client
    // moves 580 to the left.
    const QRect frame = window->frameGeometry();
    const QRect fitted = QKxLayouts::FitOnScreens(frame);
    if (fitted == frame)
        return;
    const Qt::WindowStates states = window->windowState();
    const Qt::WindowStates large = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // The large state is cleared so setGeometry acts on the normal geometry; the original states
    // are set again afterwards.
    if (large)
        window->setWindowState(states & ~large);
    QRect client = window->geometry();
    client.translate(fitted.topLeft() - frame.topLeft());
    client.setSize(client.size() - (frame.size() - fitted.size()));
    window->setGeometry(client);
    if (large)
        window->setWindowState(states);
}

QString menuText(const QString& name)
{
    QString text = name;
    // Doubles '&' so a layout name shows literally rather than marking a shortcut letter: "A&B"
    // becomes "A&&B".
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

QKxLayouts::QKxLayouts(const QString& stateDirectory, QKxWidgetDirectory* container)
    : m_container(container)
    , m_level(kxname::logged_out_level)
{
    QString directory = stateDirectory;
    // A separator is added only when missing; an empty state directory leaves the bare relative
    // name "layout.json".
    if (!directory.isEmpty() && !directory.endsWith(QLatin1Char('/')) && !directory.endsWith(QLatin1Char('\\')))
        directory += QLatin1Char('/');
    m_path = directory + kFileName;

    QString problem;
    // A read problem is only logged; m_file keeps what ReadJsonFile returned and the object works
    // on.
    m_file = ReadJsonFile(m_path, nullptr, &problem);
    if (!problem.isEmpty())
        qWarning().noquote() << "Saved layouts" << QDir::toNativeSeparators(m_path) << "not used:" << problem;

    if (m_container) {
        // The description's "layout" member: remember defaults to true, lock_level to 0 and
        // per_account to false.
        const QJsonObject layout = m_container->Description().value(QLatin1String(kxname::layout)).toObject();
        m_remember = layout.value(QLatin1String(kxname::remember)).toBool(true);
        m_lockLevel = layout.value(QLatin1String(kxname::lock_level)).toInt(0);
        m_perAccount = layout.value(QLatin1String(kxname::per_account)).toBool(false);
        // Each new form reaches OnFormCreated through this signal.
        connect(m_container, &QKxWidgetDirectory::sgnRestoreEdit, this, &QKxLayouts::OnFormCreated);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // SaveAll runs at quit, so the arrangement of every shown form is written unless locked or
        // remembering is off.
        connect(app, &QCoreApplication::aboutToQuit, this, &QKxLayouts::SaveAll);
        // Deferred: the monitor list settles after the signal.
        connect(app, &QGuiApplication::screenRemoved, this,
                [this] { QTimer::singleShot(0, this, &QKxLayouts::OnScreensChanged); });
    }
}

QKxLayouts::~QKxLayouts() = default;

QString QKxLayouts::FilePath() const
{
    return m_path;
}

QString QKxLayouts::KeyOf(const QWidget* form)
{
    // A form without a key is never tracked, saved or arranged.
    return form ? form->property(kxname::kx_prop_string_widget_key).toString() : QString();
}

bool QKxLayouts::Arranged(const QWidget* form)
{
    // Set once a saved layout or a full-screen placement was applied; ApplyToOpenForms clears it
    // when the designed arrangement returns.
    return form && form->property(kArrangedMark).toBool();
}

bool QKxLayouts::Restores(const QWidget* widget)
{
    // True only for a dock or tool bar whose nearest main-window ancestor had a saved state
    // restored by ApplyForm.
    if (!qobject_cast<const QDockWidget*>(widget) && !qobject_cast<const QToolBar*>(widget))
        return false;
    const QWidget* window = widget->parentWidget();
    while (window && !qobject_cast<const QMainWindow*>(window))
        window = window->parentWidget();
    return window && window->property(kDocksMark).toBool();
}

bool QKxLayouts::ValidName(const QString& name)
{
    // Length is counted in UCS-4 code points, so a character outside the Basic Multilingual Plane
    // counts once, not twice.
    return !name.trimmed().isEmpty() && name.toUcs4().size() <= MaxNameLength;
}

QRect QKxLayouts::FitOnScreens(const QRect& rect, const QString& screenName)
{
    // The monitor is the named one, else the one overlapping rect the most, else the primary; the
    // rect is then capped to its available size and clamped inside it. Example: rect (1800, 100,
    // 400, 300) on an available area of 1920 by 1040 at the origin keeps its size and gets x =
    // qBound(0, 1800, 1520) = 1520, y 100.
    QScreen* target = screenNamed(screenName);
    if (!target) {
        // best starts at 0, so a monitor with no overlap never wins and the primary is taken
        // instead.
        qint64 best = 0;
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* screen : screens) {
            const QRect common = screen->geometry().intersected(rect);
            const qint64 area = qint64(common.width()) * common.height();
            if (area > best) {
                best = area;
                target = screen;
            }
        }
    }
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target)
        return rect;
    const QRect area = target->availableGeometry();
    const QSize size = rect.size().boundedTo(area.size());
    const int x = qBound(area.left(), rect.x(), area.left() + area.width() - size.width());
    const int y = qBound(area.top(), rect.y(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QJsonObject QKxLayouts::CaptureForm(QWidget* form)
{
    QJsonObject state;
    if (!form)
        return state;
    const Qt::WindowStates states = form->windowState();
    const bool large = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // For a maximised or full-screen form the normal geometry is saved, so a later restore has a
    // size to return to; an invalid one falls back to the current geometry.
    QRect geometry = large ? form->normalGeometry() : form->geometry();
    if (!geometry.isValid())
        geometry = form->geometry();
    state.insert(kGeometry, rectArray(geometry));
    const QScreen* screen = form->windowHandle() ? form->windowHandle()->screen() : nullptr;
    // The monitor recorded is the window's own unless it does not meet the saved geometry, then
    // the one under its centre; with neither the member is left out.
    if (!screen || !screen->geometry().intersects(geometry))
        screen = QGuiApplication::screenAt(geometry.center());
    if (screen)
        state.insert(kScreen, screen->name());
    state.insert(kState, (states & Qt::WindowFullScreen) ? kFullScreen
                         : (states & Qt::WindowMaximized) ? kMaximized : kNormal);

    if (auto* window = qobject_cast<QMainWindow*>(form)) {
        // The dock and tool bar names are stored beside the state so ApplyForm can refuse a state
        // taken with a different set.
        state.insert(kWindow, encode(window->saveState(kWindowStateVersion)));
        state.insert(kDocks, QJsonArray::fromStringList(dockNames(window)));
        state.insert(kToolBars, QJsonArray::fromStringList(toolBarNames(window)));
    }

    QJsonObject splitters;
    const QHash<QString, QSplitter*> namedSplitters = uniquelyNamed<QSplitter>(form);
    for (auto it = namedSplitters.constBegin(); it != namedSplitters.constEnd(); ++it) {
        splitters.insert(it.key(), QJsonObject{ { kCount, it.value()->count() },
                                                { kData, encode(it.value()->saveState()) } });
    }
    if (!splitters.isEmpty())
        state.insert(kSplitters, splitters);

    QJsonObject headers;
    const QHash<QString, QAbstractItemView*> views = uniquelyNamed<QAbstractItemView>(form);
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
        QJsonObject view;
        // A table keeps both headers, a tree its one header; any other item view yields an empty
        // object and is left out.
        if (auto* table = qobject_cast<QTableView*>(it.value())) {
            view.insert(kHorizontal, headerState(table->horizontalHeader()));
            view.insert(kVertical, headerState(table->verticalHeader()));
        } else if (auto* tree = qobject_cast<QTreeView*>(it.value())) {
            view.insert(kHorizontal, headerState(tree->header()));
        }
        if (!view.isEmpty())
            headers.insert(it.key(), view);
    }
    if (!headers.isEmpty())
        state.insert(kHeaders, headers);
    return state;
}

void QKxLayouts::ApplyForm(QWidget* form, const QJsonObject& state)
{
    if (!form || state.isEmpty())
        return;

    // An invalid or missing geometry skips both the geometry and the state word; the rest of the
    // state is still applied.
    const QRect geometry = arrayRect(state.value(kGeometry));
    const QString stateWord = state.value(kState).toString();
    Qt::WindowStates large = Qt::WindowNoState;
    if (stateWord == kMaximized)
        large = Qt::WindowMaximized;
    else if (stateWord == kFullScreen)
        large = Qt::WindowFullScreen;
    if (geometry.isValid()) {
        // The large states are cleared before setGeometry and reapplied after, so a saved
        // maximised form gets its normal geometry fitted onto a present monitor and then
        // maximises.
        const Qt::WindowStates states = form->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
        form->setWindowState(states);
        form->setGeometry(FitOnScreens(geometry, state.value(kScreen).toString()));
        form->setWindowState(states | large);
    }

    if (auto* window = qobject_cast<QMainWindow*>(form)) {
        // Another set of docks or tool bars than the one saved: the window keeps the
        // arrangement it has rather than one that lost or misplaces a part.
        if (state.contains(kWindow) && stringList(state.value(kDocks)) == dockNames(window)
            && stringList(state.value(kToolBars)) == toolBarNames(window)) {
            // A failed restore leaves kDocksMark unset; after a successful one floating docks are
            // pulled onto the monitors now present.
            if (window->restoreState(decode(state.value(kWindow)), kWindowStateVersion)) {
                window->setProperty(kDocksMark, true);
                for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
                    if (dock->isFloating())
                        keepOnScreens(dock);
                }
            }
        }
    }

    const QJsonObject splitters = state.value(kSplitters).toObject();
    if (!splitters.isEmpty()) {
        const QHash<QString, QSplitter*> named = uniquelyNamed<QSplitter>(form);
        for (auto it = named.constBegin(); it != named.constEnd(); ++it) {
            const QJsonObject saved = splitters.value(it.key()).toObject();
            // A splitter is restored only when its child count equals the saved one, since the
            // state holds one size per child.
            if (!saved.isEmpty() && saved.value(kCount).toInt(-1) == it.value()->count())
                it.value()->restoreState(decode(saved.value(kData)));
        }
    }

    const QJsonObject headers = state.value(kHeaders).toObject();
    if (!headers.isEmpty()) {
        const QHash<QString, QAbstractItemView*> views = uniquelyNamed<QAbstractItemView>(form);
        for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
            const QJsonObject saved = headers.value(it.key()).toObject();
            // Views with no saved entry, or under a name not unique in this form, keep their
            // headers.
            if (saved.isEmpty())
                continue;
            if (auto* table = qobject_cast<QTableView*>(it.value())) {
                restoreHeader(table->horizontalHeader(), saved.value(kHorizontal));
                restoreHeader(table->verticalHeader(), saved.value(kVertical));
            } else if (auto* tree = qobject_cast<QTreeView*>(it.value())) {
                restoreHeader(tree->header(), saved.value(kHorizontal));
            }
        }
    }
}

bool QKxLayouts::Locked() const
{
    // Depends only on the current level and the description's lock_level; SetAccount changes the
    // level and refreshes the locks.
    return !QKxLevelGate::LevelAllows(m_level, m_lockLevel);
}

// The last arrangement that applies to whoever is logged in now.
QJsonObject QKxLayouts::LastLayout() const
{
    // Per-account state is used only with per_account on and someone logged in; otherwise the
    // station's shared last layout.
    if (m_perAccount && !m_account.isEmpty())
        return m_file.value(kAccounts).toObject().value(m_account).toObject();
    return m_file.value(kLast).toObject();
}

void QKxLayouts::OnFormCreated(QWidget* form)
{
    const QString key = KeyOf(form);
    // Only top-level forms with a key are handled; forms with a parent are left to their window.
    if (!form || key.isEmpty() || form->parent())
        return;

    // The designed state is captured before anything is applied and kept for ResetLayout; a form
    // flagged kx_prop_bool_full_screen records "maximized" as its designed state word.
    QJsonObject designed = CaptureForm(form);
    if (form->property(kxname::kx_prop_bool_full_screen).toBool())
        designed.insert(kState, kMaximized);
    m_designed.insert(key, designed);
    // Forgetting the key makes the next Show count as the first, which schedules the frame check,
    // and keeps SaveAll and RememberForm off the form until it is shown.
    m_shown.remove(key);
    // Destroyed forms leave null pointers in m_forms; they are dropped before the new one is
    // added.
    m_forms.removeAll(QPointer<QWidget>());
    m_forms.append(form);
    form->installEventFilter(this);

    QJsonObject saved;
    // Precedence: the current named layout's entry for this key, else the last layout unless the
    // designed arrangement was chosen or remembering is off, else the description's placement.
    if (m_mode == Mode::Named)
        saved = m_file.value(kNamed).toObject().value(m_modeName).toObject().value(key).toObject();
    if (saved.isEmpty() && m_mode != Mode::Designed && m_remember)
        saved = LastLayout().value(key).toObject();
    if (!saved.isEmpty()) {
        ApplyForm(form, saved);
        form->setProperty(kArrangedMark, true);
    } else {
        Place(form, key);
    }
    // The lock follows the arrangement so the kept features and movability are those the form ends
    // with.
    Lock(form, Locked());
    HookEntries(form);
}

// The description's placement of a form on a monitor, by index or by name.
void QKxLayouts::Place(QWidget* form, const QString& key) const
{
    if (!m_container)
        return;
    const QJsonObject screens = m_container->Description().value(QLatin1String(kxname::screens)).toObject();
    const QJsonObject placement = screens.value(key).toObject();
    if (placement.isEmpty())
        return;
    const QJsonValue wanted = placement.value(QLatin1String(kxname::screen));
    const QList<QScreen*> present = QGuiApplication::screens();
    QScreen* target = nullptr;
    QString shown;
    // A number indexes QGuiApplication::screens; out of range gives null, so "screen": 2 with two
    // monitors logs the warning and opens on the primary.
    if (wanted.isDouble()) {
        target = present.value(wanted.toInt(-1), nullptr);
        shown = QString::number(wanted.toInt(-1));
    } else if (wanted.isString()) {
        target = screenNamed(wanted.toString());
        shown = wanted.toString();
    } else if (!wanted.isUndefined()) {
        shown = QStringLiteral("(not a number or a name)");
    }
    if (!target && !wanted.isUndefined()) {
        qWarning().noquote() << QStringLiteral("Form \"%1\" is placed on monitor \"%2\", which is not present: it opens on the primary monitor")
                                    .arg(key, shown);
    }
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect area = target->availableGeometry();
    // The form keeps its size, capped to the monitor's available area, and is centred on it.
    QRect geometry(QPoint(0, 0), form->size().boundedTo(area.size()));
    geometry.moveCenter(area.center());
    form->setGeometry(FitOnScreens(geometry, target->name()));
    // A full-screen placement also marks the form arranged, as a saved layout would.
    if (placement.value(QLatin1String(kxname::full_screen)).toBool()) {
        form->setWindowState(form->windowState() | Qt::WindowFullScreen);
        form->setProperty(kArrangedMark, true);
    }
}

// Below the lock level docks and tool bars stay where they are and splitters are not
// dragged; what they could do before comes back when the lock is lifted.
void QKxLayouts::Lock(QWidget* form, bool locked) const
{
    if (!form)
        return;
    const bool noFeatures = form->property(kxname::kx_prop_bool_no_dock_feature).toBool();
    for (QDockWidget* dock : form->findChildren<QDockWidget*>()) {
        const QVariant kept = dock->property(kKeptFeatures);
        if (locked) {
            // The original features are saved only on the first lock, so locking twice never
            // overwrites them with NoDockWidgetFeatures.
            if (!kept.isValid())
                dock->setProperty(kKeptFeatures, static_cast<int>(dock->features()));
            dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        } else if (kept.isValid()) {
            // On unlock a form flagged kx_prop_bool_no_dock_feature keeps its docks without
            // features whatever was saved.
            dock->setFeatures(noFeatures ? QDockWidget::NoDockWidgetFeatures
                                         : QDockWidget::DockWidgetFeatures(kept.toInt()));
            dock->setProperty(kKeptFeatures, QVariant());
        }
    }
    for (QToolBar* bar : form->findChildren<QToolBar*>()) {
        const QVariant kept = bar->property(kKeptMovable);
        if (locked) {
            if (!kept.isValid())
                bar->setProperty(kKeptMovable, bar->isMovable());
            bar->setMovable(false);
        } else if (kept.isValid()) {
            bar->setMovable(kept.toBool());
            bar->setProperty(kKeptMovable, QVariant());
        }
    }
    for (QSplitter* splitter : form->findChildren<QSplitter*>()) {
        // Handle 0 of a QSplitter is never shown, so only the handles between children are enabled
        // or disabled.
        for (int i = 1; i < splitter->count(); ++i)
            splitter->handle(i)->setEnabled(!locked);
    }
    // Saving a named layout is also refused while locked.
    for (QAction* action : form->findChildren<QAction*>(kSaveAction))
        action->setEnabled(!locked);
}

void QKxLayouts::HookEntries(QWidget* form)
{
    for (QAction* action : form->findChildren<QAction*>(kSaveAction)) {
        // HookEntries runs again after every save or delete; the mark keeps triggered from being
        // connected a second time.
        if (action->property(kHookedMark).toBool())
            continue;
        action->setProperty(kHookedMark, true);
        QPointer<QWidget> parent = form;
        // The form is held by a QPointer, so a destroyed form reaches AskAndSave as a null parent
        // for the dialog.
        connect(action, &QAction::triggered, this, [this, parent] { AskAndSave(parent); });
    }
    for (QAction* action : form->findChildren<QAction*>(kResetAction)) {
        if (action->property(kHookedMark).toBool())
            continue;
        action->setProperty(kHookedMark, true);
        connect(action, &QAction::triggered, this, &QKxLayouts::ResetLayout);
    }
    for (QMenu* menu : form->findChildren<QMenu*>(kLayoutsMenu)) {
        if (!menu->property(kHookedMark).toBool()) {
            menu->setProperty(kHookedMark, true);
            QPointer<QMenu> guarded = menu;
            connect(menu, &QMenu::aboutToShow, this, [this, guarded] {
                if (guarded)
                    FillMenu(guarded);
            });
        }
        // Filled now as well, not only before it opens, so the list is current from the start.
        FillMenu(menu);
    }
}

// The saved names, each applying its layout, and a submenu that deletes one.
void QKxLayouts::FillMenu(QMenu* menu)
{
    // clear() removes actions but not the earlier delete submenu, a child object of menu, so old
    // ones are found by name and deleted first.
    for (QMenu* old : menu->findChildren<QMenu*>(QLatin1String(kDeleteMenu), Qt::FindDirectChildrenOnly))
        delete old;
    menu->clear();
    const QStringList names = NamedLayouts();
    for (const QString& name : names) {
        QAction* apply = menu->addAction(menuText(name));
        apply->setData(name);
        connect(apply, &QAction::triggered, this, [this, name] { ApplyNamed(name); });
    }
    if (names.isEmpty())
        menu->addAction(tr("No saved layouts"))->setEnabled(false);
    menu->addSeparator();
    auto* remove = new QMenu(tr("Delete layout"), menu);
    remove->setObjectName(QLatin1String(kDeleteMenu));
    for (const QString& name : names) {
        QAction* drop = remove->addAction(menuText(name));
        drop->setData(name);
        connect(drop, &QAction::triggered, this, [this, name] { DeleteNamed(name); });
    }
    // The delete submenu is disabled with no saved names or while locked, matching DeleteNamed's
    // refusal.
    remove->setEnabled(!names.isEmpty() && !Locked());
    menu->addMenu(remove);
}

void QKxLayouts::AskAndSave(QWidget* parent)
{
    if (Locked())
        return;
    QInputDialog dialog(parent);
    dialog.setWindowTitle(tr("Save layout"));
    dialog.setLabelText(tr("Name of the layout (up to %1 characters):").arg(MaxNameLength));
    // Prefilled with the named layout in use, so saving again replaces it after confirmation.
    dialog.setTextValue(m_mode == Mode::Named ? m_modeName : QString());
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(MaxNameLength * 2);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    if (!ValidName(name)) {
        QMessageBox::warning(parent, tr("Save layout"),
                             tr("A layout name holds 1 to %1 characters, not only spaces.").arg(MaxNameLength));
        return;
    }
    // An existing name asks before replacing; any answer but Yes leaves the file unchanged.
    if (NamedLayouts().contains(name)
        && QMessageBox::question(parent, tr("Save layout"), tr("Replace the layout \"%1\"?").arg(name))
               != QMessageBox::Yes)
        return;
    if (!SaveNamed(name))
        QMessageBox::warning(parent, tr("Save layout"), tr("The layout could not be saved."));
}

QStringList QKxLayouts::NamedLayouts() const
{
    QStringList names;
    // Only entries that are objects under a valid name are listed, in QJsonObject's sorted key
    // order; a hand-edited bad entry is skipped.
    const QJsonObject named = m_file.value(kNamed).toObject();
    for (auto it = named.constBegin(); it != named.constEnd(); ++it) {
        if (it.value().isObject() && ValidName(it.key()))
            names.append(it.key());
    }
    return names;
}

bool QKxLayouts::SaveNamed(const QString& name)
{
    if (Locked() || !ValidName(name))
        return false;
    QJsonObject layout;
    // Only forms shown and still alive are captured; a form never shown is left out of the named
    // layout and keeps its arrangement when it is applied.
    for (auto it = m_shown.constBegin(); it != m_shown.constEnd(); ++it) {
        if (it.value())
            layout.insert(it.key(), CaptureForm(it.value()));
    }
    QJsonObject named = m_file.value(kNamed).toObject();
    named.insert(name, layout);
    m_file.insert(kNamed, named);
    m_mode = Mode::Named;
    m_modeName = name;
    const bool written = Write();
    // HookEntries refills every layouts menu so the new name appears at once.
    for (const QPointer<QWidget>& form : m_forms) {
        if (form)
            HookEntries(form);
    }
    return written;
}

bool QKxLayouts::DeleteNamed(const QString& name)
{
    QJsonObject named = m_file.value(kNamed).toObject();
    if (Locked() || !named.contains(name))
        return false;
    named.remove(name);
    m_file.insert(kNamed, named);
    // Deleting the layout in use falls back to the last layout for forms created later; open forms
    // keep their arrangement.
    if (m_mode == Mode::Named && m_modeName == name)
        m_mode = Mode::Last;
    const bool written = Write();
    for (const QPointer<QWidget>& form : m_forms) {
        if (form)
            HookEntries(form);
    }
    return written;
}

bool QKxLayouts::ApplyNamed(const QString& name)
{
    const QJsonValue layout = m_file.value(kNamed).toObject().value(name);
    if (!layout.isObject() || !ValidName(name))
        return false;
    m_mode = Mode::Named;
    m_modeName = name;
    // Only open forms whose key is in the layout change; forms created later also take it through
    // OnFormCreated while the mode stays Named.
    ApplyToOpenForms(layout.toObject(), false);
    return true;
}

void QKxLayouts::ResetLayout()
{
    m_mode = Mode::Designed;
    QJsonObject designed;
    // The designed states are copied into a JSON layout keyed by form; nothing is written to the
    // file.
    for (auto it = m_designed.constBegin(); it != m_designed.constEnd(); ++it)
        designed.insert(it.key(), it.value());
    ApplyToOpenForms(designed, true);
}

void QKxLayouts::ApplyToOpenForms(const QJsonObject& layout, bool designed)
{
    m_forms.removeAll(QPointer<QWidget>());
    for (const QPointer<QWidget>& form : m_forms) {
        const QString key = KeyOf(form);
        const QJsonObject state = layout.value(key).toObject();
        if (state.isEmpty())
            continue;
        ApplyForm(form, state);
        // The arranged mark is cleared for the designed states, and Place then reapplies the
        // description's monitor placement over the captured geometry.
        form->setProperty(kArrangedMark, !designed);
        if (designed)
            Place(form, key);
    }
}

void QKxLayouts::RememberForm(QWidget* form)
{
    const QString key = KeyOf(form);
    // Only a form that was shown and is still alive under its key is remembered; the state is only
    // put into m_file, and callers write it.
    if (key.isEmpty() || !m_shown.value(key))
        return;
    const QJsonObject state = CaptureForm(form);
    // With per_account on and someone logged in the account's own map is updated; the shared last
    // map is then updated only when m_lockLevel is above logged_out_level.
    if (m_perAccount && !m_account.isEmpty()) {
        QJsonObject accounts = m_file.value(kAccounts).toObject();
        QJsonObject own = accounts.value(m_account).toObject();
        own.insert(key, state);
        accounts.insert(m_account, own);
        m_file.insert(kAccounts, accounts);
        // The station's default is the arrangement of those allowed to change it;
        // without a lock it is that of nobody logged in.
        if (m_lockLevel <= kxname::logged_out_level)
            return;
    }
    QJsonObject last = m_file.value(kLast).toObject();
    last.insert(key, state);
    m_file.insert(kLast, last);
}

void QKxLayouts::SaveAll()
{
    // Nothing is saved while locked or with remembering off, and the file is written only if at
    // least one shown form was remembered.
    if (Locked() || !m_remember)
        return;
    bool any = false;
    for (auto it = m_shown.constBegin(); it != m_shown.constEnd(); ++it) {
        if (it.value()) {
            RememberForm(it.value());
            any = true;
        }
    }
    if (any)
        Write();
}

void QKxLayouts::SetAccount(const QString& account, int level)
{
    // At the logged-out level the account is cleared whatever name was passed.
    const QString who = level == kxname::logged_out_level ? QString() : account;
    // The same person at the same level changes nothing.
    if (who == m_account && level == m_level)
        return;
    // The arrangement of whoever leaves is kept while they may still keep it.
    SaveAll();
    // SaveAll above ran with the old account and level; with per_account a change of person
    // reapplies the newcomer's last layout to open forms and leaves any named or designed mode.
    const bool otherLast = m_perAccount && who != m_account;
    m_account = who;
    m_level = level;
    if (otherLast && m_remember) {
        m_mode = Mode::Last;
        ApplyToOpenForms(LastLayout(), false);
    }
    // Locks and menus are refreshed for the new level, since the delete submenu depends on Locked.
    const bool locked = Locked();
    m_forms.removeAll(QPointer<QWidget>());
    for (const QPointer<QWidget>& form : m_forms) {
        Lock(form, locked);
        for (QMenu* menu : form->findChildren<QMenu*>(kLayoutsMenu))
            FillMenu(menu);
    }
}

bool QKxLayouts::Write()
{
    // On failure only a warning is logged; m_file keeps the changes in memory and a later Write
    // can store them.
    if (WriteJsonFile(m_path, m_file))
        return true;
    qWarning().noquote() << "Layouts not saved to" << QDir::toNativeSeparators(m_path);
    return false;
}

void QKxLayouts::OnScreensChanged()
{
    // After a monitor is removed, visible forms and their visible floating docks are pulled onto
    // the monitors that remain.
    m_forms.removeAll(QPointer<QWidget>());
    for (const QPointer<QWidget>& form : m_forms) {
        if (!form->isVisible())
            continue;
        keepOnScreens(form);
        for (QDockWidget* dock : form->findChildren<QDockWidget*>()) {
            if (dock->isFloating() && dock->isVisible())
                keepOnScreens(dock);
        }
    }
}

bool QKxLayouts::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Close) {
        // The filter is installed only on forms in OnFormCreated, so every watched object is a
        // widget.
        auto* form = static_cast<QWidget*>(watched);
        const QString key = KeyOf(form);
        if (event->type() == QEvent::Show && !key.isEmpty()) {
            // The window manager's frame is known only once the window is shown: the
            // title bar must not end up beyond the monitor either.
            if (!m_shown.value(key) && !(form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                QPointer<QWidget> shown = form;
                QTimer::singleShot(kFrameSettleMs, this, [shown] {
                    if (shown && shown->isVisible() && !(shown->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
                        keepOnScreens(shown);
                });
            }
            m_shown.insert(key, form);
        } else if (event->type() == QEvent::Close && !Locked() && m_remember) {
            RememberForm(form);
            Write();
        }
    }
    return false;
}
