// SPDX-License-Identifier: MIT
#include "behaviours/qkxfilter.h"

#include "host/qkxapplication.h"

#include <QEvent>
#include <QWidget>

namespace {
QKxFilter* g_currentFilter = nullptr;
}

QKxFilter::QKxFilter(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QWidget*>("QWidget*");
    connect(this, &QKxFilter::sgUpdateWidget, this, &QKxFilter::OnUpdateWidget);
}

QKxFilter::~QKxFilter()
{
    if (g_currentFilter == this)
        g_currentFilter = nullptr;
}

QKxFilter* QKxFilter::current()
{
    return g_currentFilter;
}

void QKxFilter::setCurrent(QKxFilter* filter)
{
    g_currentFilter = filter;
}

void QKxFilter::OnUpdateWidget(QWidget* pWgt)
{
    if (pWgt)
        pWgt->update();
}

// Sees every event of every filtered object: decide on the event type alone, and
// touch nothing else for the types no hook handles.
bool QKxFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        return watched->isWidgetType() ? OnPaint(static_cast<QWidget*>(watched), event) : false;
    case QEvent::PolishRequest: {
        if (m_application && watched == static_cast<QObject*>(m_application->MainWidget()))
            OnMainWidgetPolish(watched);
        return watched->isWidgetType() ? OnPolish(static_cast<QWidget*>(watched), event) : false;
    }
    case QEvent::MouseButtonDblClick:
        return OnMouseDoubleClick(watched, event);
    case QEvent::MouseButtonPress:
        return OnMousePress(watched, event);
    case QEvent::MouseButtonRelease:
        return OnMouseRelease(watched, event);
    case QEvent::MouseMove:
        return OnMouseMove(watched, event);
    case QEvent::NonClientAreaMouseMove:
        return OnNonClientMouseMove(watched, event);
    case QEvent::NonClientAreaMouseButtonPress:
        return OnNonClientMousePress(watched, event);
    case QEvent::KeyPress:
        return OnKeyPress(watched, event);
    case QEvent::KeyRelease:
        return OnKeyRelease(watched, event);
    case QEvent::Resize:
        return watched->isWidgetType() ? OnResize(static_cast<QWidget*>(watched), event) : false;
    case QEvent::Close:
        // A filtered widget's close event never reaches its own closeEvent: the hook
        // decides, and true from it keeps the widget open.
        if (!watched->isWidgetType())
            return false;
        if (OnClose(static_cast<QWidget*>(watched), event))
            event->ignore();
        return true;
    case QEvent::DeferredDelete:
        return OnDeferredDelete(watched, event);
    case QEvent::Show:
        if (watched->isWidgetType())
            OnShow(static_cast<QWidget*>(watched), event);
        return false;
    case QEvent::Hide:
        if (watched->isWidgetType())
            OnHide(static_cast<QWidget*>(watched), event);
        return false;
    default:
        return false;
    }
}

QWidget* QKxFilter::OnCreateWidget(const QString&, QWidget*, const QString&) { return nullptr; }
bool QKxFilter::OnActionTriggered(QObject*, bool) { return false; }
bool QKxFilter::OnPaint(QWidget*, QEvent*) { return false; }
bool QKxFilter::OnButtonClicked(QObject*, bool) { return false; }
bool QKxFilter::OnButtonToggled(QObject*, bool) { return false; }
bool QKxFilter::OnPolish(QWidget*, QEvent*) { return false; }
bool QKxFilter::OnComboIndexChanged(QObject*, int) { return false; }
bool QKxFilter::OnMainWidgetPolish(QObject*) { return false; }
bool QKxFilter::OnReserved1() { return false; }
bool QKxFilter::OnReserved2() { return false; }
bool QKxFilter::OnSpinTextChanged(QObject*, const QString&) { return false; }
bool QKxFilter::OnDoubleValueChanged(QObject*, double) { return false; }
bool QKxFilter::OnIntValueChanged(QObject*, int) { return false; }
bool QKxFilter::OnCheckStateChanged(QObject*, int) { return false; }
bool QKxFilter::OnCurrentIndexChanged(QObject*, int) { return false; }
bool QKxFilter::OnMouseDoubleClick(QObject*, QEvent*) { return false; }
bool QKxFilter::OnMousePress(QObject*, QEvent*) { return false; }
bool QKxFilter::OnMouseRelease(QObject*, QEvent*) { return false; }
bool QKxFilter::OnMouseMove(QObject*, QEvent*) { return false; }
bool QKxFilter::OnNonClientMouseMove(QObject*, QEvent*) { return false; }
bool QKxFilter::OnNonClientMousePress(QObject*, QEvent*) { return false; }
bool QKxFilter::OnKeyPress(QObject*, QEvent*) { return false; }
bool QKxFilter::OnKeyRelease(QObject*, QEvent*) { return false; }
bool QKxFilter::OnResize(QWidget*, QEvent*) { return false; }
bool QKxFilter::OnClose(QWidget*, QEvent*) { return false; }
bool QKxFilter::OnDeferredDelete(QObject*, QEvent*) { return false; }
bool QKxFilter::OnReserved3() { return false; }
bool QKxFilter::OnEditCursorPositionChanged(QObject*, int, int) { return false; }
bool QKxFilter::OnEditFinished(QObject*) { return false; }
bool QKxFilter::OnEditSelectionChanged(QObject*) { return false; }
bool QKxFilter::OnEditTextChanged(QObject*, const QString&) { return false; }
bool QKxFilter::OnEditTextEdited(QObject*, const QString&) { return false; }
bool QKxFilter::OnShow(QWidget*, QEvent*) { return false; }
bool QKxFilter::OnHide(QWidget*, QEvent*) { return false; }
bool QKxFilter::OnReserved4() { return false; }
bool QKxFilter::OnSliderDragged(QObject*, int) { return false; }
bool QKxFilter::OnTableSelectionChanged(QObject*) { return false; }
