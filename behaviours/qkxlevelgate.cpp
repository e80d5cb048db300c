// SPDX-License-Identifier: MIT
#include "behaviours/qkxlevelgate.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/qkxwidgetdirectory.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionEvent>
#include <QEvent>
#include <QVariant>
#include <QWidget>

#include <iterator>

namespace {

const auto& kLevelProperty = kxname::kx_prop_int_user_level;
const QLatin1String kLoginButtonName(kxname::kx_global_button_login);
const QLatin1String kLoginActionName(kxname::kx_global_action_login);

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

QKxLevelGate::QKxLevelGate(QKxWidgetDirectory* container, QKxFilter* filter)
    : m_container(container)
    , m_level(kxname::logged_out_level)
    , m_filter(filter)
{
    // The container emits this right after it made a form and installed the filter on
    // it, before anyone can show it: the form is gated before its first polish.
    if (m_container)
        connect(m_container, &QKxWidgetDirectory::sgnRestoreEdit, this, &QKxLevelGate::GateForm);
    if (m_filter)
        m_filter->setLevelGate(this);
}

QKxLevelGate::~QKxLevelGate()
{
    if (m_filter && m_filter->levelGate() == this)
        m_filter->setLevelGate(nullptr);
}

void QKxLevelGate::UpdateWidgetsStateByLevel(int level)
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
void QKxLevelGate::GateForm(QWidget* form)
{
    if (!form)
        return;
    DropDeleted();
    // Without the shell's filter on the form, the controller watches the objects itself.
    TrackTree(form, !m_filter);
}

void QKxLevelGate::DropDeleted()
{
    for (auto it = m_gated.begin(); it != m_gated.end();)
        it = it->object ? std::next(it) : m_gated.erase(it);
    for (auto it = m_loginButtons.begin(); it != m_loginButtons.end();)
        it = *it ? std::next(it) : m_loginButtons.erase(it);
    for (auto it = m_loginActions.begin(); it != m_loginActions.end();)
        it = *it ? std::next(it) : m_loginActions.erase(it);
}

void QKxLevelGate::TrackTree(QWidget* root, bool watch)
{
    TrackWidget(root, watch);
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        TrackWidget(widget, watch);
}

void QKxLevelGate::TrackWidget(QWidget* widget, bool watch)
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

void QKxLevelGate::TrackAction(QAction* action, const QWidget* holder, bool watch)
{
    if (watch)
        action->installEventFilter(this);
    if (!holder->objectName().isEmpty() && action->objectName() == kLoginActionName)
        AddLoginAction(action);
    TrackLevel(action, false);
}

// A login button or action met for the first time shows the other action from then on:
// while somebody is logged in that is the logout caption.
void QKxLevelGate::AddLoginButton(QAbstractButton* button)
{
    if (m_loginButtons.contains(button) && m_loginButtons.value(button))
        return;
    m_loginButtons.insert(button, button);
    if (m_loggedIn)
        QKxFilter::SwapCaption(button);
}

void QKxLevelGate::AddLoginAction(QAction* action)
{
    if (m_loginActions.contains(action) && m_loginActions.value(action))
        return;
    m_loginActions.insert(action, action);
    if (m_loggedIn)
        QKxFilter::SwapCaption(action);
}

// Enters, updates or drops the object's entry by its level property, and gates it.
void QKxLevelGate::TrackLevel(QObject* object, bool isWidget)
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
bool QKxLevelGate::InForms(QObject* object) const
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

bool QKxLevelGate::eventFilter(QObject* watched, QEvent* event)
{
    OnFilteredEvent(watched, event);
    return false;
}

void QKxLevelGate::OnFilteredEvent(QObject* watched, QEvent* event)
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
}
